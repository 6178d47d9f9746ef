#!/usr/bin/env python3
"""Writes the board's menu file, function catalogue, style sheets and language
files from the one table below:

    python3 board/resources/tools/gen_ui.py board/resources

Each command id is also its text id: the XML carries the Chinese caption as
the default, the language files the texts of both languages. Icons are drawn
by zev_draw_icons (tools/draw_icons.cpp) under the names used here.
"""
import os
import sys
from xml.sax.saxutils import quoteattr

# id: (Chinese caption as written in the menu file, English text, Chinese text, icon)
# The Chinese text differs from the caption only where the file's caption is
# not meant for the user (the colour and line-style captions).
T = {}


def t(i, cap, en, zh=None, icon=""):
    T[i] = (cap, en, zh if zh is not None else cap, icon)


# Menus
t(1, "文 件", "File", "文件")
t(20, "编 辑", "Edit", "编辑")
t(70, "视 图", "View", "视图")
t(417, "绘图", "Drawing")
t(90, "插 入", "Insert", "插入", "insert_insert.png")
t(110, "工 具", "Tools", "工具", "tool_tools.png")
t(130, "设 置", "Settings", "设置")
t(390, "远程课堂", "Remote Classroom")
t(395, "手机互动", "Phone")
t(133, "帮 助", "Help", "帮助")
# File
t(2, "新建", "New File", icon="file_new.png")
t(3, "打开", "Open File", icon="file_open.png")
t(4, "保存", "Save", icon="file_save.png")
t(5, "另存为", "Save As", icon="file_saveas.png")
t(6, "导入", "Import", icon="file_import.png")
t(7, "导出", "Export", icon="file_export.png")
t(8, "打印", "Print Page", icon="file_printpage.png")
t(10, "退出", "Exit", icon="file_exit.png")
# Edit
t(21, "撤销", "Undo", icon="edit_undo.png")
t(22, "重做", "Redo", icon="edit_redo.png")
t(23, "复制", "Copy", icon="edit_copy.png")
t(24, "剪切", "Cut", icon="edit_cut.png")
t(25, "粘贴", "Paste", icon="edit_paste.png")
t(26, "克隆", "Clone", icon="edit_clone.png")
t(28, "锁定", "Lock", icon="edit_lock.png")
t(29, "删除", "Delete", icon="edit_delete.png")
t(30, "对齐", "Alignment", icon="edit_alignment.png")
t(31, "左对齐", "Left Alignment", icon="alignment_left.png")
t(32, "顶端对齐", "Top Alignment", icon="alignment_top.png")
t(33, "右对齐", "Right Alignment", icon="alignment_right.png")
t(34, "底端对齐", "Bottom Alignment", icon="alignment_bottom.png")
t(35, "图层", "Layer", icon="edit_layer.png")
t(36, "置于顶层", "Top", icon="layer_top.png")
t(37, "置于底层", "Bottom", icon="layer_bottom.png")
t(38, "上移一层", "Up", icon="layer_up.png")
t(39, "下移一层", "Down", icon="layer_down.png")
t(46, "组合", "Combine", icon="edit_combine.png")
t(47, "组合", "Combine", icon="edit_combine.png")
t(48, "取消组合", "Cancel Combine", icon="combine_cancel.png")
t(49, "选择", "Select", icon="edit_select.png")
t(50, "漫游", "Roam", icon="edit_roam.png")
t(52, "隐藏", "Hide", icon="edit_hide.png")
t(53, "显示", "Show", icon="edit_show.png")
t(55, "链接", "Linker", icon="edit_linker.png")
t(56, "动画", "Animate", icon="edit_animate.png")
# View
t(71, "首页", "Home Page", icon="view_home.png")
t(72, "上一页", "Previous Page", icon="view_lastpage.png")
t(73, "下一页", "Next Page", icon="view_nextpage.png")
t(74, "尾页", "End Page", icon="view_end.png")
t(78, "放大", "Zoom In", icon="view_zoomin.png")
t(79, "缩小", "Zoom Out", icon="view_zommout.png")
t(80, "全屏模式", "Full Screen", icon="view_fullscreen.png")
t(81, "编辑模式", "Edit Mode", icon="view_editmode.png")
# Pens and erasers
t(190, "笔", "Pen", icon="pen_pen.png")
t(191, "铅笔", "Pencil", icon="pen_pencil.png")
t(192, "软笔", "Soft Pen", icon="pen_soft.png")
t(201, "毛笔", "Brush Pen", icon="pen_brush.png")
t(193, "荧光笔", "Highlighter", icon="pen_highlighter.png")
t(194, "纹理笔", "Texture Pen", icon="pen_texture.png")
t(195, "排笔", "Flat Brush", icon="pen_flat.png")
t(196, "智能笔", "Shape Pen", icon="pen_smart.png")
t(197, "图章笔", "Object Pen", icon="pen_object.png")
t(199, "双笔书写", "Two-Pen Writing", icon="pen_double.png")
t(230, "橡皮", "Eraser", icon="eraser_eraser.png")
t(231, "对象擦除", "Object Eraser", icon="eraser_object.png")
t(232, "点擦除", "Small Point Eraser", "小点擦除", icon="eraser_small.png")
t(233, "点擦除", "Large Point Eraser", "大点擦除", icon="eraser_large.png")
t(235, "图片擦除", "Picture Eraser", icon="eraser_picture.png")
t(150, "清屏", "Clear Page", icon="eraser_clear.png")
# Insert
t(91, "新建白页", "New White Page", icon="insert_newpage.png")
t(95, "屏幕快照页", "Screen Snapshot Page", icon="insert_screenpage.png")
t(100, "图片", "Picture", icon="insert_image.png")
t(101, "文本", "Text", icon="insert_text.png")
t(103, "网页", "Web Page", icon="insert_web.png")
t(104, "表格", "Table", icon="insert_table.png")
t(106, "图片窗口", "Picture Window", icon="insert_imagewindow.png")
t(107, "Flash", "Flash", icon="insert_flash.png")
t(108, "视频", "Video", icon="insert_video.png")
t(109, "音频", "Audio", icon="insert_andio.png")
t(180, "页面", "Page", icon="insert_page.png")
t(181, "白页", "White Page", icon="insert_whitepage.png")
t(185, "图片页", "Picture Page", icon="insert_imagepage.png")
t(184, "屏幕页", "Screen Page", icon="insert_screenpage.png")
# Tools
t(111, "聚光灯", "Spotlight", icon="tool_spotlight.png")
t(112, "幕布", "Curtain", icon="tool_curtain.png")
t(113, "放大镜", "Magnifier", icon="tool_magnifier.png")
t(114, "直尺", "Ruler", icon="tool_ruler.png")
t(115, "量角器", "Protractor", icon="tool_protractor.png")
t(116, "圆规", "Compasses", icon="tool_compasses.png")
t(117, "三角板", "Set Square", icon="tool_triangle.png")
t(118, "录屏", "Screen Recording", icon="tool_recorder.png")
t(119, "展台", "Document Camera", icon="tool_doccamera.png")
t(121, "手写识别", "Handwriting Recognition", icon="tool_scrivlet.png")
t(122, "公式输入", "Formula Input", icon="tool_formula.png")
t(123, "PPT讲解", "Presentation Lecture", icon="tool_ppt.png")
t(124, "透明页批注", "Desktop Annotation", icon="tool_annotation.png")
t(125, "视频编辑", "Video Editing", icon="tool_videoedit.png")
t(126, "笔顺", "Stroke Order", icon="tool_strokeorder.png")
t(350, "截图", "Capture", icon="tool_camera.png")
t(354, "页面截图", "Page Capture", icon="tool_pagecapture.png")
t(355, "屏幕截图", "Screen Capture", icon="tool_screencapture.png")
# Settings, classroom, phone, help
t(131, "系统设置", "Settings", icon="tool_settings.png")
t(132, "工具栏定制", "Customize Toolbar", icon="tool_customize.png")
t(391, "创建课堂", "Create Classroom", icon="tool_createclass.png")
t(392, "加入课堂", "Join Classroom", icon="tool_joinclass.png")
t(396, "扫码连接", "QR Code Connection", icon="tool_qrcode.png")
t(397, "手机APP下载", "Phone App Download", icon="tool_appdownload.png")
t(134, "使用手册", "User Manual", icon="tool_manual.png")
t(136, "关于", "About", icon="tool_about.png")
# Lines and figures
t(250, "线条", "Line", icon="line_lines.png")
t(251, "直线", "Straight Line", icon="line_line.png")
t(252, "箭头", "Arrow", icon="line_arrow.png")
t(253, "弧线", "Arc", icon="line_arc.png")
t(254, "折线1", "Polyline 1", icon="line_polyline1.png")
t(255, "折线2", "Polyline 2", icon="line_polyline2.png")
t(256, "折线3", "Polyline 3", icon="line_polyline3.png")
t(210, "图形", "Figure", icon="insert_figure.png")
t(211, "三角形", "Triangle", icon="insert_triangle.png")
t(213, "正方形", "Square", icon="insert_square.png")
t(214, "四边形", "Quadrilateral", icon="insert_quadrilateral.png")
t(215, "椭圆", "Ellipse", icon="insert_ellipse.png")
t(216, "圆", "Circle", icon="insert_circle.png")
t(217, "五边形", "Pentagon", icon="insert_pentagon.png")
t(218, "五角星", "Pentagram", icon="insert_pentagram.png")
t(228, "六边形", "Hexagon", icon="insert_hexagon.png")
t(223, "正方体", "Cube", icon="insert_cube.png")
t(224, "圆柱", "Cylinder", icon="insert_cylinder.png")
t(225, "圆锥", "Cone", icon="insert_cone.png")
t(226, "三棱锥", "Triangular Pyramid", icon="insert_tripyramid.png")
t(227, "四棱锥", "Square Pyramid", icon="insert_squarepyramid.png")
# Attributes: colours, widths, styles, transparency, fill
COLOURS = [("White", "白色"), ("Black", "黑色"), ("Blue", "蓝色"), ("Green", "绿色"),
           ("LakeBule", "湖蓝"), ("Orange", "橙色"), ("Red", "红色"), ("Purple", "紫色"),
           ("Yellow", "黄色"), ("MoreColor", "更多颜色")]
