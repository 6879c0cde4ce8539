#include "brisklet/TransferDgm.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <set>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "documents/Backup.h"
#include "documents/DiagramFile.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/MovementSequences.h"
#include "model/NetworkEditing.h"
#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"

const char* const kTransferItemTexts[kTransferItemCount] = {
    " Timing & Phasing Parameters that are the same for all Timing Plans",
    "Yellow and All Red Clearance Times",
    "Walk Times",
    "Flashing Don't Walk Times",
    "Minimum Splits",
    "Startup Lost Times and Green Extension Times",
    "Phase Numbers associated with each movement",
    "Permitted Left-Turn indicators",
    "Right-Turn on Red after Stop indicators",
    " Geometric Parameters",
    "Intersection Names",
    "Distances between intersections",
    "Number of Lanes",
    "Parking Lane indicators",
    "Average Lane Widths",
    "Percent Grade",
    "Central Business District indicators",
    "Positions of intersections in Network View",
    "Geographic Coordinates of intersections (typically from GPS measurements)",
    " Traffic Characteristics",
    "Design Speeds",
    "Ideal Saturation Flows",
};

namespace {

bool isHeader(const QString& text) { return text.startsWith(QLatin1Char(' ')); }

// Compass headings clockwise from North; -1 for a relative orientation.
int clockwiseIndex(ArtOrientationIndex o) {
  switch (o) {
    case North:
      return 0;
    case East:
      return 1;
    case South:
      return 2;
    case West:
      return 3;
    default:
      return -1;
  }
}

ArtOrientationIndex fromClockwise(int k) {
  static constexpr ArtOrientationIndex kHeadings[4] = {North, East, South, West};
  return kHeadings[((k % 4) + 4) % 4];
}

// Quarter turns clockwise from the right-bound heading to the approach's.
int approachTurn(DirectionIndex d) {
  switch (d) {
    case DIRight:
      return 0;
    case DILeft:
      return 2;
    case DIInto:
      return 3;  // counter-clockwise
    case DIOutof:
      return 1;
  }
  return 0;
}

QString headingName(ArtOrientationIndex o) { return QString::fromLatin1(ArtOrientationNames[o]); }

void showError(const QString& text) { MessageDlg(text, mtError, btn(mbOK), 0); }

}  // namespace

TTransferGroupOffsets FindTransferGroupOffsets(const QStringList& Items) {
  TTransferGroupOffsets o;
  o.Timing = 0;
  o.Geometric = 1;
  while (o.Geometric < Items.size() && !isHeader(Items[o.Geometric])) ++o.Geometric;
  o.Traffic = o.Geometric + 1;
  while (o.Traffic < Items.size() && !isHeader(Items[o.Traffic])) ++o.Traffic;
  return o;
}

TTransferChoice::TTransferChoice() : Checked(size_t(kTransferItemCount), false) {
  QStringList items;
  for (const char* t : kTransferItemTexts) items << QString::fromLatin1(t);
  Offsets = FindTransferGroupOffsets(items);
}

namespace {
int groupOffset(const TTransferGroupOffsets& o, TTransferGroup g) {
  switch (g) {
    case TTransferGroup::Timing:
      return o.Timing;
    case TTransferGroup::Geometric:
      return o.Geometric;
    case TTransferGroup::Traffic:
      return o.Traffic;
  }
  return 0;
}
}  // namespace

bool TTransferChoice::IsPositionChecked(int Position) const {
  return Position >= 0 && Position < int(Checked.size()) && Checked[size_t(Position)];
}

bool TTransferChoice::IsChecked(TTransferGroup Group, int Number) const {
  return IsPositionChecked(groupOffset(Offsets, Group) + Number);
}

void TTransferChoice::Check(TTransferGroup Group, int Number, bool On) {
  const int p = groupOffset(Offsets, Group) + Number;
  if (p >= 0 && p < int(Checked.size())) Checked[size_t(p)] = On;
}

bool TTransferChoice::AnyTimingItem() const {
  for (int p = Offsets.Timing + 1; p < Offsets.Geometric; ++p)
    if (IsPositionChecked(p)) return true;
  return false;
}

