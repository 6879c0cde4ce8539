// Header and footer logos through the real main window: the preferred set
// read from the settings at start-up and given to new documents, the
// network parameters dialog's "Header/Footer Logos" page with its undo, and
// the logo kept in the saved file and drawn on the diagram's page.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>

#include "common/MainWindowTestSetup.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/AgencyLogo.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "network/windows/NetworkDlg.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "tests/common/DialogAnswers.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

QString writePng(const QTemporaryDir& dir, const char* name, int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  const QString path = dir.filePath(QString::fromLatin1(name));
  EXPECT_TRUE(image.save(path, "PNG"));
  return path;
}

class HeaderFooterLogosMainWindow : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    DefaultAgencyLogoSet().Clear();
    DocumentAgencyLogoSet().Clear();
  }
  void TearDown() override {
    TestDialogs().Off<TNetworkDlg>();
    TestDialogs().Off<QFileDialog>();
    MainWindowFixture::TearDown();
    DefaultAgencyLogoSet().Clear();
    DocumentAgencyLogoSet().Clear();
  }
};

}  // namespace

TEST_F(HeaderFooterLogosMainWindow, StartUpReadsThePreferredLogosAndNewDocumentsTakeThem) {
  TNetworkAgencyLogoHeadersAndFooters preferred;
  preferred.NetworkAgencyLogos[APBottomRight].LogoParameters = {1.5f, 0.5f, kLogoHidden};
  preferred.NetworkAgencyLogos[APBottomRight].FileName = "agency.png";
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
    const QByteArray bytes = preferred.ToBytes(kLogoCategorySettings, false);
    ASSERT_TRUE(reg.WriteBinaryData(kHeaderFooterLogosValue, bytes.constData(), int(bytes.size())));
  }
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 860), startup, form));
  EXPECT_EQ(DefaultAgencyLogoSet().ToBytes(2, true), preferred.ToBytes(2, true));
  // The sample carries its own (empty) set; File New takes the preferred one.
  rec.fallback = mrNo;
  form->CleanAllData(true);
  EXPECT_EQ(DocumentAgencyLogoSet().ToBytes(2, true), preferred.ToBytes(2, true));
}