COLOUR_EN = ["White", "Black", "Blue", "Green", "Lake Blue", "Orange", "Red", "Purple",
             "Yellow", "More Colors"]
t(290, "颜色", "Color", icon="color.png")
for k, (cap, zh) in enumerate(COLOURS):
    t(291 + k, cap, COLOUR_EN[k], zh, cap + ".png")
t(310, "填充", "Fill Color", icon="fillColor.png")
for k, (cap, zh) in enumerate(COLOURS):
    t(311 + k, cap, COLOUR_EN[k], zh, "Fill" + cap + ".png")
# 311 gives no fill rather than white.
T[311] = ("White", "No Fill", "无填充", "FillWhite.png")
t(260, "线宽", "Width", icon="lineWidth.png")
for k, w in enumerate([1, 2, 3, 5, 7, 9, 15, 20, 30]):
    t(261 + k, str(w), str(w), str(w), "Width%d.png" % w)
t(280, "线型", "Line Style", icon="lineStyle.png")
STYLE_EN = ["Solid", "Dash", "Dot", "Dash Dot", "Dash Dot Dot"]
STYLE_ZH = ["实线", "虚线", "点线", "点划线", "双点划线"]
for k in range(5):
    t(281 + k, "LineStype%d" % (k + 1), STYLE_EN[k], STYLE_ZH[k], "LineStype%d.png" % (k + 1))
