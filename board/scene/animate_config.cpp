/*
 * Builds a frameless, translucent dialog that proposes a fresh animation name and lists six type
 * entries, the first a prompt rather than a type. OK accepts only once a real type is picked;
 * otherwise it shows an information prompt and leaves the dialog open, while Cancel rejects.
 * Callers read the answer through animateName and the combo index from animateType.
 */
#include "board/scene/animate_config.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "board/objects/common/language.h"
#include "platform/prompts/prompts.h"

QString AnimateConfig::nextAnimateName() {
  static int counter = 0;  // UI thread only, for the whole run
  // The counter is never reset and is incremented before use, so the first call gives "animate-1"
  // and the third "animate-3", whatever dialogs were cancelled.
  return QStringLiteral("animate-%1").arg(++counter);
}

AnimateConfig::AnimateConfig(QWidget* parent) : BaseDialog(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  resize(360, 290);

  auto* main = new QVBoxLayout(this);
  main->addSpacing(40);
  main->setContentsMargins(30, 30, 30, 30);
  auto* group = new QGroupBox(translateText(629, QStringLiteral("Add animate")), this);
  auto* groupLayout = new QVBoxLayout(group);
  m_nameEdit = new QLineEdit(nextAnimateName(), group);
  m_typeBox = new QComboBox(group);
  // Entry order sets the index animateType returns and the AnimateNode type it feeds; index 0 is
  // the placeholder OK refuses, so reordering entries renumbers every type.
  const struct {
    int id;
    const char* text;
  } types[] = {{623, "Select animate type"}, {624, "Enter animate"}, {625, "Zoom in animate"},
               {626, "Rotate animate"},      {627, "Show animate"},  {628, "Hide animate"}};
  for (const auto& t : types) m_typeBox->addItem(translateText(t.id, QString::fromLatin1(t.text)));
  groupLayout->addWidget(m_nameEdit);
  groupLayout->addWidget(m_typeBox);
  main->addWidget(group);
  main->addSpacing(20);

  auto* row = new QHBoxLayout;
  // The empty label takes the row's spare width, so the fixed-size buttons sit at the right.
  row->addWidget(new QLabel(this));
  m_cancelButton = new QPushButton(translateText(533, QStringLiteral("Cancel")), this);
  m_okButton = new QPushButton(translateText(530, QStringLiteral("OK")), this);
  for (QPushButton* b : {m_cancelButton, m_okButton}) {
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(b);
  }
  main->addLayout(row);
  connect(m_cancelButton, &QPushButton::clicked, this, &AnimateConfig::clickedCancel);
  connect(m_okButton, &QPushButton::clicked, this, &AnimateConfig::clickedOK);
}

QString AnimateConfig::animateName() const { return m_nameEdit->text(); }

int AnimateConfig::animateType() const { return m_typeBox->currentIndex(); }

void AnimateConfig::clickedOK() {
  // With index 0 still chosen, the dialog stays open and the prompt entry's own text is shown as
  // the message.
  if (m_typeBox->currentIndex() != 0) {
    accept();
    return;
  }
  prompts().information(this, fixedText(QStringLiteral("ZEVBoard")), translateText(623, QStringLiteral("Select animate type")));
}

void AnimateConfig::clickedCancel() { reject(); }