// ---------------------------------------------------------------------------

ArtOrientationIndex CompassOrientationAt(const ArterialRecord& Art, const TIntersectStaticRecord& Static) {
  const ArtOrientationIndex artery = Art.ArterialWide.OrientationOfRight;
  const ArtOrientationIndex local = GetOrientationOfRightAt(Art, Static);
  if (clockwiseIndex(local) >= 0) return local;
  const int a = clockwiseIndex(artery);
  if (a < 0) return OrRight;
  switch (local) {
    case OrLeft:
      return fromClockwise(a + 2);
    case OrInto:
      return fromClockwise(a + 3);
    case OrOutOf:
      return fromClockwise(a + 1);
    default:
      return artery;
  }
}

ArtOrientationIndex OppositeOrientation(ArtOrientationIndex Orientation) {
  const int k = clockwiseIndex(Orientation);
  return k < 0 ? Orientation : fromClockwise(k + 2);
}

DirectionIndex SameHeadingApproach(DirectionIndex Approach, ArtOrientationIndex From, ArtOrientationIndex To) {
  const int from = clockwiseIndex(From), to = clockwiseIndex(To);
  if (from < 0 || to < 0) return Approach;
  const int heading = from + approachTurn(Approach);
  for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof})
    if ((to + approachTurn(d)) % 4 == heading % 4) return d;
  return Approach;
}

DirectionIndex PedestrianApproach(DirectionIndex Approach) {
  return Approach == DIRight || Approach == DILeft ? DIRight : DIInto;
}

bool MovementIsUsed(const TDgmNetworkView& View, int Diagram, int Intersection, DirectionIndex Approach,
                    MovementIndex Movement) {
  const TDgmDiagramView& d = View.Diagrams[size_t(Diagram)];
  const TIntersectionParameters& p = *d.Intersections[size_t(Intersection)];
  bool served = false;
  for (const TIntersectTimingPlanRecord& plan : p.TimingPlan)
    if (GetMovementDesignation(*d.Art, p.Static, plan, Approach, Through) != kMovementNotServed) served = true;
  if (!served) return false;
  for (const TIntersectTimingPlanRecord& plan : p.TimingPlan) {
    const TApproachTimingPlanRecord& a = plan.ApproachData[Approach];
    switch (Movement) {
      case Through:
        if (a.MovementData[Through].Split != 0) return true;
        break;
      case LeftTurn:
        if (a.ApproachWide.LeftPhaseSeq != None) return true;
        break;
      case LagLeftTurn:
        if (a.ApproachWide.LeftPhaseSeq == LeadPlusLag) return true;
        break;
      case Pedestrian:
        if (a.ApproachWide.PedPhaseSeq != None && (Approach == DIRight || Approach == DIInto)) return true;
        break;
    }
  }
  return false;
}

bool CanTransferParameters(const TDgmNetworkView& View, const QString& FileName, bool CheckPhaseNumbers) {
  for (int d = 0; d < int(View.Diagrams.size()); ++d) {
    const TDgmDiagramView& dv = View.Diagrams[size_t(d)];
    if (clockwiseIndex(dv.Art->ArterialWide.OrientationOfRight) < 0) {
      showError(QStringLiteral("Cannot transfer parameters.  The diagram \r\n   \"%1\"\r\nin the file\r\n   "
                               "\"%2\"\r\nneeds a \"Forward\" Direction (N,S,E, or W).")
                    .arg(dv.Title, FileName));
      return false;
    }
    for (int i = 0; i < int(dv.Intersections.size()); ++i) {
      const TIntersectionParameters& p = *dv.Intersections[size_t(i)];
      const QString name = p.Static.IntersectionWide.NameOfInt.get();
      if (p.Static.IntersectionWide.IDNumber <= 0) {
        showError(QStringLiteral("Cannot transfer parameters.  The intersection \r\n   \"%1\"\r\nin the diagram "
                                 "\r\n   \"%2\"\r\nin the file\r\n   \"%3\"\r\nneeds a nonzero ID Number.")
                      .arg(name, dv.Title, FileName));
        return false;
      }
      if (!CheckPhaseNumbers) continue;
      for (DirectionIndex a : {DIRight, DILeft, DIInto, DIOutof})
        for (MovementIndex m : {Through, LeftTurn, LagLeftTurn, Pedestrian}) {
          if (!MovementIsUsed(View, d, i, a, m) || p.Static.ApproachData[a].MovementData[m].PhaseNumber != 0) continue;
          showError(QStringLiteral("Cannot transfer parameters.  The %1 of the intersection \r\n   \"%2\"\r\nin the "
                                   "diagram \r\n   \"%3\"\r\nin the file\r\n   \"%4\"\r\nneeds a nonzero Phase Number.")
                        .arg(FullMovementName(*dv.Art, p.Static, a, m, false), name, dv.Title, FileName));
          return false;
        }
    }
  }
  return true;
}