t(330, "透明度", "Transparency", icon="transparency.png")
for i, v in zip([332, 334, 336, 338, 340, 341], [10, 30, 50, 70, 90, 100]):
    t(i, str(v), str(v), str(v), "Transparency%d.png" % v)
# Other toolbar buttons
t(404, "资源库", "Resource Library", icon="view_dock.png")
t(242, "回放", "Play", "播放", icon="view_playback.png")

# Texts of the code-built menus and buttons, dialogs and questions (no menu file entry).
EXTRA = {
    413: ("Close", "关闭"), 414: ("Maximize", "最大化"), 415: ("Minimize", "最小化"), 416: ("Skin", "皮肤"),
    888: ("Skin", "皮肤"),
    450: ("Default", "默认"), 451: ("Light blue", "淡蓝"), 452: ("Pink", "粉红"),
    454: ("Orange", "橙色"), 455: ("Green", "绿色"), 456: ("Golden", "金色"),
    540: ("Do you want to save the current file?", "是否保存当前文件？"),
    543: ("Do you want to exit the software?", "是否退出软件？"),
    530: ("OK", "确定"), 533: ("Cancel", "取消"),
    241: ("Record", "录音"), 243: ("Pause", "暂停"), 244: ("Stop", "停止"), 246: ("Open", "打开"),
    351: ("Rectangle Capture", "矩形截图"), 352: ("Full Screen Capture", "全屏截图"),
    353: ("Custom Capture", "自定义截图"),
    380: ("Merge", "合并单元格"), 381: ("Break Row", "拆分行"), 382: ("Break Column", "拆分列"),
    383: ("Insert Row", "插入行"), 384: ("Insert Column", "插入列"),
    385: ("Delete Row", "删除行"), 386: ("Delete Column", "删除列"),
    418: ("Reading", "朗读"), 419: ("Spell", "拼音"), 420: ("Circumradius", "外接圆"),
    421: ("Incircle", "内切圆"),
    553: ("Image", "图片"), 578: ("Linker Setting", "链接设置"), 587: ("Close", "关闭"),
    588: ("Open File", "打开文件"), 589: ("Arc", "弧"), 590: ("Fan Shape", "扇形"),
    591: ("Angle", "角"), 592: ("Round", "圆"), 600: ("Settings", "设置"),
    618: ("Insert web linker", "插入网页链接"),
    619: ("Please input web linker(http://www.example.com)", "请输入网页链接(http://www.example.com)"),
    620: ("All Functions", "全部功能"), 621: ("Selected Functions", "已选功能"),
    622: ("Can only choose up to 20", "最多只能选择20个"),
    552: ("Color", "颜色"), 568: ("Language Config", "语言设置"), 569: ("Pen Config", "画笔设置"),
    570: ("Pen Width", "笔宽"), 571: ("Background Fill Config", "背景填充设置"),
    572: ("Full Fill", "铺满填充"), 573: ("Center Fill", "居中填充"), 574: ("Adjust Fill", "适应填充"),
    579: ("Please input web linker", "请输入网页链接"), 580: ("Linker Test", "链接测试"),
    581: ("Please select file", "请选择文件"), 582: ("Browse", "浏览"),
    583: ("Please select page", "请选择页面"), 584: ("Trigger with icon", "点击图标触发"),
    585: ("Trigger with double clicked", "双击对象触发"),
    597: ("Hotkey Config", "热键设置"), 598: ("Enable Hotkey", "启用热键"),
    640: ("This file can run programs and is not opened", "此文件可以运行程序，不予打开"),
    641: ("This link is not opened", "此链接不予打开"),
    661: ("Interactive whiteboard software for touch frames", "触摸框交互式电子白板软件"),
    662: ("Copyright (C) 2026 ZEVBoard. All rights reserved.", "版权所有 (C) 2026 ZEVBoard，保留所有权利。"),
    623: ("Select animate type", "请选择动画类型"), 624: ("Enter animate", "进入动画"),
    625: ("Zoom in animate", "放大动画"), 626: ("Rotate animate", "旋转动画"),
    627: ("Show animate", "显示动画"), 628: ("Hide animate", "隐藏动画"),
    629: ("Add animate", "添加动画"),
}

