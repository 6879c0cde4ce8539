// After a file is opened or merged, the largest downstream capacities of each
// diagram and of the network are those of what was read, not left over.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileDispatch.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/NetworkRepairs.h"
#include "platform/MessageSink.h"
#include "tests/tools/SampleNetwork.h"

namespace {

using namespace samplenet;

void setCapacity(TIntersectionParameters& p, uint16_t right, uint16_t left) {
  p.Static.ApproachData[DIRight].ApproachWide.DownStreamCapacity = right;
  p.Static.ApproachData[DILeft].ApproachWide.DownStreamCapacity = left;
}

class OpenedCapacitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ClearDocument();
    ResetGlobalErrorStore();
    ResetPreferences();
  }
  void TearDown() override {
    ClearDocument();
    CalculateMaximumCapacity();
    ResetPreferences();
  }

  // Oak St with right-bound capacities 1200 and 2400, left-bound 1500 and 900.
  QString writeOakFile() {
    ClearDocument();
    SetTimingPlans({{"AM", 100.0f}});
    TDiagramRoute* r = AddDiagram(QStringLiteral("Oak St"), North);
    setCapacity(AddIntersection(r, QStringLiteral("Oak & 1st"), 21, 500, 40, 40), 1200, 1500);
    setCapacity(AddIntersection(r, QStringLiteral("Oak & 2nd"), 22, 900, 40, 40), 2400, 900);
    TDiagramLoadingParser parser;
    QByteArray bytes;
    EXPECT_TRUE(WriteDiagramFileBytes(parser, bytes));
    const QString file = dir_.filePath(QStringLiteral("Oak.Dgm"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return file;
  }

  QTemporaryDir dir_;
  RecordingMessageSink sink_;
  ScopedMessageSink scope_{&sink_};
};

}  // namespace

TEST_F(OpenedCapacitiesTest, OpeningOrMergingAFileSetsTheMaximumCapacities) {
  struct Case {
    const char* name;
    bool asDocument;
    int oakIndex;  // where the file's diagram lands
  };
  // Merged, the file's diagram lands after Elm Av (capacities 1000 and 300).
  const Case cases[] = {{"open", true, 0}, {"merge", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = writeOakFile();
    ClearDocument();
    if (!c.asDocument) {
      SetTimingPlans({{"AM", 100.0f}});
      TDiagramRoute* elm = AddDiagram(QStringLiteral("Elm Av"), East);
      setCapacity(AddIntersection(elm, QStringLiteral("Elm & 1st"), 11, 600, 40, 40), 1000, 300);
    }
    // The maxima as they stand before the read: Elm Av's, or none.
    CalculateMaximumCapacity();
    ASSERT_EQ(NetworkMaximumCapacity(), c.asDocument ? 0 : 1000);

    ASSERT_TRUE(ReadUnknownFile(file, c.asDocument, false)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_EQ(Diagrams().Count(), c.oakIndex + 1);
    const TDiagramRoute* oak = Diagrams().At(c.oakIndex);
    EXPECT_EQ(oak->DrawingParameter.MaximumCapacity[DIRight], 2400);
    EXPECT_EQ(oak->DrawingParameter.MaximumCapacity[DILeft], 1500);
    if (!c.asDocument) {
      EXPECT_EQ(Diagrams().At(0)->DrawingParameter.MaximumCapacity[DIRight], 1000);
      EXPECT_EQ(Diagrams().At(0)->DrawingParameter.MaximumCapacity[DILeft], 300);
    }
    EXPECT_EQ(NetworkMaximumCapacity(), 2400);
  }
}