TTransferDgmLoadingParser::TTransferDgmLoadingParser() { FileLoadingType = FL_ReplacingAll; }

// ---------------------------------------------------------------------------

// The hourglass while a file is read (when there is a screen to show it).
class TWaitCursor {
 public:
  TWaitCursor() : on_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (on_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
  ~TWaitCursor() { restore(); }
  void restore() {
    if (on_) QGuiApplication::restoreOverrideCursor();
    on_ = false;
  }

 private:
  bool on_;
};

TDgmFile::TDgmFile(const QString& FileName, TRole Role) : FileName(FileName), role_(Role) {
  if (role_ == TRole::Source) parser_ = std::make_unique<TTransferDgmLoadingParser>();
}

TDgmFile::~TDgmFile() = default;

bool TDgmFile::VerifyFileType(const QByteArray& Head) {
  const QByteArray magic(kDiagramFileMagic);
  const bool ok = Head.size() >= kDiagramFileHeaderSize && uint8_t(Head[0]) == kDiagramFileFirstByte &&
                  uint8_t(Head[1]) == magic.size() && Head.mid(2, magic.size()) == magic;
  if (!ok) {
    showError(QStringLiteral("Cannot read file.  The file\r\n   \"%1\"\r\nis not a valid Corvanta 11.0 file.\r\n"
                             "This utility can read files only for version 8.0 and above.\r\n"
                             "To convert your file, open it with Corvanta 11.0 then resave it.")
                  .arg(FileName));
    return false;
  }
  VersionNum = magic.mid(7).toInt();
  return true;
}

void TDgmFile::buildView() {
  view_ = TDgmNetworkView();
  if (parser_) {
    view_.NetworkTimingPlan = &parser_->MyNetworkTimingPlanParameters;
    for (TDiagramArterial& d : parser_->Diagrams) {
      TDgmDiagramView v;
      v.Title = d.DiagramTitle;
      v.Art = &d.ArterialParameters;
      for (auto& p : d.Intersection) v.Intersections.push_back(p.get());
      view_.Diagrams.push_back(std::move(v));
    }
    return;
  }
  view_.NetworkTimingPlan = &DocumentContext::instance().NetworkTimingPlan;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    TDgmDiagramView v;
    v.Title = route->GetCaption();
    v.Art = &route->ArterialParameters;
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      v.Intersections.push_back(n->IntersectionParameters.get());
    view_.Diagrams.push_back(std::move(v));
  }
}

bool TDgmFile::Read(const TTransferChoice& Choice) {
  QByteArray bytes;
  {
    TWaitCursor wait;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
      wait.restore();
      showError(QStringLiteral("Cannot open the file\r\n   \"%1\"\r\n%2").arg(FileName, file.errorString()));
      return false;
    }
    bytes = file.readAll();
  }
  if (!VerifyFileType(bytes.left(kDiagramFileHeaderSize))) return false;
  bool read = false;
  {
    TWaitCursor wait;
    if (parser_) {
      read = ReadDiagramFileBytes(bytes, *parser_, FileName);
    } else {
      // The document is replaced by the target, as File Open would.
      ClearOnlyDiagram();
      TDiagramLoadingParser parser;
      read = ReadDiagramFileBytes(bytes, parser, FileName);
    }
  }
  if (!read) {
    showError(GetGlobalPlainErrorMsg());
    return false;
  }
  buildView();
  return CanTransferParameters(view_, FileName, Choice.AnyTimingItem());
}