MENUS = [
    (1, [2, 3, 0, 4, 5, 6, 7, 0, 8, 10]),
    (20, [21, 22, 0, 23, 24, 25, 26, 0, (30, [31, 32, 33, 34]), (35, [36, 37, 38, 39]),
          (46, [47, 48]), 0, 28, 29, 52, 53, 55]),
    (70, [71, 74, 72, 73, 0, 78, 79, 0, 81, 80]),
    (417, [191, 192, 201, 193, 194, 195, 196, 197, 199, 0, 231, 232, 233, 235, 150]),
    (90, [91, 95, 0, 101, 100, 106, 104, 0, 107, 108, 109, 103]),
    (110, [111, 112, 113, (350, [355, 354]), 0, 114, 115, 116, 117, 0, 119, 121, 118, 125, 122,
           123, 126]),
    (130, [131, 132]),
    (390, [391, 392]),
    (395, [396, 397]),
    (133, [134, 136]),
]
PAGE = (180, [181, 185, 184, 124])
PENS = (190, [191, 192, 201, 193, 194, 195, 196, 197, 199])
ERASERS = (230, [231, 232, 233, 235, 150])
LINES = (250, [251, 252, 253, 254, 255, 256])
FIGURES = (210, [211, 213, 214, 215, 216, 217, 218, 228, 223, 224, 225, 226, 227])
INSERT = (90, [101, 100, 106, 107, 108, 104, 109, 103])
TOOLS = (110, [111, 112, 113, 355, 354, 0, 114, 115, 116, 117, 0, 119, 121, 118, 125, 122, 123,
               124, 126])
