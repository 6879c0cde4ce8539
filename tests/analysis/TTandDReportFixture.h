#pragma once
// A three-node artery (Oak, Elm, Ash; eastbound right) with trip logs whose
// runs are made up by the test: the runs of the travel time and delay
// report without the trip-log analysis. Shared by the report's tests.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "analysis/ReportExpression.h"
#include "analysis/TTandDReport.h"
#include "analysis/TripLogAccumulator.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "tests/tools/SampleNetwork.h"
#include "triplog/TripLogTexts.h"

// Travel times per trip-log type of the fake runs: the link into each node
// takes 60 s (Neither), 70 s (Before) or 90 s (After); every link measures
// 1000 ft.
inline double reportTestTravelTime(TTripLogType type) { return type == TLBefore ? 70 : type == TLAfter ? 90 : 60; }

inline std::vector<IntersectionLink*> reportTestNodes(TDiagramRoute& d, int direction) {
  std::vector<IntersectionLink*> nodes;
  for (IntersectionLink* n = d.FirstAnalysisIntersect[direction]; n; n = n->NextIntersect[direction]) {
    nodes.push_back(n);
    if (n == d.FirstAnalysisIntersect[1 - direction]) break;
  }
  return nodes;
}

// Stands in for the trip-log analysis: one run per direction driven (the
// trip log's notes say which: "R", "L" or both), along the analysed section.
inline void reportTestRuns(TTripLog& log, TDiagramRoute& d, std::array<QStringList, 2>& lines,
                           std::array<QStringList, 2>& cumulative) {
  for (int dir = 0; dir < 2; ++dir) {
    if (!log.Notes.contains(dir == 0 ? 'R' : 'L')) continue;
    const std::vector<IntersectionLink*> nodes = reportTestNodes(d, dir);
    std::vector<TTripLogLinkQuantities> links;
    for (size_t i = 1; i < nodes.size(); ++i) {
      TTripLogLinkQuantities l;
      l.Node = NodeAccumulator(nodes[i]);
      l.Accumulate = true;
      l.Direction = DirectionIndex(dir);
      l.TripLogType = TTripLogType(log.Header.TripLogType);
      l.Verified = log.IsSourceVerified();
      l.LocalRunStartingTime = log.Header.StartTime;
      l.Values[3] = reportTestTravelTime(l.TripLogType);
      l.Values[5] = 1000;
      l.Values[7] = 1000;
      links.push_back(l);
    }
    AccrueTripLogRun(links);
    lines[size_t(dir)]
        << QStringLiteral("<a href=\"#TripLog%1\">%2</a>, ").arg(dir).arg(XmlEscaped(log.GetDisplayName()))
        << QStringLiteral("<br /><table class=\"Before\"><tbody>")
        << QStringLiteral("\t<tr><td>to somewhere</td></tr>");
    cumulative[size_t(dir)] << QStringLiteral("<table class=\"Before\"><tbody><tr><td>total</td></tr>");
  }
}

class TTandDReportTest : public ::testing::Test {
 protected:
  struct TestRuns : IReportTravelTimeRoutine {
    void ReportTravelTimeForDiagram(TTripLog& log, TDiagramRoute& d, std::array<QStringList, 2>& lines,
                                    std::array<QStringList, 2>& cumulative) override {
      reportTestRuns(log, d, lines, cumulative);
    }
  } testRuns;
  void SetUp() override {
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"AM", 100.0f}});
    diagram = samplenet::AddDiagram(QStringLiteral("Main & 1st"), East);
    samplenet::AddIntersection(diagram, QStringLiteral("Oak"), 1, 0, 30, 30);
    samplenet::AddIntersection(diagram, QStringLiteral("Elm"), 2, 1000, 30, 30);
    samplenet::AddIntersection(diagram, QStringLiteral("Ash"), 3, 1000, 30, 30);
    diagram->ResetAnalysisRange();
    SetReportTravelTimeRoutine(&testRuns);
    options = DefaultTTandDReportOptions();
  }
  void TearDown() override {
    SetReportTravelTimeRoutine(nullptr);
    ReportExpressions().Clear();
    logs.clear();
    samplenet::ClearDocument();
  }
  TTripLog* addLog(TTripLogType type, const char* directions, TTripLogSourceIndex source = TLRecorded) {
    auto log = std::make_unique<TTripLog>();
    log->Header.Name.set(QStringLiteral("Trip %1").arg(logs.size() + 1));
    log->Header.TripLogType = type;
    log->Header.TripLogSource = source;
    log->DigitalSignatureStatus = DSValid;
    log->Header.StartTime = EncodeDateTime(2026, 6, 15, 12, 0, 0, 0) + double(logs.size()) / 24;
    log->Notes = QByteArray(directions);
    log->UseForCalculation = true;
    diagram->VisibleTripLogs.push_back(log.get());
    logs.push_back(std::move(log));
    return logs.back().get();
  }
  std::vector<TTripLog*> chosen() const {
    std::vector<TTripLog*> v;
    for (const auto& l : logs) v.push_back(l.get());
    return v;
  }
  TTandDReportResult build() {
    return BuildTTandDReport(*diagram, chosen(), options, EncodeDateTime(2026, 7, 1, 9, 0, 0, 0));
  }
  static int count(const QString& text, const QString& what) { return int(text.count(what)); }

  TDiagramRoute* diagram = nullptr;
  TTandDReportOptions options;
  std::vector<std::unique_ptr<TTripLog>> logs;
};