int TDgmFile::GetIntersectionWithID(int Diagram, int ID) const {
  if (Diagram < 0 || Diagram >= int(view_.Diagrams.size())) return -1;
  const auto& list = view_.Diagrams[size_t(Diagram)].Intersections;
  for (int i = 0; i < int(list.size()); ++i)
    if (list[size_t(i)]->Static.IntersectionWide.IDNumber == ID) return i;
  return -1;
}

QStringList ReportUnmatchedIntersections(std::vector<TUnmatchedIntersection>& List, const TDgmNetworkView& View,
                                         const QString& Label) {
  if (List.empty()) return {};
  auto idOf = [&](const TUnmatchedIntersection& u) {
    return View.Diagrams[size_t(u.Diagram)].Intersections[size_t(u.Intersection)]->Static.IntersectionWide.IDNumber;
  };
  std::stable_sort(List.begin(), List.end(), [&](const auto& a, const auto& b) { return idOf(a) < idOf(b); });
  List.erase(std::unique(List.begin(), List.end(), [&](const auto& a, const auto& b) { return idOf(a) == idOf(b); }),
             List.end());
  std::sort(List.begin(), List.end(), [](const auto& a, const auto& b) {
    return a.Diagram != b.Diagram ? a.Diagram < b.Diagram : a.Intersection < b.Intersection;
  });
  QStringList lines;
  lines << QStringLiteral("%1 unmatched \"%2\" intersections:").arg(List.size()).arg(Label);
  for (const TUnmatchedIntersection& u : List)
    lines << View.Diagrams[size_t(u.Diagram)].Intersections[size_t(u.Intersection)]->NameOfIntAndID();
  return lines;
}

