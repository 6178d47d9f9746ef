// Every route of the rule for handed text, tried with the same rows: each
// kind whose cost lies in its layout (lines, a long line, table rows, style
// rules, nested tables), HTML and plain text, just within and just over the
// rule. A row within goes in and says nothing; a row over goes in nowhere
// and is said once through the prompts, with its reason. The routes: the
// page's paste and drop, the text window, a table cell's editor, the formula
// field, the recogniser's answer, a lesson opened (the rest of it opening)
// and an object or a page received in a class.
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>

#include <functional>
#include <vector>

#include "board/classroom/classroom/classroom_protocol.h"
#include "board/objects/common/handed_text.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/common/tests/handed_pages.h"
#include "board/objects/curve_object.h"
#include "board/objects/math_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/table_object.h"
#include "board/objects/text_object.h"
#include "board/shell/document/document_file.h"
#include "board/shell/input/formula_panel.h"
#include "board/shell/input/text_input.h"
#include "board/shell/view/tests/view_test_util.h"
#include "platform/msgbus/msgbus.h"

namespace {

using classroom::ClassroomPacket;
using classroom::PacketAction;
using classroom::PacketKind;
using handedpages::LayoutKind;

const QString kMark = QStringLiteral("handedmark");

struct Row {
  std::string name;
  bool rich;
  bool over;
  QString text;
};

// Each kind just within and just over, made once: finding the bound takes
// a few hundred judgements. Markup a lesson or a class message holds is
// judged as the board's own export of a page (see handedtext::Source).
std::vector<Row> makeRows(handedtext::Source source) {
    std::vector<Row> out;
    for (const LayoutKind& kind : handedpages::layoutKinds()) {
      const qint64 n = handedpages::justWithin(kind, kMark, source);
      out.push_back({std::string(kind.name) + " just within", kind.rich, false, kind.make(n, kMark)});
      out.push_back({std::string(kind.name) + " just over", kind.rich, true, kind.make(n + 1, kMark)});
    }
    return out;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> made = makeRows(handedtext::Source::Handed);
  return made;
}

const std::vector<Row>& savedRows() {
  static const std::vector<Row> made = makeRows(handedtext::Source::Saved);
  return made;
}

QMimeData* mimeOf(const Row& row) {
  auto* data = new QMimeData;
  if (row.rich)
    data->setHtml(row.text);
  else
    data->setText(row.text);
  return data;
}

// A record written as it stands, past the writer's judgement: a lesson or a
// class message made elsewhere.
class RawText : public TextObject {
 public:
  explicit RawText(const QString& raw) : raw_(raw) {}
  void write(QDataStream& s) const override {
    BaseObject::write(s);
    s << raw_;
  }

 private:
  QString raw_;
};

class RawFormula : public MathObject {
 public:
  explicit RawFormula(const QString& raw) : raw_(raw) {}
  void write(QDataStream& s) const override {
    BaseObject::write(s);
    s << raw_;
  }

 private:
  QString raw_;
};

class RawTable : public TableObject {
 public:
  explicit RawTable(const QString& raw) : raw_(raw) {}
  void write(QDataStream& s) const override {
    BaseObject::write(s);
    s << qint32(1) << qint32(1) << true << qint32(1) << QRect(0, 0, 200, 40) << raw_;
  }

 private:
  QString raw_;
};

BaseObject* strokeAt(double x) {
  auto* c = static_cast<CurveObject*>(createObject(2));
  for (int i = 0; i < 5; ++i) c->addPoint(QPointF(x + i * 10, 20 + i * 5));
  return c;
}

class HandedRoutes : public viewtest::ViewFixture {
 protected:
  int notices() const { return prompts.count(FakePrompts::Kind::Notice); }
  int informations() const { return prompts.count(FakePrompts::Kind::Information); }

  // The text of the page's objects, all together.
  QString pageText(PageScene* p) const {
    QString all;
    for (BaseObject* o : p->objectList())
      if (auto* t = qobject_cast<TextObjectBase*>(o)) all += t->document()->toPlainText();
    return all;
  }

