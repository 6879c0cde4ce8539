// A diagram's page look read from a file is checked against its dialog's
// ranges in every version the program writes: a font of thousands of
// points or a page or margin of any size (they size the next drawing) refuse
// the file as damaged and do not stay in what was read; the dialog's limits
// themselves read.
#include <gtest/gtest.h>

#include <limits>

#include "appbase/ErrorMsgUtils.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "tests/documents/ReadBytesFixture.h"

namespace {

using PageLookOnRead = ReadBytesTest;

TEST_F(PageLookOnRead, ValuesNoDialogGivesRefuseTheFile) {
  struct Case {
    const char* name;
    void (*edit)(TDiagramRoute&);
    bool reads;
    const char* message;
    int oldestVersion = 10;  // version 10 keeps a font size in one byte
  } cases[] = {
      {"huge title font", [](TDiagramRoute& r) { r.CharacterFont[FLDiagram].Size = 30000; }, false,
       "a font size of the diagram (30000)"},
      {"huge pixel height of the split font", [](TDiagramRoute& r) { r.CharacterFont[FLSplit].Size = -3000; }, false,
       "a font size of the diagram (-3000)", 11},
      {"huge width", [](TDiagramRoute& r) { r.DiagramStatic.Width = 1e30f; }, false, "the diagram's width"},
      {"height not a number",
       [](TDiagramRoute& r) { r.CurrentPlanRecord().Height = std::numeric_limits<float>::quiet_NaN(); }, false,
       "the diagram's height"},
      {"huge top margin, not centred",
       [](TDiagramRoute& r) {
         r.DiagramStatic.CenterDiagramOnPage = 0;
         r.CurrentPlanRecord().TopMargin = 3e9f;
       },
       false, "the diagram's top margin"},
      {"the dialog's limits",
       [](TDiagramRoute& r) {
         r.DiagramStatic.CenterDiagramOnPage = 0;
         r.DiagramStatic.Width = 96;
         r.CurrentPlanRecord().Height = 0.5f;
         r.CurrentPlanRecord().TopMargin = 48;
         r.DiagramStatic.LeftMargin = 0.5f;
         r.CharacterFont[FLDiagram].Size = 72;
         r.CharacterFont[FLSplit].Size = -72;
         r.CharacterFont[FLBandSpeed].Size = 0;
       },
       true, ""},
  };
  for (int version : {14, 13, 12, 11, 10}) {
    for (const Case& c : cases) {
      if (version < c.oldestVersion) continue;
      SCOPED_TRACE(testing::Message() << "version " << version << ", " << c.name);
      ASSERT_NO_FATAL_FAILURE(LoadSampleDocument());
      c.edit(*Diagrams().At(0));
      EXPECT_EQ(open(written(version)), c.reads) << GetGlobalPlainErrorMsg().toStdString();
      if (c.reads) continue;
      EXPECT_EQ(GetGlobalErrorCode(), 10002);
      EXPECT_TRUE(
          GetGlobalPlainErrorMsg().startsWith(QStringLiteral("Damaged file: ") + QString::fromLatin1(c.message)))
          << GetGlobalPlainErrorMsg().toStdString();
      for (int d = 0; d < Diagrams().Count(); ++d) {
        const TDiagramRoute* r = Diagrams().At(d);
        for (const FontRecord& f : r->CharacterFont) EXPECT_TRUE(f.Size >= -72 && f.Size <= 72) << f.Size;
        EXPECT_TRUE(r->DiagramStatic.Width >= 0.5f && r->DiagramStatic.Width <= 96) << r->DiagramStatic.Width;
        for (const TDiagramTimingPlanRecord& p : r->DiagramTimingPlan) {
          EXPECT_TRUE(p.Height >= 0.5f && p.Height <= 96) << p.Height;
          EXPECT_TRUE(r->DiagramStatic.CenterDiagramOnPage || (p.TopMargin >= 0.5f && p.TopMargin <= 48))
              << p.TopMargin;
        }
      }
    }
  }
}

}  // namespace