bool TDgmFile::TransferParametersTo(TDgmFile& Target, const TTransferChoice& Choice, IUnmatchedReport* Show) {
  using G = TTransferGroup;
  auto on = [&](G g, int n) { return Choice.IsChecked(g, n); };
  TTransferTotals& totals = Target.Totals;
  totals = TTransferTotals();
  std::vector<TUnmatchedIntersection> sourceUnmatched, targetUnmatched;
  std::set<int> seen;
  const TDgmNetworkView& src = view_;
  TDgmNetworkView& tgt = Target.view_;

  for (int sd = 0; sd < int(src.Diagrams.size()); ++sd) {
    const TDgmDiagramView& sdv = src.Diagrams[size_t(sd)];
    bool diagramCounted = false;
    for (int si = 0; si < int(sdv.Intersections.size()); ++si) {
      const TIntersectionParameters& S = *sdv.Intersections[size_t(si)];
      const int id = S.Static.IntersectionWide.IDNumber;
      // An intersection of two crossing source arteries copies twice; it is
      // counted once.
      bool repeated = !seen.insert(id).second;
      const ArtOrientationIndex H = CompassOrientationAt(*sdv.Art, S.Static);
      const TIntersectionParameters* Sp = si > 0 ? sdv.Intersections[size_t(si - 1)] : nullptr;
      const TIntersectionParameters* Sn =
          si + 1 < int(sdv.Intersections.size()) ? sdv.Intersections[size_t(si + 1)] : nullptr;
      bool matched = false;
      for (int td = 0; td < int(tgt.Diagrams.size()); ++td) {
        const int ti = Target.GetIntersectionWithID(td, id);
        if (ti < 0) continue;
        matched = true;
        TDgmDiagramView& tdv = tgt.Diagrams[size_t(td)];
        TIntersectionParameters& T = *tdv.Intersections[size_t(ti)];
        const ArtOrientationIndex G = CompassOrientationAt(*tdv.Art, T.Static);
        if (!diagramCounted) {
          diagramCounted = true;
          ++totals.Diagrams;
        }
        const TIntersectionParameters* Tp = ti > 0 ? tdv.Intersections[size_t(ti - 1)] : nullptr;
        auto sameID = [](const TIntersectionParameters* a, const TIntersectionParameters* b) {
          return a && b && a->Static.IntersectionWide.IDNumber == b->Static.IntersectionWide.IDNumber;
        };
        for (DirectionIndex a : {DIRight, DILeft, DIInto, DIOutof}) {
          const DirectionIndex J = SameHeadingApproach(a, H, G);
          const bool parallel = G == H || G == OppositeOrientation(H);
          auto& sw = S.Static.IntersectionWide;
          auto& tw = T.Static.IntersectionWide;
          if (a == DIRight && (J == DIRight || J == DILeft)) {
            if (on(G::Geometric, 1)) {
              tw.NameOfInt = sw.NameOfInt;
              ++totals.Parameters;
            }
            const bool inconsistent = sameID(Tp, Sp) ? G != H : sameID(Tp, Sn) && G != OppositeOrientation(H);
            if (inconsistent) {
              showError(QStringLiteral("Parameters not transfered.  The diagrams \r\n   \"%1\" (%2-bound)\r\nin the "
                                       "file\r\n   \"%3\"\r\nand\r\n   \"%4\" (%5-bound)\r\nin the file\r\n   "
                                       "\"%6\"\r\nappear to have inconsistent \"Forward\" Directions.")
                            .arg(sdv.Title, headingName(H), FileName, tdv.Title, headingName(G), Target.FileName));
              return false;
            }
            if (on(G::Geometric, 2)) {
              if (sameID(Tp, Sp)) {
                tw.Distance = sw.Distance;
                ++totals.Parameters;
              } else if (sameID(Tp, Sn)) {  // the arteries run opposite ways
                tw.Distance = Sn->Static.IntersectionWide.Distance;
                ++totals.Parameters;
              }
            }
            if (on(G::Geometric, 8)) {
              tw.XNtwrk = sw.XNtwrk;
              tw.YNtwrk = sw.YNtwrk;
              tw.LinkShape[0] = sw.LinkShape[0];
              tw.LinkShape[1] = sw.LinkShape[1];
              if (!repeated) totals.Parameters += 2;
            }
            if (on(G::Geometric, 9)) {
              T.GPSPosition = S.GPSPosition;
              if (!repeated) totals.Parameters += int(S.GPSPosition.size());
            }
          }

          // Movements.
          for (MovementIndex m : {Through, LeftTurn, LagLeftTurn, Pedestrian}) {
            const DirectionIndex L = m == Pedestrian ? PedestrianApproach(J) : J;
            const DirectionIndex M = m == Pedestrian ? PedestrianApproach(a) : a;
            const bool used = !repeated && MovementIsUsed(tgt, td, ti, L, m);
            const TMovementStaticRecord& sm = S.Static.ApproachData[M].MovementData[m];
            TMovementStaticRecord& tm = T.Static.ApproachData[L].MovementData[m];
            if (on(G::Timing, 1)) {
              tm.YellowTime = sm.YellowTime;
              tm.AllRedTime = sm.AllRedTime;
              if (used) totals.Parameters += 2;
            }
            if (on(G::Timing, 2)) {
              tm.WalkTime = sm.WalkTime;
              if (used) ++totals.Parameters;
            }
            if (on(G::Timing, 3)) {
              tm.FlashingDontWalkTime = sm.FlashingDontWalkTime;
              if (used) ++totals.Parameters;
            }
            if (on(G::Timing, 4)) {
              tm.MinimumSplit = sm.MinimumSplit;
              tm.MinimumGreen = sm.MinimumGreen;  // the minimum green kept with that split
              if (used) ++totals.Parameters;
            }
            if (on(G::Timing, 5)) {
              tm.StartUpLostTime = sm.StartUpLostTime;
              tm.GreenExtensionTime = sm.GreenExtensionTime;
              if (used) totals.Parameters += 2;
              // The band ends move with the lost times: their unlocked
              // offsets and widths are computed anew.
              if (L == DIRight || L == DILeft)
                for (size_t p = 0; p < T.TimingPlan.size(); ++p) {
                  const float cycle =
                      p < tgt.NetworkTimingPlan->size() ? (*tgt.NetworkTimingPlan)[p].CycleLength : 0.0f;
                  ResetNewBandOff(*tdv.Art, T.Static, T.TimingPlan[p], kAllSpeedCategories, L, cycle);
                  ResetNewBandWidth(*tdv.Art, T.Static, T.TimingPlan[p], kAllSpeedCategories, L, cycle);
                }
            }
            if (on(G::Timing, 6)) {
              // With the phases the movement runs next in sequence.
              tm.PhaseNumber = sm.PhaseNumber;
              std::memcpy(tm.SequencePhaseNumber, sm.SequencePhaseNumber, sizeof tm.SequencePhaseNumber);
              std::memcpy(static_cast<void*>(tm.SequencePhase), sm.SequencePhase, sizeof tm.SequencePhase);
              // And the actuated settings those phases keep.
              std::memcpy(static_cast<void*>(tm.ActuatedPhase), sm.ActuatedPhase, sizeof tm.ActuatedPhase);
              if (used) ++totals.Parameters;
            }
          }

          // The approach.
          const bool approachUsed = MovementIsUsed(tgt, td, ti, J, Through);
          if (on(G::Traffic, 1) && parallel && !S.TimingPlan.empty())
            for (size_t p = 0; p < T.TimingPlan.size(); ++p) {
              const size_t sp = std::min(p, S.TimingPlan.size() - 1);
              std::memcpy(T.TimingPlan[p].ApproachData[J].ApproachWide.BandSpeed,
                          S.TimingPlan[sp].ApproachData[a].ApproachWide.BandSpeed,
                          sizeof S.TimingPlan[sp].ApproachData[a].ApproachWide.BandSpeed);
              if (approachUsed) ++totals.Parameters;
            }
          const bool counted = approachUsed && !repeated;
          if (on(G::Timing, 7)) {
            T.Static.ApproachData[J].ApproachWide.PermittedLeftTurn =
                S.Static.ApproachData[a].ApproachWide.PermittedLeftTurn;
            if (counted) ++totals.Parameters;
          }
          if (on(G::Timing, 8)) {
            T.Static.ApproachData[J].ApproachWide.RightTurnOnRed = S.Static.ApproachData[a].ApproachWide.RightTurnOnRed;
            if (counted) ++totals.Parameters;
          }

          // Lane groups.
          for (LaneGroupIndex g : {Thru, LftTrn, RghtTrn}) {
            const TLaneGroupStaticRecord& sl = S.Static.ApproachData[a].LaneGroupData[g];
            TLaneGroupStaticRecord& tl = T.Static.ApproachData[J].LaneGroupData[g];
            if (on(G::Geometric, 3)) {
              tl.NumOfLanes = sl.NumOfLanes;
              tl.Shared = sl.Shared;
              totals.Parameters += 2;
            }
            const bool laneUsed = tl.NumOfLanes > 0 || tl.Shared != 0;
            auto copy = [&](bool chosen, auto apply) {
              if (!chosen) return;
              apply();
              if (laneUsed) ++totals.Parameters;
            };
            copy(on(G::Geometric, 4), [&] { tl.ParkingLane = sl.ParkingLane; });
            copy(on(G::Geometric, 5), [&] { tl.AverageWidth = sl.AverageWidth; });
            copy(on(G::Geometric, 6), [&] { tl.Grade = sl.Grade; });
            copy(on(G::Geometric, 7), [&] { tl.CentralBusinessDistrict = sl.CentralBusinessDistrict; });
            copy(on(G::Traffic, 2), [&] { tl.IdealSaturationFlow = sl.IdealSaturationFlow; });
          }
        }
        if (!repeated) ++totals.Intersections;
        repeated = true;
      }
      if (!matched) sourceUnmatched.push_back({sd, si});
    }
  }

  std::set<int> sourceIDs;
  for (const TDgmDiagramView& d : src.Diagrams)
    for (const TIntersectionParameters* p : d.Intersections) sourceIDs.insert(p->Static.IntersectionWide.IDNumber);
  for (int td = 0; td < int(tgt.Diagrams.size()); ++td)
    for (int ti = 0; ti < int(tgt.Diagrams[size_t(td)].Intersections.size()); ++ti)
      if (!sourceIDs.count(tgt.Diagrams[size_t(td)].Intersections[size_t(ti)]->Static.IntersectionWide.IDNumber))
        targetUnmatched.push_back({td, ti});

  if (!sourceUnmatched.empty() || !targetUnmatched.empty()) {
    QStringList lines = ReportUnmatchedIntersections(sourceUnmatched, src, QStringLiteral("Source"));
    if (!lines.isEmpty()) lines << QString();
    lines << ReportUnmatchedIntersections(targetUnmatched, tgt, QStringLiteral("Target"));
    const QString label = QStringLiteral("There are unmatched intersections.");
    if (Show)
      Show->ShowUnmatched(label, lines);
    else
      MessageDlg(label + QStringLiteral("\r\n") + lines.join(QStringLiteral("\r\n")), mtWarning, btn(mbOK), 0);
  }
  return true;
}