  // One row by one route: `put` hands the row over and returns what then
  // shows; within, the mark shows and nothing is said; over, nothing of it
  // shows and one notice says why.
  void judgeRoute(const Row& row, const std::function<QString()>& put) {
    SCOPED_TRACE(row.name);
    prompts.closeNotice();
    const int before = notices();
    const QString shown = put();
    EXPECT_EQ(shown.contains(kMark), !row.over);
    EXPECT_EQ(notices(), before + (row.over ? 1 : 0));
    if (row.over && notices() > before) {
      const QString said = prompts.last(FakePrompts::Kind::Notice)->detail;
      EXPECT_TRUE(said.startsWith(QLatin1String("The text was not added: "))) << said.toStdString();
      EXPECT_GT(said.size(), 30);
    }
  }
};

TEST_F(HandedRoutes, ThePagesPasteAndDrop) {
  window->show();
  for (const Row& row : rows()) {
    judgeRoute(row, [&] {
      page(0)->removeAllObjects();
      QApplication::clipboard()->setMimeData(mimeOf(row));
      page(0)->paste();
      return pageText(page(0));
    });
    judgeRoute(row, [&] {
      page(0)->removeAllObjects();
      std::unique_ptr<QMimeData> data(mimeOf(row));
      const QPoint at(200, 200);
      QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(view->viewport(), &enter);
      QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(view->viewport(), &move);
      QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(view->viewport(), &drop);
      return pageText(page(0));
    });
  }
}

// The in-place editors: the text window and a table cell's editor take
// HTML and plain text, the formula field plain text.
TEST_F(HandedRoutes, EachInPlaceEditor) {
  window->show();
  view->dispatchAction(101);
  auto* textWindow = qobject_cast<TextInput*>(view->textInputWindow());
  ASSERT_NE(textWindow, nullptr);
  TableObject* table = page(0)->createTable(QRectF(20, 20, 300, 150));
  page(0)->pushAddObject(table, true);
  ASSERT_TRUE(table->setCurrentCellAt(table->cellRects().first().center()));
  view->tableText(table);
  FormulaPanel formula;
  formula.setPlacement(QRect(100, 100, 500, 400), window.get());
  formula.show();
  const struct {
    const char* name;
    bool rich;
    std::function<void()> paste;
    std::function<QString()> shown;
    std::function<void()> clear;
  } hosts[] = {
      {"the text window", true, [&] { textWindow->editor()->paste(); },
       [&] { return textWindow->editor()->toPlainText(); }, [&] { textWindow->editor()->clear(); }},
      {"a table cell's editor", true, [&] { view->cellEditor()->paste(); },
       [&] { return view->cellEditor()->toPlainText(); }, [&] { view->cellEditor()->clear(); }},
      {"the formula field", false, [&] { formula.field()->paste(); }, [&] { return formula.field()->toPlainText(); },
       [&] { formula.field()->clear(); }},
  };
  for (const auto& host : hosts) {
    SCOPED_TRACE(host.name);
    for (const Row& row : rows()) {
      if (row.rich && !host.rich) continue;
      judgeRoute(row, [&] {
        host.clear();
        QApplication::clipboard()->setMimeData(mimeOf(row));
        host.paste();
        return host.shown();
      });
    }
  }
  view->tableText(nullptr);
}

TEST_F(HandedRoutes, TheRecognisersAnswer) {
  platform::msgbus::FakeBus bus;
  view->setMessageBus(&bus);
  // A recogniser on the bus: asked, it answers through the view's endpoint.
  const auto recogniser =
      bus.Register("Scrivlet", [](const platform::msgbus::Message&) { return int64_t(1); }, nullptr);
  view->dispatchAction(121);
  ASSERT_NE(view->scrivletEndpointId(), 0);
  for (const Row& row : rows()) {
    judgeRoute(row, [&] {
      page(0)->removeAllObjects();
      const QByteArray bytes = row.text.toUtf8();
      EXPECT_TRUE(bus.SendMessage(view->scrivletEndpointId(), 0x004A, 0, 0, bytes.toStdString(), 1000).ok());
      QApplication::processEvents();
      return pageText(page(0));
    });
  }
  view->setMessageBus(nullptr);
}

// A lesson of two pages, the first holding a stroke and the row's object,
// opened by the view: the object within opens; over, it is left out, the
// rest opens and the teacher is told which object of which page and why.
TEST_F(HandedRoutes, ALessonOpened) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char* name;
    bool rich;
    std::function<BaseObject*(const QString&)> make;
    const char* kind;
  } objects[] = {
      {"a text", true, [](const QString& t) { return new RawText(t); }, "A text"},
      {"a formula", true, [](const QString& t) { return new RawFormula(t); }, "A formula"},
      {"a table cell", false, [](const QString& t) { return new RawTable(t); }, "A table"},
  };
  for (const auto& object : objects) {
    SCOPED_TRACE(object.name);
    for (const Row& row : savedRows()) {
      // A record holds what the board writes: plain text in a cell, markup
      // in the others; a cell's own cap lies where the rule's would.
      if (row.rich != object.rich || row.text.size() > 1024 * 1024) continue;
      SCOPED_TRACE(row.name);
      const QString path = dir.filePath(QStringLiteral("lesson.lmz"));
      {
        PageScene first(view), second(view);
        first.addObject(strokeAt(10));
        first.addObject(object.make(row.text));
        second.addObject(strokeAt(40));
        ASSERT_TRUE(docfile::saveDocumentFile(path, QSizeF(1024, 768), {&first, &second}));
      }
      const int told = informations();
      view->openDocument(path);
      ASSERT_EQ(view->pages().size(), 2);
      const int kept = page(0)->objectList().size();
      EXPECT_EQ(kept, row.over ? 1 : 2);
      EXPECT_EQ(page(1)->objectList().size(), 1);
      EXPECT_EQ(informations(), told + (row.over ? 1 : 0));
      if (row.over && informations() > told) {
        const QString said = prompts.last(FakePrompts::Kind::Information)->detail;
        EXPECT_TRUE(said.startsWith(QLatin1String("Part of the lesson was not opened:\nPage 1: ") +
                                    QLatin1String(object.kind) + QLatin1String(" was left out: ")))
            << said.toStdString();
        EXPECT_FALSE(said.contains(QLatin1String("destroyed")));
      }
    }
  }
}