TEST_F(HeaderFooterLogosMainWindow, LogoPageEditsTheDocumentsSetOneUndoAtATime) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 860), startup, form));
  const QString png = writePng(dir, "logo.png", 96, 48, qRgb(200, 10, 10));
  TDiagramRoute* route = Diagrams().At(0);
  const QByteArray setBefore = DocumentAgencyLogoSet().ToBytes(2, true);
  const int heightBefore = route->GetRect().Bottom - route->GetRect().Top;
  const int undoBefore = DocumentUndoList().Count();
  AnswerFileDialogs([&](QFileDialog&) { return png; });
  rec.fallback = mrNo;
  TestDialogs().On<TNetworkDlg>([&](QDialog& d) {
    auto& dialog = dynamic_cast<TNetworkDlg&>(d);
    EXPECT_EQ(dialog.MainPageControl->tabText(1), QStringLiteral("Header/Footer Logos"));
    dialog.LogoPagePosition[APTopCenter]->click();
    dialog.BrowseFileBtn->click();
    EXPECT_DOUBLE_EQ(dialog.WidthEdit->value(), 1.0);  // 96 pixels at 96 per inch
    EXPECT_DOUBLE_EQ(dialog.HeightEdit->value(), 0.5);
    EXPECT_EQ(dialog.LogoPagePosition[APTopCenter]->text(), QStringLiteral("[x]"));
    EXPECT_EQ(dialog.LogoPagePosition[APTopLeft]->text(), QString());
    // Keep Ratio: a new height brings the width along.
    dialog.HeightEdit->setValue(1.0);
    EXPECT_DOUBLE_EQ(dialog.WidthEdit->value(), 2.0);
    // A value out of range is reported and nothing is applied.
    dialog.WidthEdit->setValue(120);
    EXPECT_FALSE(dialog.ApplyBtnClick());
    dialog.WidthEdit->setValue(2.0);
    dialog.OKBtn->click();
    return dialog.result();
  });
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(action("ViewNetworkParameters")->isEnabled());
  action("ViewNetworkParameters")->trigger();
  QStringList texts;
  for (const MessageRequest& r : rec.asked) texts << r.text;
  for (const MessageRequest& r : rec.notified) texts << r.text;
  EXPECT_EQ(texts, QStringList(QStringLiteral("The logo width must be between 0.000 and 96.000 inch.")));
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore + 1);
  const TAgencyLogo& logo = DocumentAgencyLogoSet().NetworkAgencyLogos[APTopCenter];
  EXPECT_EQ(logo.FileNameText(), png);
  EXPECT_FLOAT_EQ(logo.LogoParameters.HeightInches, 1.0f);
  EXPECT_FLOAT_EQ(logo.LogoParameters.WidthInches, 2.0f);
  EXPECT_EQ(logo.LogoParameters.LogoOptions, kLogoFromFile);
  EXPECT_TRUE(logo.HasVisibleLogo());
  // The page grows by the header's height (zoomed like the rest).
  EXPECT_GT(route->GetRect().Bottom - route->GetRect().Top, heightBefore);

  // Saved and read again, the logo and its picture come back.
  QByteArray saved;
  TDiagramLoadingParser writer;
  ASSERT_TRUE(WriteDiagramFileBytes(writer, saved));
  const QByteArray setAfter = DocumentAgencyLogoSet().ToBytes(2, true);
  action("EditUndo")->trigger();
  EXPECT_EQ(DocumentAgencyLogoSet().ToBytes(2, true), setBefore);
  const QString file = dir.filePath(QStringLiteral("WithLogo.Dgm"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(saved);
  }
  QFile::remove(png);  // the embedded picture is what comes back
  rec.fallback = mrNo;
  ASSERT_TRUE(form->OpenDocumentFile(file)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(DocumentAgencyLogoSet().ToBytes(2, true), setAfter);
  EXPECT_EQ(DocumentAgencyLogoSet().NetworkAgencyLogos[APTopCenter].Logo->Image.pixel(5, 5), qRgb(200, 10, 10));
}

// A logo added in the network parameters makes the page taller: a diagram
// window at "To Fit" fits the taller page at once (names row and footer in
// sight), as it would after a tab switch. The six position buttons say
// which place of the page they stand for.
TEST_F(HeaderFooterLogosMainWindow, NewLogoRefitsWindowsAtToFitAndPositionsAreNamed) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 860), startup, form));
  const QString png = writePng(dir, "tall.png", 96, 96, qRgb(10, 10, 200));
  TDiagramRoute* route = Diagrams().At(0);
  auto* window = dynamic_cast<TDiagramForm*>(route->DiagramForm());
  ASSERT_NE(window, nullptr);
  window->SetScaleToFit(true);
  QApplication::processEvents();
  const int zoomBefore = window->ScalingFactor();
  AnswerFileDialogs([&](QFileDialog&) { return png; });
  QStringList hints, names;
  TestDialogs().On<TNetworkDlg>([&](QDialog& d) {
    auto& dialog = dynamic_cast<TNetworkDlg&>(d);
    for (int anchor = 0; anchor < kAnchorPointCount; ++anchor) {
      hints << dialog.LogoPagePosition[anchor]->toolTip();
      names << dialog.LogoPagePosition[anchor]->accessibleName();
    }
    dialog.LogoPagePosition[APBottomRight]->click();
    dialog.BrowseFileBtn->click();
    dialog.HeightEdit->setValue(1.5);
    dialog.OKBtn->click();
    return dialog.result();
  });
  form->CommandSet->UpdateActions();
  action("ViewNetworkParameters")->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(DocumentAgencyLogoSet().NetworkAgencyLogos[APBottomRight].HasVisibleLogo());

  const int zoomAfter = window->ScalingFactor();
  EXPECT_LT(zoomAfter, zoomBefore);
  window->SetScaleToFit(true);  // what a tab switch would do
  EXPECT_EQ(window->ScalingFactor(), zoomAfter);
  EXPECT_LE(window->PaintBox()->height(), window->ScrollBox()->viewport()->height());

  EXPECT_EQ(
      hints,
      QStringList({"Logo at the top left of the page (header)", "Logo at the bottom left of the page (footer)",
                   "Logo at the top center of the page (header)", "Logo at the bottom center of the page (footer)",
                   "Logo at the top right of the page (header)", "Logo at the bottom right of the page (footer)"}));
  EXPECT_EQ(names,
            QStringList({"Top Left", "Bottom Left", "Top Center", "Bottom Center", "Top Right", "Bottom Right"}));
}