bool TDgmFile::Save() {
  QString backup;
  if (!MakeBackupFile(FileName, backup, false, 16, TFileLoadingParser::GetMinimumFileLength())) return false;
  QByteArray bytes;
  TDiagramLoadingParser parser;
  if (!WriteDiagramFileBytes(parser, bytes)) {
    showError(GetGlobalPlainErrorMsg());
    return false;
  }
  // Written beside the file and put in its place only when complete: a
  // failed write leaves the file as it was.
  QString why;
  if (!WriteFileAtomically(FileName, bytes, &why)) {
    showError(QStringLiteral("Cannot write the file\r\n   \"%1\"\r\n%2").arg(FileName, why));
    return false;
  }
  QString text = QStringLiteral(
                     "A total of %1 parameters were successfully copied from a total of %2 intersections in %3 "
                     "diagrams to the file\r\n   \"%4\"")
                     .arg(Totals.Parameters)
                     .arg(Totals.Intersections)
                     .arg(Totals.Diagrams)
                     .arg(FileName);
  if (!backup.isEmpty())
    text += QStringLiteral("\r\nA backup of the original is saved in the file\r\n   \"%1\"").arg(backup);
  MessageDlg(text, mtInformation, btn(mbOK), 0);
  return true;
}

bool RunTransfer(const QString& FromFile, const QString& ToFile, const TTransferChoice& Choice,
                 IUnmatchedReport* Show) {
  TDgmFile source(FromFile, TDgmFile::TRole::Source);
  TDgmFile target(ToFile, TDgmFile::TRole::Target);
  return source.Read(Choice) && target.Read(Choice) && source.TransferParametersTo(target, Choice, Show) &&
         target.Save();
}

// ---------------------------------------------------------------------------

QString LoadBriskletSettings(PreferenceRecords& Prefs, SettingsStore* Store) {
  TRegistry reg(Store);
  if (!reg.OpenKeyReadOnly(kProgramKey)) return QString();
  auto read = [&reg](const char* name, auto& rec) {
    SafeReadBinaryData(reg, QString::fromLatin1(name), int(sizeof(rec)), &rec);
  };
  read(kUnitsOfMeasureValue, Prefs.UnitsOfMeasure);
  read(kDefaultsValue, Prefs.DefaultParams);
  read(kLayoutValue, Prefs.LayoutParams);
  read(kColorsValue, Prefs.DiagramColors);
  read(kDesktopValue, Prefs.DesktopParams);
  reg.CloseKey();
  if (!reg.OpenKeyReadOnly(kProgramKey + QStringLiteral("\\MRU Items"))) return QString();
  const QString recent = reg.ReadString(QStringLiteral("F0"));
  reg.CloseKey();
  return recent;
}
