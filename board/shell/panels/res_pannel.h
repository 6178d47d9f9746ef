// The side dock of the main window: a title bar of its own, a row of five
// icon tabs and one page under them. The pages are made on first use as the
// dock's children, placed by the dock and kept while it lives.
#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QDockWidget>

#include <functional>

class AttributeLib;
class PageList;
class QAction;
class QStackedLayout;
class ResourcesLib;
class ToolbarEx;
class WebLib;

class DockTitleBar : public QWidget {
  Q_OBJECT
 public:
  explicit DockTitleBar(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap closePixmap_;
  QPixmap restorePixmap_;
};

class ResPannel : public QDockWidget {
  Q_OBJECT
 public:
  // Builds the classroom page for a new classroom (the classroom panel, with
  // its receiveStudent signal), as a child of the dock.
  using ClassroomFactory = std::function<QWidget*(const QString& name, QWidget* parent)>;

  explicit ResPannel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~ResPannel() override;

  // The factory docks made from now on use; empty: none, and tab 145 stays off.
  static void setDefaultClassroomFactory(ClassroomFactory factory);
  static const ClassroomFactory& defaultClassroomFactory();
  void setClassroomFactory(ClassroomFactory factory) { classroomFactory_ = std::move(factory); }
  bool hasClassroomFactory() const { return bool(classroomFactory_); }

  // Enables tab 145 and shows the classroom page, made once with the first
  // name; null (and nothing changes) without a factory.
  QWidget* createClassroom(const QString& name);

  PageList* pageList() const { return pageList_; }
  AttributeLib* attributeLib() const { return attributeLib_; }
  ResourcesLib* resourcesLib() const { return resourcesLib_; }
  WebLib* webLib() const { return webLib_; }
  QWidget* classroomLib() const { return classroomLib_; }
  ToolbarEx* tabBar() const { return tabs_; }
  DockTitleBar* dockTitleBar() const { return titleBar_; }
  // The page currently shown.
  QWidget* currentPage() const;

  // Where every page lies in the dock.
  QRect pageRect() const;
  void uncheckTabs();
  void retranslate();

 public slots:
  void actionClicked(QAction* action);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void addPage(QWidget* page);
  void showPage(QWidget* page, int tab);

  QStackedLayout* stack_ = nullptr;
  ToolbarEx* tabs_ = nullptr;
  DockTitleBar* titleBar_ = nullptr;
  PageList* pageList_ = nullptr;
  AttributeLib* attributeLib_ = nullptr;
  ResourcesLib* resourcesLib_ = nullptr;
  WebLib* webLib_ = nullptr;
  QWidget* classroomLib_ = nullptr;
  QList<QAction*> tabActions_;
  ClassroomFactory classroomFactory_;
};