// What a class sends: an object alone, and a page holding it beside a
// stroke (the page comes without it).
TEST_F(HandedRoutes, WhatTheClassSends) {
  int id = 5000;
  for (const Row& row : savedRows()) {
    if (!row.rich) continue;
    SCOPED_TRACE(row.name);
    RawText text(row.text);
    text.setObjectId(++id);
    QByteArray objectBytes;
    {
      BoardDataStream out(&objectBytes, QIODevice::WriteOnly);
      writeObject(out, &text);
    }
    ClassroomPacket packet;
    packet.kind = PacketKind::Object;
    packet.action = PacketAction::Send;
    packet.id = id;
    packet.bytes = objectBytes;
    const int before = notices();
    page(0)->removeAllObjects();
    view->receivePacket(QStringLiteral("10.0.0.1"), packet);
    EXPECT_EQ(pageText(page(0)).contains(kMark), !row.over);
    EXPECT_EQ(notices(), before + (row.over ? 1 : 0));

    // Sent as an update of the page shown (a new page whose id is in use
    // here, as this one's is once made, is taken for this board's own).
    const int pageId = ++id;
    QByteArray pageBytes;
    {
      PageScene sent;
      sent.setPageId(pageId);
      sent.addObject(strokeAt(10));
      auto* inPage = new RawText(row.text);
      inPage->setObjectId(++id);
      sent.addObject(inPage);
      BoardDataStream out(&pageBytes, QIODevice::WriteOnly);
      sent.writeForSending(out);
    }
    packet.kind = PacketKind::Page;
    packet.action = PacketAction::Update;
    packet.id = pageId;
    packet.bytes = pageBytes;
    const int pages = view->pages().size();
    view->receivePacket(QStringLiteral("10.0.0.1"), packet);
    ASSERT_EQ(view->pages().size(), pages);
    PageScene* received = nullptr;
    for (PageScene* p : view->pages())
      if (p->pageId() == pageId) received = p;
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->objectList().size(), row.over ? 1 : 2);
    EXPECT_EQ(pageText(received).contains(kMark), !row.over);
    EXPECT_EQ(notices(), before + (row.over ? 2 : 0));
    if (row.over && notices() > before) {
      const QString said = prompts.last(FakePrompts::Kind::Notice)->detail;
      EXPECT_TRUE(said.startsWith(QLatin1String("Part of what the class sent was not taken:\nA text was left out: ")))
          << said.toStdString();
    }
  }
}

// Board objects copied on another board and pasted here: a stroke and the
// row's text; over, the text stays out, the stroke goes in, and it is said.
TEST_F(HandedRoutes, BoardObjectsPasted) {
  for (const Row& row : savedRows()) {
    if (!row.rich) continue;
    SCOPED_TRACE(row.name);
    QByteArray bytes;
    {
      RawText text(row.text);
      std::unique_ptr<BaseObject> stroke(strokeAt(10));
      BoardDataStream out(&bytes, QIODevice::WriteOnly);
      out << qint32(2);
      writeObject(out, stroke.get());
      writeObject(out, &text);
    }
    auto* data = new QMimeData;
    data->setData(QStringLiteral("object"), bytes);
    QApplication::clipboard()->setMimeData(data);
    page(0)->removeAllObjects();
    prompts.closeNotice();
    const int before = notices();
    page(0)->paste();
    EXPECT_EQ(page(0)->objectList().size(), row.over ? 1 : 2);
    EXPECT_EQ(pageText(page(0)).contains(kMark), !row.over);
    EXPECT_EQ(notices(), before + (row.over ? 1 : 0));
    if (row.over && notices() > before) {
      const QString said = prompts.last(FakePrompts::Kind::Notice)->detail;
      EXPECT_TRUE(said.startsWith(QLatin1String("Part of what was pasted was not added:\nA text was left out: ")))
          << said.toStdString();
    }
  }
}

}  // namespace
