// An intersection or a diagram copied in one running program and pasted in
// another: two processes of this test program share a real X display (a
// private Xvfb), the first owns the clipboard while the second pastes.
#include <gtest/gtest.h>

#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "common/TwoProgramsHarness.h"
#include "documents/ClipboardStream.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/NetworkClipboard.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/RingChecker.h"
#include "tests/documents/DocumentFixtures.h"
#include "tests/tools/SampleNetwork.h"

namespace {

void openSampleInChild() { LoadSampleDocument(); }

int mainStreetInChild() {
  for (int d = 0; d < Diagrams().Count(); ++d)
    if (Diagrams().At(d)->GetCaption().contains(QStringLiteral("Main"))) return d;
  return -1;
}

// Every intersection's group as the diagram file writes it.
std::vector<QByteArray> groupsInChild() {
  std::vector<QByteArray> out;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      TDiagramLoadingParser parser;
      parser.SetCurrentDiagram(Diagrams().At(d), n);
      TMemoryStream stream;
      parser.SaveIntersectInStream(stream);
      out.push_back(stream.Memory());
    }
  return out;
}

}  // namespace

// The two programs; run only by the test below (with the folder it gives).
TEST(ClipboardChild, DISABLED_CopyingProgram) {
  ASSERT_FALSE(twoprograms::Folder().isEmpty());
  samplenet::BuildSampleNetwork();
  ASSERT_TRUE(CopyIntersectionToClipboard(Diagrams().At(0), IntersectPointer(0, 2)));
  EXPECT_TRUE(twoprograms::ServeUntilPasted(30000));
}

TEST(ClipboardChild, DISABLED_PastingProgram) {
  ASSERT_FALSE(twoprograms::Folder().isEmpty());
  ASSERT_TRUE(
      twoprograms::WaitFor([] { return TClipboardStream::ClipboardHasFormat(kClipboardFormatIntersection); }, 10000));
  samplenet::ClearDocument();
  TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("Elsewhere"), East);
  for (int i = 1; i <= 2; ++i) samplenet::AddIntersection(route, QStringLiteral("Here %1").arg(i), i, 800, 30, 30);
  PasteFromClipboard(route, IntersectPointer(0, 1));
  twoprograms::Mark(QStringLiteral("pasted"));
  ASSERT_TRUE(ringtest::RingsAreSound());
  ASSERT_NE(IntersectPointer(0, 3), nullptr);
  EXPECT_EQ(IntersectPointer(0, 2)->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(),
            QStringLiteral("Lakeshore Blvd & Oak Street"));
}

// Main Street of the sample, pasted into another program's sample: the
// arteries there stay as they were and the pasted one is linked to none.
TEST(ClipboardChild, DISABLED_CopyingDiagramProgram) {
  ASSERT_FALSE(twoprograms::Folder().isEmpty());
  openSampleInChild();
  const int main = mainStreetInChild();
  ASSERT_GE(main, 0);
  ASSERT_TRUE(CopyDiagramToClipboard(Diagrams().At(main)));
  EXPECT_TRUE(twoprograms::ServeUntilPasted(30000));
}

TEST(ClipboardChild, DISABLED_PastingDiagramProgram) {
  ASSERT_FALSE(twoprograms::Folder().isEmpty());
  ASSERT_TRUE(
      twoprograms::WaitFor([] { return TClipboardStream::ClipboardHasFormat(kClipboardFormatDiagram); }, 10000));
  openSampleInChild();
  const std::vector<QByteArray> before = groupsInChild();
  PasteFromClipboard(nullptr, nullptr);
  twoprograms::Mark(QStringLiteral("pasted"));
  ASSERT_EQ(Diagrams().Count(), 3);
  MakeIntersectionLinks();
  std::vector<QByteArray> after = groupsInChild();
  after.resize(before.size());
  EXPECT_TRUE(after == before) << "the paste changed the arteries that were there";
  int p = 0;
  for (IntersectionLink* n = Diagrams().At(2)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    ++p;
    for (int k = 0; k < kLinkTensionCount; ++k) {
      EXPECT_EQ(n->Link(k).NArtery, 3) << p;
      EXPECT_EQ(n->Link(k).NIntersect, p) << p;
    }
  }
  EXPECT_EQ(p, 4);
  EXPECT_TRUE(ringtest::RingsAreSound());
}

TEST(ClipboardAcrossPrograms, IntersectionCopiedInOneProgramIsPastedInAnother) {
  twoprograms::CopyInOneProgramPasteInAnother("ClipboardChild", "CopyingProgram", "PastingProgram");
}

TEST(ClipboardAcrossPrograms, DiagramCopiedInOneProgramIsPastedInAnother) {
  twoprograms::CopyInOneProgramPasteInAnother("ClipboardChild", "CopyingDiagramProgram", "PastingDiagramProgram");
}