COLOUR = (290, list(range(291, 301)))
WIDTH = (260, list(range(261, 270)))
STYLE = (280, list(range(281, 286)))
ALPHA = (330, [332, 334, 336, 338, 340, 341])
FILL = (310, list(range(311, 321)))
TOOLBARS = [
    (1, "文件", None, [3, 4]),
    (405, "常用工具集", None, [PAGE, PENS, ERASERS, LINES, FIGURES, INSERT, TOOLS]),
    (406, "属性", None, [COLOUR, WIDTH, STYLE, ALPHA, FILL]),
    (407, "画图", None, [91, 191, 192, 201, 193, 196, 231, 233, 235, 150]),
    (408, "常用工具", "1", [101, 100, 104, 111, 112, 355, 119, 121, 123, 124]),
    (70, "视图", None, [72, 73, 78, 79]),
    (20, "编辑", None, [49, 50, 21, 22, 23, 25, 47]),
    (409, "其他功能", None, [404, 242, 80]),
]
FLOAT_TOOLS = (110, [111, 112, 113, 355, 354, 0, 114, 115, 116, 117, 0, 119, 125, 121, 118, 122,
                     123, 124, 126])
FLOAT_TOOLBARS = [
    (1001, "top", "1", [(180, [181, 185, 184]), PENS, ERASERS, LINES, FIGURES, INSERT, FLOAT_TOOLS,
                        COLOUR, ALPHA, WIDTH, STYLE]),
    (1002, "bottom", "0", [49, 50, 21, 22, 72, 73, 78, 79, 242, 404, 81]),
]
FUNCTIONS = [191, 192, 193, 195, 196, 231, 233, 150, 251, 211, 213, 214, 215, 216, 49, 50, 21,
             22, 23, 25, 47, 78, 79]


def action(i, indent, children=None):
    pad = "  " * indent
    if i == 0:
        return pad + '<action caption="Separator" id="0" icon=""/>\n'
    cap, _, _, icon = T[i]
    head = pad + "<action caption=%s id=\"%d\" icon=%s" % (quoteattr(cap), i, quoteattr(icon))
    if not children:
        return head + "/>\n"
    body = "".join(action(c, indent + 1) for c in children)
    return head + ">\n" + body + pad + "</action>\n"


