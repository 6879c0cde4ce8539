// Loading parsers: replacing or merging, merged cycle lengths, the
// timing-plan merge with compass remapping, band-weight hooks.
#include <gtest/gtest.h>

#include <cstring>

#include "appbase/ErrorMsgUtils.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/MessageSink.h"
#include "tests/tools/SampleNetwork.h"

namespace {

using namespace samplenet;

class FakeChooser : public TSelectCycleChooser {
 public:
  bool answerUseOld = true;
  struct Call {
    QString name;
    double newCycle, oldCycle;
  };
  std::vector<Call> calls;
  bool UseOldCycleLength(const QString& name, double newCycle, double oldCycle) override {
    calls.push_back({name, newCycle, oldCycle});
    return answerUseOld;
  }
};

class LoadingParsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDocument();
    ResetGlobalErrorStore();
    sink_ = std::make_unique<ScopedMessageSink>(&recorder_);
    SetSelectCycleChooser(&chooser_);
  }
  void TearDown() override {
    SetSelectCycleChooser(nullptr);
    ClearDocument();
  }
  static QByteArray SaveDocument() {
    TDiagramLoadingParser parser;
    QByteArray bytes;
    EXPECT_TRUE(WriteDiagramFileBytes(parser, bytes));
    return bytes;
  }
  // A document of one plan with one artery of one intersection.
  static void OnePlanDocument(const char* name, float cycle) {
    ClearDocument();
    SetTimingPlans({{name, cycle}});
    TDiagramRoute* r = AddDiagram(QStringLiteral("Doc"), North);
    AddIntersection(r, QStringLiteral("D1"), 1, 500, 30, 30);
  }

  RecordingMessageSink recorder_;
  std::unique_ptr<ScopedMessageSink> sink_;
  FakeChooser chooser_;
};

TEST_F(LoadingParsersTest, DocumentDecidesBetweenReplacingAndMerging) {
  struct Case {
    int diagrams;
    int intersections;
    TFileLoadingTypeIndex expected;
  };
  for (Case c : {Case{0, 0, FL_ReplacingAll}, Case{1, 0, FL_ReplacingAll}, Case{1, 1, FL_MergingDiagrams},
                 Case{2, 0, FL_MergingDiagrams}}) {
    ClearDocument();
    for (int d = 0; d < c.diagrams; ++d) {
      TDiagramRoute* r = AddDiagram(QStringLiteral("A"), East);
      for (int i = 0; i < c.intersections; ++i) AddIntersection(r, QStringLiteral("I"), 0, 500, 30, 30);
    }
    TDiagramLoadingParser parser;
    EXPECT_EQ(parser.GetFileLoadingType(), c.expected) << c.diagrams << "," << c.intersections;
    EXPECT_TRUE(parser.MakeUndoOperations);
  }
  TTimingPlanLoadingParser tp;
  EXPECT_EQ(tp.GetFileLoadingType(), FL_MergingTimingPlans);
  EXPECT_EQ(tp.GetMinimumFileLength(), 6276);
}

