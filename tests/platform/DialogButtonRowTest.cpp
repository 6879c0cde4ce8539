// The dialogs' button row: placement around the stretch, the default button,
// and what each role's click does.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogButtonRow.h"

namespace {

// The row's items left to right: a caption per button, "~" per stretch.
QString Items(QHBoxLayout* row) {
  QStringList items;
  for (int i = 0; i < row->count(); ++i) {
    // A spacer item's widget() is null, and qobject_cast of null is null, so it falls through to
    // the stretch branch. An item that is neither a button nor a spacer adds no text.
    QLayoutItem* item = row->itemAt(i);
    if (auto* b = qobject_cast<QPushButton*>(item->widget()))
      items << b->text();
    else if (item->spacerItem())
      items << QStringLiteral("~");
  }
  return items.join(QLatin1Char(' '));
}

using R = TDialogButtonRole;

TEST(DialogButtonRow, LeadingButtonsStandLeftOfTheStretchOrTheRowIsCentred) {
  // Each case holds a callback rather than a finished row, because the row needs the dialog that
  // the loop creates afresh for it.
  const struct {
    const char* what;
    std::function<QHBoxLayout*(QDialog*)> make;
    const char* items;
  } cases[] = {
      {"closing buttons only",
       [](QDialog* d) {
         return DialogButtonRow(d, {{"OK", R::Accept}, {"Cancel", R::Reject}, {"&Help", R::Help}});
       },
       "~ OK Cancel &Help"},
      {"own buttons first",
       [](QDialog* d) {
         // Apply names no role here, and the expected text still puts it right of the stretch, in
         // the order given.
         return DialogButtonRow(d, {{"Prev", R::Leading}, {"Next", R::Leading}, {"OK", R::Accept}, {"Apply"}});
       },
       "Prev Next ~ OK Apply"},
      {"a lone Help button",
       [](QDialog* d) {
         return DialogButtonRow(d, {{"&Help", R::Help}});
       },
       "~ &Help"},
      {"centred",
       [](QDialog* d) {
         return DialogButtonRow(d, {{"&Yes", R::Accept}, {"&No", R::Reject}}, 0, TDialogButtonAlign::Centre);
       },
       "~ &Yes &No ~"},
  };
  for (const auto& c : cases) {
    QDialog d;
    auto* layout = new QVBoxLayout(&d);
    QHBoxLayout* row = c.make(&d);
    layout->addLayout(row);
    EXPECT_EQ(Items(row), QString::fromLatin1(c.items)) << c.what;
    // The tab order follows the row.
    QStringList chain;
    // The focus chain is a ring, so the walk ends when it comes back to the dialog. Widgets other
    // than buttons are passed over.
    for (QWidget* w = d.nextInFocusChain(); w != &d; w = w->nextInFocusChain())
      if (auto* b = qobject_cast<QPushButton*>(w)) chain << b->text();
    // Both removals are needed to strip stretches at either end: "~ &Yes &No ~" first loses "~ "
    // and then " ~", which leaves "&Yes &No".
    EXPECT_EQ(chain.join(QLatin1Char(' ')), Items(row).remove(QStringLiteral("~ ")).remove(QStringLiteral(" ~")))
        << c.what;
  }
}

TEST(DialogButtonRow, ButtonsAreStoredNamedAndTheAcceptingOneIsTheDefault) {
  QDialog d;
  // The pointers start as null, so the assertion after the call proves that the row filled them
  // in, and it stops the test before they are dereferenced.
  QPushButton *ok = nullptr, *cancel = nullptr, *apply = nullptr;
  auto* layout = new QVBoxLayout(&d);
  layout->addLayout(DialogButtonRow(
      &d,
      {{"OK", R::Accept, &ok, "OKBtn"}, {"Cancel", R::Reject, &cancel}, {"&Apply", R::Action, &apply, "ApplyBtn"}}));
  ASSERT_TRUE(ok && cancel && apply);
  EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("OKBtn")), ok);
  EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("ApplyBtn")), apply);
  // Cancel's entry gives no name, unlike the other two, and the button must then stay unnamed.
  EXPECT_TRUE(cancel->objectName().isEmpty());
  EXPECT_TRUE(ok->isDefault());
  EXPECT_FALSE(cancel->isDefault());
  EXPECT_FALSE(apply->isDefault());
  EXPECT_EQ(ok->parentWidget(), &d);
}

