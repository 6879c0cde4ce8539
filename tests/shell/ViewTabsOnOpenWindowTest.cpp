// The view a user brought to the front of the views' tab group stays in
// front when another document opens: a UTDF file opened through the real
// main window docks the views again but brings none of them forward.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QSize>

#include "appbase/ErrorMsgUtils.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/Diagrams.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "tests/common/DialogAnswers.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

class ViewTabsOnOpen : public MainWindowFixture {
 protected:
  void TearDown() override {
    TestDialogs().OffAny();
    MainWindowFixture::TearDown();
  }
  static QString titleOf(const QDockWidget* d) { return d ? d->windowTitle() : QStringLiteral("(none)"); }
};

// Each view in turn brought to the front, then two UTDF files opened one
// after the other: the same view is in front after each.
TEST_F(ViewTabsOnOpen, TheViewInFrontStaysInFront) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  ASSERT_TRUE(TNetworkView::NetworkView && TDiagramOutlineDlg::Outline && TGPSStatusForm::Instance);
  struct Case {
    const char* what;
    QDockWidget* (*view)();
  };
  const Case cases[] = {
      {"outline", [] { return static_cast<QDockWidget*>(TDiagramOutlineDlg::Outline); }},
      {"network view", [] { return static_cast<QDockWidget*>(TNetworkView::NetworkView); }},
      {"GPS view", [] { return static_cast<QDockWidget*>(TGPSStatusForm::Instance); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDockWidget* chosen = c.view();
    ASSERT_NE(chosen, nullptr);
    // The user clicks its tab.
    chosen->raise();
    QApplication::processEvents();
    ASSERT_EQ(PageOnTop(*form, chosen), chosen) << titleOf(PageOnTop(*form, chosen)).toStdString();
    for (const char* file : {"lake-havasu.csv", "kingman.csv"}) {
      SCOPED_TRACE(file);
      ASSERT_NO_FATAL_FAILURE(openUtdfCorridor(QString::fromLatin1(file)));
      ASSERT_GE(Diagrams().Count(), 1);
      ASSERT_EQ(c.view(), chosen) << "the view was made anew";
      EXPECT_EQ(titleOf(PageOnTop(*form, chosen)).toStdString(), titleOf(chosen).toStdString());
      QFile::remove(dir.filePath(QString::fromLatin1(file)));
    }
  }
}

}  // namespace