TEST_F(LoadingParsersTest, MergingA90SecondPlanIntoA60SecondDocument) {
  OnePlanDocument("Base", 90);
  DocumentContext::instance().NetworkTimingPlan[0].Notes.set(QStringLiteral("from file"));
  const QByteArray file = SaveDocument();

  for (bool useOld : {false, true}) {
    SCOPED_TRACE(useOld);
    OnePlanDocument("Base", 60);
    chooser_.calls.clear();
    chooser_.answerUseOld = useOld;
    TDiagramLoadingParser parser;
    ASSERT_EQ(parser.FileLoadingType, FL_MergingDiagrams);
    ASSERT_TRUE(ReadDiagramFileBytes(file, parser)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_EQ(chooser_.calls.size(), 1u);
    EXPECT_EQ(chooser_.calls[0].name, QStringLiteral("Base"));
    EXPECT_EQ(chooser_.calls[0].newCycle, 90.0);
    EXPECT_EQ(chooser_.calls[0].oldCycle, 60.0);
    ASSERT_EQ(parser.OldNewCycleRatio.size(), 1u);
    EXPECT_FLOAT_EQ(parser.OldNewCycleRatio[0], 1.5f);
    EXPECT_EQ(parser.UseOldCycle[0], useOld);
    const TNetworkTimingPlanRecord& plan = DocumentContext::instance().NetworkTimingPlan[0];
    EXPECT_EQ(plan.CycleLength, useOld ? 60.0f : 90.0f);
    EXPECT_EQ(plan.Notes.get(), useOld ? QString() : QStringLiteral("from file"));
    EXPECT_EQ(Diagrams().Count(), 2);
  }
}

TEST_F(LoadingParsersTest, MergingTheSameCycleKeepsTheDocumentPlanAndAddsMissingPlans) {
  ClearDocument();
  SetTimingPlans({{"File A", 60}, {"File B", 75}});
  AddIntersection(AddDiagram(QStringLiteral("F"), East), QStringLiteral("F1"), 5, 500, 30, 30);
  const QByteArray file = SaveDocument();

  OnePlanDocument("Mine", 60);
  TDiagramLoadingParser parser;
  ASSERT_TRUE(ReadDiagramFileBytes(file, parser));
  const auto& plans = DocumentContext::instance().NetworkTimingPlan;
  ASSERT_EQ(plans.size(), 2u);
  // Same cycle: the document's record stays, nobody is asked about plan 0.
  EXPECT_EQ(plans[0].TimingPlanName.get(), QStringLiteral("Mine"));
  EXPECT_FLOAT_EQ(parser.OldNewCycleRatio[0], 1.0f);
  // Plan 1 was made by duplicating the current plan (60 s) and takes the
  // file's record; its cycle differs, so the user chooses (here: the old one).
  ASSERT_EQ(chooser_.calls.size(), 1u);
  EXPECT_EQ(chooser_.calls[0].name, QStringLiteral("File B"));
  EXPECT_EQ(plans[1].TimingPlanName.get(), QStringLiteral("File B"));
  EXPECT_EQ(plans[1].CycleLength, 60.0f);
  EXPECT_FLOAT_EQ(parser.OldNewCycleRatio[1], 1.25f);
  EXPECT_TRUE(parser.UseOldCycle[1]);
  // Every diagram and intersection of the document has a record per plan.
  EXPECT_EQ(Diagrams().At(0)->DiagramTimingPlan.size(), 2u);
  EXPECT_EQ(Diagrams().At(1)->FirstIntersect[0]->IntersectionParameters->TimingPlan.size(), 2u);
}

TEST_F(LoadingParsersTest, DefaultChooserAsksThroughTheMessageSink) {
  SetSelectCycleChooser(nullptr);
  recorder_.answers = {mrNo, mrYes};
  EXPECT_FALSE(SelectCycleChooser().UseOldCycleLength(QStringLiteral("PM"), 90, 60));
  EXPECT_TRUE(SelectCycleChooser().UseOldCycleLength(QStringLiteral("PM"), 90, 60));
  ASSERT_EQ(recorder_.asked.size(), 2u);
  EXPECT_EQ(recorder_.asked[0].title, QStringLiteral("Select cycle length"));
  EXPECT_EQ(recorder_.asked[0].helpContext, 19);
  EXPECT_TRUE(recorder_.asked[0].text.contains(QStringLiteral("timing plan \"PM\" of the arterial")));
  const TSelectCycleDlgTexts t = SelectCycleDlgTexts(QStringLiteral("PM"), 90, 60);
  EXPECT_EQ(t.Item0, QStringLiteral("60 sec (existing diagram)"));
  EXPECT_EQ(t.Item1, QStringLiteral("90 sec (merged or pasted diagram)"));
}

TEST_F(LoadingParsersTest, BandWeightsSurviveTheDeprecatedFields) {
  TTimingPlanLoadingParser parser;
  parser.SetLengthNetworkTimingPlan(2);
  ASSERT_TRUE(parser.AddArterialDiagram());
  auto& plans = parser.GetDiagramTimingPlan();
  ASSERT_EQ(plans.size(), 2u);
  for (auto& p : plans) {
    std::memset(p.ModalDirectionalBandWeight, 0, sizeof p.ModalDirectionalBandWeight);
    p.ModalDirectionalBandWeight[scDesignSpeed][DIRight] = 0.6f;
    p.ModalDirectionalBandWeight[scDesignSpeed][DILeft] = 0.4f;
  }
  plans[0].OffsetReference = EndYellow;
  parser.BeforeSaveDiagramStatic();
  const TArterialWideRecord& wide = parser.GetArterialParametersPtr()->ArterialWide;
  EXPECT_EQ(wide.StaticOffsetReference, EndYellow);
  EXPECT_FLOAT_EQ(plans[0]._deprecated_ForwardWeight, 0.6f);
  EXPECT_FLOAT_EQ(wide._deprecated_ModalBandWeight[scDesignSpeed], 1.0f);  // (0.6 + 0.4) x 2 plans / 2
  EXPECT_FLOAT_EQ(wide._deprecated_ModalBandWeight[scBusSpeed], 0.0f);

  // An older file carried only the deprecated fields: the per-plan weights
  // are at their defaults and are rebuilt from them.
  for (auto& p : plans) {
    std::memset(p.ModalDirectionalBandWeight, 0, sizeof p.ModalDirectionalBandWeight);
    p.ModalDirectionalBandWeight[scDesignSpeed][DIRight] = 0.5f;
    p.ModalDirectionalBandWeight[scDesignSpeed][DILeft] = 0.5f;
  }
  parser.AfterReadArterialParameters();
  EXPECT_FLOAT_EQ(plans[1].ModalDirectionalBandWeight[scDesignSpeed][DIRight], 0.6f);
  EXPECT_FLOAT_EQ(plans[1].ModalDirectionalBandWeight[scDesignSpeed][DILeft], 0.4f);

  // Weights that are not all at the defaults are left alone.
  plans[0].ModalDirectionalBandWeight[scBusSpeed][DIRight] = 0.1f;
  plans[1].ModalDirectionalBandWeight[scDesignSpeed][DIRight] = 0.5f;
  parser.AfterReadArterialParameters();
  EXPECT_FLOAT_EQ(plans[1].ModalDirectionalBandWeight[scDesignSpeed][DIRight], 0.5f);
}

TEST_F(LoadingParsersTest, DuplicatingAPlanNamesItCopyOfCutTo63Bytes) {
  TTimingPlanLoadingParser parser;
  const QString sixty(60, QLatin1Char('n'));
  parser.GetNetworkTimingPlan()[0].TimingPlanName.set(sixty);
  parser.DuplicateTheCurrentTimingPlan();
  ASSERT_EQ(parser.GetNetworkTimingPlan().size(), 2u);
  EXPECT_EQ(parser.GetNetworkTimingPlan()[1].TimingPlanName.get(), QStringLiteral("Copy of ") + sixty.left(55));

  OnePlanDocument("AM", 100);
  TDiagramLoadingParser documentParser;
  documentParser.DuplicateTheCurrentTimingPlan();
  const auto& doc = DocumentContext::instance();
  ASSERT_EQ(doc.NetworkTimingPlan.size(), 2u);
  EXPECT_EQ(doc.NetworkTimingPlan[1].TimingPlanName.get(), QStringLiteral("Copy of AM"));
  EXPECT_EQ(Diagrams().At(0)->DiagramTimingPlan.size(), 2u);
  const auto& ip = Diagrams().At(0)->FirstIntersect[0]->IntersectionParameters->TimingPlan;
  ASSERT_EQ(ip.size(), 2u);
  EXPECT_EQ(std::memcmp(&ip[0], &ip[1], sizeof ip[0]), 0);
  EXPECT_FALSE(doc.DocumentSaved);
}

// ---------------------------------------------------------------------------
// Timing-plan merge

class TimingPlanMerge : public LoadingParsersTest {
 protected:
  // The file: one plan "Evening" (90 s); an East diagram with intersections
  // ID 7 and ID 0, and a diagram without compass orientation.
  QByteArray HeldFile(uint8_t offsetForSideStreet = 0) {
    ClearDocument();
    SetTimingPlans({{"Evening", 90}});
    TDiagramRoute* east = AddDiagram(QStringLiteral("East Art"), East);
    east->DiagramTimingPlan[0].VScale = 33.0f;
    TIntersectionParameters& h = AddIntersection(east, QStringLiteral("Held 7"), 7, 500, 30, 30);
    TIntersectTimingPlanRecord& t = h.TimingPlan[0];
    t.IntersectionWide.Offset = 25;
    t.IntersectionWide.OffsetReference = BeginGreen;
    t.IntersectionWide.OffsetForSideStreet = offsetForSideStreet;
    t.ApproachData[DIRight].ApproachWide.LeftPhaseSeq = Lag;
    t.ApproachData[DIRight].MovementData[Through].Split = 41;
    t.ApproachData[DILeft].MovementData[Through].Split = 37;
    t.ApproachData[DIInto].MovementData[Through].Split = 33;
    t.ApproachData[DIRight].MovementData[Pedestrian].Split = 7;
    t.ApproachData[DIInto].MovementData[Pedestrian].Split = 9;
    t.BandParameter[scDesignSpeed][DIRight][BSThrough].BandWidth = 11;
    t.BandParameter[scDesignSpeed][DILeft][BSThrough].BandWidth = 22;
    AddIntersection(east, QStringLiteral("No ID"), 0, 500, 30, 30);
    TDiagramRoute* relative = AddDiagram(QStringLiteral("Unoriented"), OrRight);
    AddIntersection(relative, QStringLiteral("Held 8"), 8, 500, 30, 30);
    return SaveDocument();
  }
  // The document: one plan (60 s); a West diagram with ID 7 (offset 10 to the
  // start of the second through) and ID 8.
  void Document() {
    ClearDocument();
    SetTimingPlans({{"Day", 60}});
    TDiagramRoute* west = AddDiagram(QStringLiteral("West Art"), West);
    TIntersectionParameters& d = AddIntersection(west, QStringLiteral("Doc 7"), 7, 500, 30, 30);
    d.TimingPlan[0].IntersectionWide.Offset = 10;
    d.TimingPlan[0].IntersectionWide.OffsetReference = Begin2ndThrough;
    AddIntersection(west, QStringLiteral("Doc 8"), 8, 500, 30, 30);
  }
  static TIntersectTimingPlanRecord& DocPlan(int n, int plan) {
    return IntersectPointer(0, n)->IntersectionParameters->TimingPlan[size_t(plan)];
  }
};

TEST_F(TimingPlanMerge, EastHeldIntoWestDocumentRemapsByCompass) {
  const QByteArray file = HeldFile();
  Document();
  const TIntersectTimingPlanRecord doc8Before = DocPlan(2, 0);
  TTimingPlanLoadingParser parser;
  ASSERT_TRUE(ReadDiagramFileBytes(file, parser)) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_EQ(parser.Diagrams.size(), 2u);
  EXPECT_EQ(Diagrams().Count(), 1);  // nothing added to the document by the read

  EXPECT_EQ(parser.MergeTimingPlans(), 2);
  const auto& plans = DocumentContext::instance().NetworkTimingPlan;
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[1].TimingPlanName.get(), QStringLiteral("Evening"));
  EXPECT_EQ(plans[1].CycleLength, 90.0f);

  const TIntersectTimingPlanRecord& t = DocPlan(1, 1);
  // East's right-bound heads east: West's left-bound. East's DIInto heads
  // north: West's DIOutof.
  EXPECT_EQ(t.ApproachData[DILeft].ApproachWide.LeftPhaseSeq, Lag);
  EXPECT_EQ(t.ApproachData[DILeft].MovementData[Through].Split, 41.0f);
  EXPECT_EQ(t.ApproachData[DIRight].MovementData[Through].Split, 37.0f);
  EXPECT_EQ(t.ApproachData[DIOutof].MovementData[Through].Split, 33.0f);
  // Bands of the two directions swap.
  EXPECT_EQ(t.BandParameter[scDesignSpeed][DIRight][BSThrough].BandWidth, 22.0f);
  EXPECT_EQ(t.BandParameter[scDesignSpeed][DILeft][BSThrough].BandWidth, 11.0f);
  // Pedestrian timings on each axis's primary approach.
  EXPECT_EQ(t.ApproachData[DIRight].MovementData[Pedestrian].Split, 7.0f);
  EXPECT_EQ(t.ApproachData[DIInto].MovementData[Pedestrian].Split, 9.0f);
  // The intersection-wide record is the held one (offset translated: below).
  EXPECT_EQ(t.IntersectionWide.OffsetReference, BeginGreen);
  // The diagram's plan record comes from the held diagram.
  EXPECT_EQ(Diagrams().At(0)->DiagramTimingPlan[1].VScale, 33.0f);
  // The plan-0 data and the other intersection's new plan are the document's.
  EXPECT_EQ(DocPlan(1, 0).IntersectionWide.Offset, 10.0f);
  EXPECT_EQ(std::memcmp(&DocPlan(2, 1), &doc8Before, sizeof doc8Before), 0);

  // One line per skipped item, in the error store without a main window.
  EXPECT_EQ(GetGlobalErrorCode(), 21014);
  const QString text = GetGlobalPlainErrorMsg();
  EXPECT_EQ(text.count(QStringLiteral("Skipping intersection \"No ID\" of diagram \"East Art\"")), 1);
  EXPECT_EQ(text.count(QStringLiteral("Skipping diagram \"Unoriented\"")), 1);
}