TEST(DialogButtonRow, ButtonsPlacedInAPanelBelongToIt) {
  QDialog d;
  QPushButton* ok = nullptr;
  auto* panel = new QWidget(&d);
  // setLayout makes the panel the parent of the laid-out buttons, while the clicks still act on
  // the dialog passed as the first argument. The two need not be the same widget.
  panel->setLayout(DialogButtonRow(&d, {{"OK", R::Accept, &ok}}, 0, TDialogButtonAlign::Centre));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->parentWidget(), panel);
  // click() emits its signal synchronously and needs no event loop, so the result can be read on
  // the next line.
  ok->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(DialogButtonRow, ClicksAcceptRejectOpenHelpOrCallTheDialogsOwnResponse) {
  QTemporaryDir help;
  ASSERT_TRUE(help.isValid());
  const int context = 83;  // a topic with a page
  const QString page = helpPageForContext(context);
  ASSERT_FALSE(page.isEmpty());
  // An empty file under the page's name is enough, since the test compares only the file name of
  // the opened URL.
  QFile file(QDir(help.path()).filePath(page));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  setHelpFolder(help.path());
  QList<QUrl> opened;
  // A local struct cannot use the enclosing function's variables, so the recorder reaches the list
  // through a pointer set below. It records the URL instead of starting a browser.
  struct Recorder : IHelpOpener {
    QList<QUrl>* opened = nullptr;
    bool Open(const QUrl& url) override {
      *opened << url;
      return true;
    }
  } recorder;
  recorder.opened = &opened;
  setHelpOpener(&recorder);

  QDialog d;
  QPushButton *ok = nullptr, *cancel = nullptr, *helpBtn = nullptr, *apply = nullptr, *prev = nullptr, *yes = nullptr;
  int applied = 0, stepped = 0;
  auto* layout = new QVBoxLayout(&d);
  layout->addLayout(DialogButtonRow(&d,
                                    {{"Prev", R::Leading, &prev, nullptr, [&] { ++stepped; }},
                                     {"OK", R::Accept, &ok},
                                     {"Cancel", R::Reject, &cancel},
                                     {"Apply", R::Action, &apply, nullptr, [&] { ++applied; }},
                                     {"&Help", R::Help, &helpBtn}},
                                    context));

  // -1 is neither Accepted (1) nor Rejected (0), so any closing click would show. A new dialog's
  // result is already 0, which would hide a reject.
  d.setResult(-1);
  helpBtn->click();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].fileName(), page);
  apply->click();
  prev->click();
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(stepped, 1);
  EXPECT_EQ(d.result(), -1);  // none of these closes the dialog
  ok->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  cancel->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);

  // An accepting button with a response of its own closes only when it says so.
  QDialog e;
  bool valid = false;
  auto* eLayout = new QVBoxLayout(&e);
  // The response captures valid by reference, so changing it later changes what the same button
  // does. 7 differs from Accepted: had the row also accepted the dialog after the response, the
  // result would be 1.
  eLayout->addLayout(DialogButtonRow(&e, {{"&Yes", R::Accept, &yes, nullptr, [&] {
                                             if (valid) e.done(7);
                                           }}}));
  e.setResult(-1);
  yes->click();
  EXPECT_EQ(e.result(), -1);
  EXPECT_TRUE(yes->isDefault());
  valid = true;
  yes->click();
  EXPECT_EQ(e.result(), 7);

  // The recorder lives on this function's stack, so it must be uninstalled before the function
  // ends.
  setHelpOpener(nullptr);
  setHelpFolder(QString());
  EXPECT_EQ(opened.size(), 1);
}

}  // namespace