def item(x, indent):
    return action(x[0], indent, x[1]) if isinstance(x, tuple) else action(x, indent)


def main_xml():
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<main>\n  <menus>\n']
    for mid, items in MENUS:
        out.append('    <menu caption=%s id="%d">\n' % (quoteattr(T[mid][0]), mid))
        out += [item(x, 3) for x in items]
        out.append("    </menu>\n")
    out.append("  </menus>\n  <toolbars>\n")
    for tid, cap, newline, items in TOOLBARS:
        nl = ' newline="%s"' % newline if newline else ""
        out.append('    <toolbar caption=%s id="%d"%s>\n' % (quoteattr(cap), tid, nl))
        out += [item(x, 3) for x in items]
        out.append("    </toolbar>\n")
    out.append("  </toolbars>\n  <floatToolbars>\n")
    for tid, cap, left, items in FLOAT_TOOLBARS:
        out.append('    <toolbar caption=%s id="%d" left="%s">\n' % (quoteattr(cap), tid, left))
        out += [item(x, 3) for x in items]
        out.append("    </toolbar>\n")
    out.append("  </floatToolbars>\n</main>\n")
    return "".join(out)


def qup_xml():
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<functions>\n']
    out += [action(i, 1) for i in FUNCTIONS]
    out.append("</functions>\n")
    return "".join(out)


# Style sheets: one template, the accent and the class list differ.
DIALOGS = ["AppDownloadDlg", "VideoEditor", "AnimateConfig", "BaseConfig", "QupConfig", "QRCodeDlg",
           "LinkerSetting", "AboutDlg", "ImageBrowse", "DockTitleBar", "ResPannel", "FloatToolbar",
           "VideoCamera", "RecordToolBar", "Student"]
DIALOGS_CUSTOM = ["CustomToolbar", "BaseConfig", "LinkerSetting", "AboutDlg", "ImageBrowse",
                  "DockTitleBar", "ResPannel", "FloatToolbar", "VideoCamera", "RecordToolBar",
                  "Student", "PageList", "ListWidgetEx"]
SKINS = [
    ("custom_golden.qss", "rgb(220, 218, 239)", DIALOGS, False),
    ("custom_blue.qss", "rgb(140, 174, 252)", DIALOGS, True),
    ("custom_pink.qss", "rgb(234, 186, 238)", DIALOGS, False),
    ("custom_orange.qss", "rgba(225, 193, 30, 241)", DIALOGS, False),
    ("custom_green.qss", "rgba(30, 225, 90, 241)", DIALOGS, False),
    ("custom.qss", "rgb(214, 188, 111)", DIALOGS_CUSTOM, False),
]