TEST_F(TimingPlanMerge, OffsetIsTranslatedWhenTheSideStreetFlagsAgree) {
  for (uint8_t side : {0, 1}) {
    SCOPED_TRACE(int(side));
    const QByteArray file = HeldFile(side);
    Document();
    TTimingPlanLoadingParser parser;
    ASSERT_TRUE(ReadDiagramFileBytes(file, parser));
    parser.MergeTimingPlans();
    // Held (reference: start of the arterial phase, 25; DIRight lags, DILeft
    // leads with a 25 % left turn): the arterial green of DIRight starts at
    // 25 + 25 - 25 = 25. The document plan after the approach copy has
    // DIRight leading (the held DILeft, left turn 25 %) and DILeft lagging;
    // its offset 10 is the start of the second through, so its DIRight green
    // starts 25 % earlier, at 10 - 25 = -15, i.e. 85. The held start in the
    // document's terms: 25 + (10 - 85) = -50, i.e. 50. Flags that differ
    // leave the held 25.
    EXPECT_NEAR(DocPlan(1, 1).IntersectionWide.Offset, side == 0 ? 50.0f : 25.0f, 1e-4);
  }
}

TEST_F(TimingPlanMerge, IntoADocumentWithoutDiagramsOnlyAddsPlans) {
  const QByteArray file = HeldFile();
  ClearDocument();
  TTimingPlanLoadingParser parser;
  ASSERT_TRUE(ReadDiagramFileBytes(file, parser));
  parser.MergeTimingPlans();
  EXPECT_EQ(DocumentContext::instance().NetworkTimingPlan.size(), 2u);
  EXPECT_EQ(Diagrams().Count(), 0);
}

}  // namespace