def qss(accent, classes, floatable_border):
    g = "qlineargradient(x1:0, y1:1, x2:0, y2:0, stop:0 %s, stop:1 rgb(255, 255, 255))" % accent
    b = "1px solid rgb(53, 80, 95)"
    rules = [
        ("QMainWindow", "background: %s; border: %s; border-top-left-radius: 5px; border-top-right-radius: 5px;" % (g, b)),
        ("QLineEdit", "border: %s; border-radius: 5px; background: white; padding: 4px;" % b),
        ("QTextEdit", "border: %s;" % b),
        ("QPushButton", "background: %s; border-style: outset; border-radius: 5px; border: %s; padding: 4px;" % (g, b)),
        ("QPushButton:pressed", "background: rgb(100, 255, 255); border-style: inset; border: %s; border-radius: 5px; padding: 4px;" % b),
        ("QDockWidget", "background: %s; border: %s;" % (g, b)),
        ("QComboBox", "border: %s; background: %s; border-radius: 5px; padding: 3px 4px 4px 4px;" % (b, g)),
        ("QComboBox::drop-down", "subcontrol-origin: padding; subcontrol-position: top right; width: 24px; border: none; border-radius: 5px;"),
        ("QComboBox::down-arrow", "image: url(:/UI/Icon/drop_down.png);"),
        ("QComboBox::down-arrow:on", "top: 1px;"),
        ("QGroupBox", "background: white; border: %s; border-radius: 5px; margin-top: 4ex;" % b),
        ("QGroupBox::title", "subcontrol-origin: margin; subcontrol-position: top center; padding: 3px; background: white; border: %s; border-radius: 5px;" % b),
        ("QGroupBox::indicator", "width: 13px; height: 13px;"),
        ("QMenuBar", "background: %s; border: %s; border-bottom: none; border-top-left-radius: 5px; border-top-right-radius: 5px;" % (g, b)),
        ("QMenuBar::item", "padding: 6px 10px 6px 10px; background: transparent; border-radius: 2px;"),
        ("QMenuBar::item:selected, QMenuBar::item:pressed", "border: %s;" % b),
        ("QToolBar[floatable=\"false\"]", "border: none;"),
    ]
    if floatable_border:
        rules.append(("QToolBar[floatable=\"true\"]", "border: %s;" % b))
    rules += [
        ("QGraphicsView", "border: %s;" % b),
        (", ".join(classes), "background: %s; border: %s; border-radius: 5px;" % (g, b)),
        ("QMenu", "background: %s; border: %s;" % (g, b)),
        ("QMenu::item", "background: transparent; padding: 4px 55px 4px 34px;"),
        ("QMenu::icon", "padding: 4px;"),
        ("QMenu::item:selected", "background: %s;" % g),
        ("QMessageBox, QInputDialog", "background: %s;" % g),
    ]
    return "".join("%s {\n  %s\n}\n" % (sel, body.replace("; ", ";\n  ")) for sel, body in rules)


def language(name_title, lang):
    ids = sorted(set(T) | set(EXTRA))
    out = ["[Title]\nDescription=%s\n\n[Text]\n" % name_title]
    for i in ids:
        if i in T:
            text = T[i][1] if lang == "en" else T[i][2]
        else:
            text = EXTRA[i][0] if lang == "en" else EXTRA[i][1]
        # QSettings reads an unquoted value up to a comma as a list; quote every text.
        out.append('%d="%s"\n' % (i, text.replace("\\", "\\\\").replace('"', '\\"')))
    return "".join(out)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_ui.py board/resources")
    root = sys.argv[1]
    write(os.path.join(root, "UI", "main_ch.xml"), main_xml())
    write(os.path.join(root, "UI", "qup_config.xml"), qup_xml())
    for name, accent, classes, border in SKINS:
        write(os.path.join(root, "UI", name), qss(accent, classes, border))
    write(os.path.join(root, "Language", "English.dll"), language("English", "en"))
    write(os.path.join(root, "Language", "简体中文.dll"), language("简体中文", "zh"))
    write(os.path.join(root, "Language", "Language.ini"), "[Language]\nDescription=English\n")
    # The resource list: everything under UI/ (draw the icons first).
    files = []
    for d, _, names in os.walk(os.path.join(root, "UI")):
        for n in names:
            files.append(os.path.relpath(os.path.join(d, n), root).replace(os.sep, "/"))
    qrc = ['<!DOCTYPE RCC><RCC version="1.0">\n<qresource prefix="/">\n']
    qrc += ["  <file>%s</file>\n" % f for f in sorted(files)]
    qrc.append("</qresource>\n</RCC>\n")
    write(os.path.join(root, "board_resources.qrc"), "".join(qrc))
    # Every icon name the menu file and the catalogue use, for the icon generator's check.
    icons = sorted({v[3] for v in T.values() if v[3]})
    write(os.path.join(root, "tools", "menu_icons.txt"), "\n".join(icons) + "\n")


if __name__ == "__main__":
    main()
