// Combined UTDF files of the shapes other traffic tools write for real
// corridors, opened as File Open opens them and saved as a combined file,
// twice: the second export gives the first export's text, and the first
// export keeps every signal's cycle, splits, phase starts, lanes, volumes and
// speeds of the input, or the user was told by name why not.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/StreamRecords.h"
#include "documents/FileDispatch.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfToolRun.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfExchange.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

namespace {

// ---------------------------------------------------------------------------
// The generated network

enum Dir { NB, SB, EB, WB };
// The values index Approach::group and kGroupNames, so the through comes first here. The file's
// columns run left, through, right instead, and writeCombined maps between the two with its own
// columnOrder.
enum Group { T, L, R };
// In the order of Dir, which also indexes Node::leg; differences builds column labels such as EBT
// from this table and the next.
const char* const kDirNames[] = {"NB", "SB", "EB", "WB"};
const char* const kGroupNames[] = {"T", "L", "R"};

// Zero means absent in every field. A group with volume but no lanes still counts as a movement:
// it is a right turn driving from the through lane, and it keeps phase 0 because its through
// serves it.
struct LaneGroup {
  int lanes = 0;
  int volume = 0;
  int phase = 0;
  int permPhase = 0;
};

// Stored at the node the traffic enters and indexed by its direction of travel, so leg[EB] holds
// the vehicles arriving from the west.
struct Approach {
  int up = 0;  // upstream node; 0: no approach
  QString name;
  double distance = 0;
  double speed = 0;
  LaneGroup group[3];
  bool rtor = false;
};

// Filled by brace lists in this order: number, barrier, ring, position, split, minimum green.
// Barrier, ring and position count from 1 and become the three digits of BRP, so {5, 1, 2, 1, ...}
// is written as 121. The split covers green, yellow and all-red together.
struct Phase {
  int number = 0;
  int barrier = 1, ring = 1, position = 1;
  double split = 0;
  double minGreen = 0;
};

// Geometry comes from Network::add, the legs from Network::link, and the timings from timeSignal
// or from a shape that sets them by hand. For a node run by another, writeCombined writes neither
// a timing plan nor phases, whatever this struct still holds.
struct Node {
  int id = 0;
  double x = 0, y = 0;
  bool signal = false;
  Approach leg[4];
  // Timings of a node that runs its own controller.
  double cycle = 0, offset = 0;
  int controlType = 3;
  // Two phase numbers packed as hundreds and remainder: 206 names phases 2 and 6. systemStarts
  // unpacks it the same way.
  int referencePhase = 206;
  int controller = 0;          // another node's controller runs this one
  // Left empty for an ordinary signal, which writeCombined then lists as running itself alone.
  std::vector<int> runs;       // nodes this controller runs, itself first
  std::vector<Phase> phases;
  double yellow = 3.5, allRed = 1.0;
};

// A std::map holds the nodes, so references returned by add or nodes.at stay good while more nodes
// are added; the order vector alone decides the sequence of rows in the file.
struct Network {
  const char* shape;
  std::map<int, Node> nodes;
  std::vector<int> order;  // as the tool lists its nodes

  // Call once for each id: a second call would reuse the node but enter the id in the order twice,
  // and each of its rows would then be written twice.
  Node& add(int id, double x, double y, bool signal) {
    Node& n = nodes[id];
    n.id = id, n.x = x, n.y = y, n.signal = signal;
    order.push_back(id);
    return n;
  }
  // A street segment from a to b, driven both ways unless oneWay.
  void link(int a, int b, const QString& name, double speed, bool oneWay = false) {
    // Both ends must have been added before, since at() throws for an unknown id.
    Node& na = nodes.at(a);
    Node& nb = nodes.at(b);
    const double dx = nb.x - na.x, dy = nb.y - na.y;
    const double distance = std::hypot(dx, dy);
    // The longer of the two offsets decides the compass axis, and a tie counts as east-west. y
    // grows northward: from (2600, 0) to (2600, 1100) dx is 0 and dy 1100, so the far end gets an
    // NB approach and the near end an SB one.
    const bool eastWest = std::fabs(dx) >= std::fabs(dy);
    // The approach into b travels from a to b.
    const Dir into = eastWest ? (dx > 0 ? EB : WB) : (dy > 0 ? NB : SB);
    const Dir back = eastWest ? (dx > 0 ? WB : EB) : (dy > 0 ? SB : NB);
    // Linking into a leg that is already filled replaces its name, distance, speed and upstream
    // node but leaves its lane groups, so a shape that reroutes a leg clears it first.
    Approach& ab = nb.leg[into];
    ab.up = a, ab.name = name, ab.distance = distance, ab.speed = speed;
    // A one-way street leaves no approach at its start, and that leg keeps up at 0, which blanks
    // its cells in the file.
    if (!oneWay) {
      Approach& ba = na.leg[back];
      ba.up = b, ba.name = name, ba.distance = distance, ba.speed = speed;
    }
  }
};

// Phase starts in the cycle of the controller's own timing: barriers one
// after the other, phases of a ring in their positions.
std::map<int, double> localStarts(const Node& n) {
  // With a 100 s cycle, 60 s for the artery and 14 s leading lefts, phases 1 and 5 start at 0 and
  // 2 and 6 at 14. The second barrier begins at 60, where 3 and 7 start, and 4 and 8 follow at
  // 73.5 after a 13.5 s left.
  std::map<int, double> start;
  double barrierStart = 0;
  for (int b = 1; b <= 2; ++b) {
    double length = 0;
    for (int r = 1; r <= 2; ++r) {
      std::vector<Phase> ring;
      for (const Phase& p : n.phases)
        if (p.barrier == b && p.ring == r) ring.push_back(p);
      // The phases are stored by number, not by order of running. With lagging lefts phase 1 is
      // stored ahead of phase 2 but has position 2, and unsorted it would wrongly start at 0.
      std::sort(ring.begin(), ring.end(), [](const Phase& x, const Phase& y) { return x.position < y.position; });
      double t = barrierStart;
      for (const Phase& p : ring) start[p.number] = t, t += p.split;
      // The longer ring sets where the next barrier begins. A ring with no phase in this barrier
      // adds nothing, as ring 2 does on cross streets with split phasing.
      length = std::max(length, t - barrierStart);
    }
    barrierStart += length;
  }
  return start;
}

// Brings any time into 0 up to but not including the cycle. fmod keeps the sign, so -6.5 in a 100
// s cycle needs the added cycle to become 93.5. A result within rounding of the full cycle becomes
// 0, so that the start of the cycle is not printed as its end. The cycle must not be zero.
double wrap(double t, double cycle) {
  double r = std::fmod(t, cycle);
  if (r < 0) r += cycle;
  if (r >= cycle - 1e-9) r = 0;
  return r;
}

// Starts in system time: the first green of the reference phases at the offset.
std::map<int, double> systemStarts(const Node& n) {
  // The local times are shifted so that the earlier reference phase falls on the offset. With
  // phase 2 at local 14 and an offset of 7.5, phase 2 starts at 7.5 and phase 1, local 0, at 0 -
  // 14 + 7.5 = -6.5, which wraps to 93.5.
  const std::map<int, double> local = localStarts(n);
  // The large value stands for no reference phase found yet. With lead/lag lefts phase 6 starts at
  // 0 and phase 2 only after the left, so the minimum makes phase 6 carry the offset.
  double ref = 1e9;
  for (int p : {n.referencePhase / 100, n.referencePhase % 100})
    if (p > 0 && local.count(p)) ref = std::min(ref, local.at(p));
  // If the signal has neither reference phase, the offset applies to the start of the local cycle.
  if (ref == 1e9) ref = 0;
  std::map<int, double> out;
  for (const auto& [p, t] : local) out[p] = wrap(t - ref + n.offset, n.cycle);
  return out;
}

// Whole values are written without a decimal and others with one, so 70.5 survives exactly while
// anything finer than a tenth is rounded. The tolerance keeps a whole number that arithmetic left
// slightly off from gaining a decimal.
QString num(double v) {
  if (std::fabs(v - std::round(v)) < 1e-9) return QString::number(qint64(std::llround(v)));
  return QString::number(v, 'f', 1);
}

// The combined file as a corridor tool writes it: lefts before throughs in
// the lane columns, columns no node of ours uses, every record the tool has
// whether we read it or not, network yellow and all-red of its own.
QString writeCombined(const Network& net) {
  // Each element is one line of the file; they are joined only at the end. The network must be
  // complete by now, because missing legs, unused groups and controlled nodes are left blank or
  // skipped according to what the nodes hold.
  QStringList out;
  out << "[Network]" << "Network Settings" << "RECORDNAME,DATA" << "Metric,0" << "yellowTime,3.5"
      << "allRedTime,1.0" << "Walk,7.0" << "DontWalk,11.0" << "HV,0.02" << "PHF,0.92" << "DefWidth,12"
      << "DefFlow,1900" << "vehLength,25" << "" ;
  out << "[Nodes]" << "Node Data"
      << "INTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle Speed";
  for (int id : net.order) {
    const Node& n = net.nodes.at(id);
    out << QStringLiteral("%1,%2,%3,%4,0,,0,,,,").arg(id).arg(n.signal ? 0 : 1).arg(num(n.x)).arg(num(n.y));
  }
  out << "";
  out << "[Links]" << "Link Data" << "RECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW";
  for (int id : net.order) {
    const Node& n = net.nodes.at(id);
    // The callback is run only for legs that exist, so it may divide by a speed or read a name
    // without checking. The four blanks at the end fill the diagonal columns of the header, which
    // no shape uses.
    auto row = [&](const char* record, auto cell) {
      QStringList cells{QString::fromLatin1(record), QString::number(id)};
      for (int d = 0; d < 4; ++d) cells << (n.leg[d].up ? cell(n.leg[d]) : QString());
      cells << "" << "" << "" << "";
      out << cells.join(QLatin1Char(','));
    };
    row("Up ID", [](const Approach& a) { return QString::number(a.up); });
    // The total counts only lanes of their own, so a right turn sharing the through adds nothing
    // here. External nodes give 0, since no shape puts lanes on them.
    row("Lanes", [](const Approach& a) { return QString::number(a.group[T].lanes + a.group[L].lanes + a.group[R].lanes); });
    row("Name", [](const Approach& a) { return a.name; });
    row("Distance", [](const Approach& a) { return num(a.distance); });
    row("Speed", [](const Approach& a) { return num(a.speed); });
    // Feet over miles per hour turned into feet per second: 1320 ft at 35 mph is 1320 / 51.33, or
    // 25.7 s.
    row("Time", [](const Approach& a) { return QString::number(a.distance / (a.speed * 5280.0 / 3600.0), 'f', 1); });
    row("Grade", [](const Approach&) { return QStringLiteral("0"); });
    row("Median", [](const Approach&) { return QStringLiteral("12"); });
    row("Offset", [](const Approach&) { return QStringLiteral("0"); });
    row("TWLTL", [](const Approach&) { return QStringLiteral("0"); });
  }
  out << "";
  // Lane groups: L, T, R per direction, and the tool's pedestrian and hold columns.
  out << "[Lanes]" << "Lane Group Data" << "RECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD";
  // Must follow the left, through, right order of the header just written; taking the enum's own
  // order would put throughs under the left labels.
  const Group columnOrder[] = {L, T, R};
  for (int id : net.order) {
    const Node& n = net.nodes.at(id);
    // External nodes have links but no lane groups, so they get no rows in this section.
    if (!n.signal) continue;
    auto row = [&](const QString& record, auto cell) {
      QStringList cells{record, QString::number(id)};
      for (int d = 0; d < 4; ++d)
        for (Group g : columnOrder) {
          const Approach& a = n.leg[d];
          // Volume alone is enough, so a right turn without a lane is written with 0 lanes and its
          // volume rather than left blank. Otherwise its 70 vehicles would be missing from the
          // input that differences compares with.
          const bool used = a.up && (a.group[g].lanes > 0 || a.group[g].volume > 0);
          cells << (used ? cell(a, g) : QString());
        }
      cells << "" << "";
      out << cells.join(QLatin1Char(','));
    };
    row("Up Node", [](const Approach& a, Group) { return QString::number(a.up); });
    row("Lanes", [](const Approach& a, Group g) { return QString::number(a.group[g].lanes); });
    // A right turn with volume and no lane puts a 2 in the through column; the other written cells
    // are 0. A shared left is not modelled by these shapes.
    row("Shared", [](const Approach& a, Group g) {
      return QString::number(g == T && a.group[R].lanes == 0 && a.group[R].volume > 0 ? 2 : 0);
    });
    row("Width", [](const Approach&, Group) { return QStringLiteral("12"); });
    // Only a turn group with a lane of its own gets a bay of 150; throughs and laneless rights get
    // 0.
    row("Storage", [](const Approach& a, Group g) { return QString::number(g == T || a.group[g].lanes == 0 ? 0 : 150); });
    row("Speed", [](const Approach& a, Group) { return num(a.speed); });
    // Phase2 is written as a record whose cells are all blank, because no group in these shapes
    // has a second phase. A group with phase 0 is blank in Phase1 too.
    for (int k = 1; k <= 2; ++k)
      row(QStringLiteral("Phase%1").arg(k), [k](const Approach& a, Group g) {
        return k == 1 && a.group[g].phase ? QString::number(a.group[g].phase) : QString();
      });
    row("PermPhase1", [](const Approach& a, Group g) {
      return a.group[g].permPhase ? QString::number(a.group[g].permPhase) : QString();
    });
    row("LostTime", [](const Approach&, Group) { return QStringLiteral("4.0"); });
    row("IdealFlow", [](const Approach&, Group) { return QStringLiteral("1900"); });
    // The flag goes in the through column as well as the right's, since on a shared lane the right
    // turn belongs to the through's lane group.
    row("Allow RTOR", [](const Approach& a, Group g) { return QString::number(g == R || g == T ? int(a.rtor) : 0); });
    row("Volume", [](const Approach& a, Group g) { return QString::number(a.group[g].volume); });
    row("PHF", [](const Approach&, Group) { return QStringLiteral("0.92"); });
    row("HeavyVehicles", [](const Approach&, Group) { return QStringLiteral("2"); });
  }
  out << "";
  out << "[Timeplans]" << "Timing Plan Settings" << "RECORDNAME,INTID,DATA";
  for (int id : net.order) {
    const Node& n = net.nodes.at(id);
    // A node run by another controller has no timing plan, and the same test leaves it out of the
    // phases. In the diamond this drops node 3, which appears only in the node list of signal 2.
    if (!n.signal || n.controller) continue;
    out << QStringLiteral("Control Type,%1,%2").arg(id).arg(n.controlType)
        << QStringLiteral("Cycle Length,%1,%2").arg(id).arg(QString::number(n.cycle, 'f', 1))
        << QStringLiteral("Lock Timings,%1,0").arg(id) << QStringLiteral("Referenced To,%1,3").arg(id)
        << QStringLiteral("Reference Phase,%1,%2").arg(id).arg(n.referencePhase)
        << QStringLiteral("Offset,%1,%2").arg(id).arg(QString::number(n.offset, 'f', 1))
        << QStringLiteral("Master,%1,0").arg(id) << QStringLiteral("Yield,%1,0").arg(id);
    // One row more than the list holds is written, and its 0 ends the list: for the diamond Node 0
    // is 2, Node 1 is 3 and Node 2 is 0. An ordinary signal writes itself and then 0. No more than
    // eight rows are written.
    std::vector<int> runs = n.runs.empty() ? std::vector<int>{id} : n.runs;
    for (size_t k = 0; k <= runs.size() && k < 8; ++k)
      out << QStringLiteral("Node %1,%2,%3").arg(k).arg(id).arg(k < runs.size() ? runs[k] : 0);
  }
  out << "";
  out << "[Phases]" << "Phasing Data" << "RECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8";
  for (int id : net.order) {
    const Node& n = net.nodes.at(id);
    if (!n.signal || n.controller) continue;
    // Worked out once for each controller and read by both the Start and End rows, so that the two
    // agree.
    const std::map<int, double> starts = systemStarts(n);
    auto row = [&](const char* record, auto cell) {
      QStringList cells{QString::fromLatin1(record), QString::number(id)};
      for (int p = 1; p <= 8; ++p) {
        // Columns go by phase number and not by order of storage; a number the signal lacks stays
        // blank, and differences later relies on that to spot phases the export invented.
        const Phase* ph = nullptr;
        for (const Phase& x : n.phases)
          if (x.number == p) ph = &x;
        cells << (ph ? cell(*ph) : QString());
      }
      out << cells.join(QLatin1Char(','));
    };
    row("BRP", [](const Phase& p) { return QStringLiteral("%1%2%3").arg(p.barrier).arg(p.ring).arg(p.position); });
    row("MinGreen", [](const Phase& p) { return num(p.minGreen); });
    // Clearance comes out of the split: 46 s less 3.5 s yellow and 1 s all-red leaves 41.5 s.
    // differences adds the three back together to recover the split.
    row("MaxGreen", [&](const Phase& p) { return num(p.split - n.yellow - n.allRed); });
    row("VehExt", [](const Phase&) { return QStringLiteral("3.0"); });
    row("TimeBeforeReduce", [](const Phase&) { return QStringLiteral("0.0"); });
    row("TimeToReduce", [](const Phase&) { return QStringLiteral("0.0"); });
    row("MinGap", [](const Phase&) { return QStringLiteral("3.0"); });
    row("Yellow", [&](const Phase&) { return num(n.yellow); });
    row("AllRed", [&](const Phase&) { return num(n.allRed); });
    row("Recall", [&](const Phase& p) { return QString::number(p.number == 2 || p.number == 6 ? 3 : 0); });
    row("Walk", [](const Phase& p) { return p.number % 2 == 0 ? QStringLiteral("7.0") : QString(); });
    row("DontWalk", [](const Phase& p) { return p.number % 2 == 0 ? QStringLiteral("11.0") : QString(); });
    row("PedCalls", [](const Phase&) { return QStringLiteral("0"); });
    // The 4.5 is the default yellow and all-red of a node, 3.5 and 1.0, which no shape changes.
    row("MinSplit", [](const Phase& p) { return num(p.minGreen + 4.5); });
    row("DualEntry", [](const Phase& p) { return QString::number(p.number % 2 == 0 ? 1 : 0); });
    row("InhibitMax", [](const Phase&) { return QStringLiteral("1"); });
    row("Start", [&](const Phase& p) { return num(starts.at(p.number)); });
    // The end wraps like the start: phase 1 starting at 93.5 with 14 s in a 100 s cycle ends at
    // 7.5, which is where phase 2 starts.
    row("End", [&](const Phase& p) { return num(wrap(starts.at(p.number) + p.split, n.cycle)); });
  }
  out << "";
  return out.join(QStringLiteral("\r\n"));
}

// ---------------------------------------------------------------------------
// Timings of the usual kinds

enum class Lefts { Leading, Lagging, LeadLag, Permitted, SplitCross };

// Filled by brace lists in this order. The left split is ignored for permitted lefts, and on the
// cross street it is only an upper bound.
struct Timing {
  double cycle;
  Lefts lefts;
  double mainShare;  // of the cycle, for the artery's barrier
  double leftSplit;
};

// A four-legged (or fewer) signal with the artery east-west (mainEW) or
// north-south. Phases 2/6 the artery's throughs, 5/1 its lefts; 4/8 the
// cross street's, 7/3 its lefts.
void timeSignal(Node& n, bool mainEW, const Timing& t, double offset) {
  // The links must be in place already, because the legs decide which phases exist and which
  // approaches are filled. It may be called again for the same node: timings and phases are
  // replaced, while lanes and volumes already set are kept.
  n.cycle = t.cycle;
  n.offset = offset;
  const Dir fwd = mainEW ? EB : NB, bwd = mainEW ? WB : SB;
  const Dir crossA = mainEW ? SB : EB, crossB = mainEW ? NB : WB;
  struct Move { Dir d; int through, left; };
  // Each left is numbered so that it shares a ring with the through it conflicts with: the left of
  // the forward direction is 5, in ring 2 with the opposing through 6. The phases pushed further
  // down must keep to this pairing.
  const Move moves[] = {{fwd, 2, 5}, {bwd, 6, 1}, {crossA, 4, 7}, {crossB, 8, 3}};
  // Rounded to a half second, which the file's one decimal holds exactly. 70.5 s at 0.56 is 39.48
  // and becomes 39.5; the cross street takes the remaining 31, so the two still add up to the
  // cycle.
  const double main = std::round(t.cycle * t.mainShare * 2) / 2;
  const double cross = t.cycle - main;
  const double l = t.leftSplit;
  const bool protectedLefts = t.lefts != Lefts::Permitted;
  n.phases.clear();
  auto has = [&](Dir d) { return n.leg[d].up != 0; };
  // Barrier 1: the artery.
  if (protectedLefts) {
    const bool lead = t.lefts != Lefts::Lagging;
    // The two rings differ only for lead/lag: ring 1 then runs its left first and ring 2 runs its
    // left last. The ring order is carried by the position alone, so the numbers and splits pushed
    // are the same for all the protected kinds.
    const bool ring2Lead = t.lefts == Lefts::Leading || t.lefts == Lefts::SplitCross;
    n.phases.push_back({1, 1, 1, lead ? 1 : 2, l, 5});
    n.phases.push_back({2, 1, 1, lead ? 2 : 1, main - l, 10});
    n.phases.push_back({5, 1, 2, ring2Lead ? 1 : 2, l, 5});
    n.phases.push_back({6, 1, 2, ring2Lead ? 2 : 1, main - l, 10});
  } else {
    n.phases.push_back({2, 1, 1, 1, main, 10});
    n.phases.push_back({6, 1, 2, 1, main, 10});
  }
  // Barrier 2: the cross street.
  if (t.lefts == Lefts::SplitCross) {
    // The two approaches run one after the other in ring 1, and ring 2 has nothing in this
    // barrier. Of 45 s, 0.55 gives 24.75, rounded to 25 for phase 4, and phase 8 gets the other
    // 20.
    const double a = std::round(cross * 0.55 * 2) / 2;
    n.phases.push_back({4, 2, 1, 1, a, 8});
    n.phases.push_back({8, 2, 1, 2, cross - a, 8});
  } else if (protectedLefts && has(crossA) && has(crossB)) {
    // The left is held to a third of the cross street's time so that the through stays the longer.
    // With 40 s and a 14 s left the third is 13.33, rounded to 13.5, and the through keeps 26.5.
    const double cl = std::round(std::min(l, cross / 3) * 2) / 2;
    n.phases.push_back({3, 2, 1, 1, cl, 5});
    n.phases.push_back({4, 2, 1, 2, cross - cl, 8});
    n.phases.push_back({7, 2, 2, 1, cl, 5});
    n.phases.push_back({8, 2, 2, 2, cross - cl, 8});
  } else {
    // Without protected lefts, or with only one direction of cross street, phases 4 and 8 run side
    // by side for the whole barrier and any left there is permitted.
    n.phases.push_back({4, 2, 1, 1, cross, 8});
    n.phases.push_back({8, 2, 2, 1, cross, 8});
  }
  // Taken from the phases just pushed, so the assignment below cannot give a left a phase that
  // this signal does not run.
  std::set<int> present;
  for (const Phase& p : n.phases) present.insert(p.number);
  for (const Move& m : moves) {
    Approach& a = n.leg[m.d];
    if (!a.up) continue;
    const bool artery = m.d == fwd || m.d == bwd;
    // Default demand is given only to an approach with no lanes at all. Shapes that set lanes
    // before the call, such as the ramps, keep theirs, and so does a signal timed a second time.
    if (a.group[T].lanes == 0 && a.group[L].lanes == 0 && a.group[R].lanes == 0) {
      a.group[T].lanes = artery ? 2 : 1;
      a.group[L].lanes = 1;
      a.group[T].volume = artery ? 820 : 310;
      a.group[L].volume = artery ? 95 : 55;
      a.group[R].volume = 70;  // shares the through lane
    }
    const bool splitCross = t.lefts == Lefts::SplitCross && !artery;
    const int through = splitCross ? (m.d == crossA ? 4 : 8) : m.through;
    a.group[T].phase = through;
    // A right turn without a lane of its own gets no phase; it moves with the through lane it
    // shares.
    a.group[R].phase = a.group[R].lanes > 0 ? through : 0;
    if (splitCross) {
      a.group[L].phase = through;
    } else if (present.count(m.left)) {
      // A protected left on the artery may also turn during its own through when the lefts lead;
      // with the other kinds, and on cross streets, it is protected only.
      a.group[L].phase = m.left;
      a.group[L].permPhase = artery && t.lefts == Lefts::Leading ? through : 0;
    } else {
      // No left phase exists, so the left turns only as permitted during its through: Phase1 is
      // left blank and PermPhase1 names the through.
      a.group[L].phase = 0;
      a.group[L].permPhase = through;
    }
  }
}

// ---------------------------------------------------------------------------
// The shapes

// An east-west artery of n signals, cross streets ending at external nodes.
Network straightArtery(const char* shape, int count, const Timing& t, double spacing, double speed) {
  // Signals are numbered from 1 along the road, 900 and 901 are its ends, and signal 1 + k has
  // externals 910 + 2k to the south and 911 + 2k to the north. rampTerminals and diamond depend on
  // this numbering: signal 2 meets 912 and 913, signal 3 meets 914 and 915.
  Network net{shape, {}, {}};
  net.add(900, -800, 0, false);
  for (int k = 0; k < count; ++k) net.add(1 + k, k * spacing, 0, true);
  net.add(901, (count - 1) * spacing + 800, 0, false);
  for (int k = 0; k < count; ++k) {
    net.add(910 + 2 * k, k * spacing, -700, false);
    net.add(911 + 2 * k, k * spacing, 700, false);
  }
  const QString main = QStringLiteral("Main Street");
  net.link(900, 1, main, speed);
  for (int k = 0; k + 1 < count; ++k) net.link(1 + k, 2 + k, main, speed);
  net.link(count, 901, main, speed);
  for (int k = 0; k < count; ++k) {
    const QString cross = QStringLiteral("Avenue %1").arg(k + 1);
    net.link(910 + 2 * k, 1 + k, cross, 30);
    net.link(1 + k, 911 + 2 * k, cross, 30);
  }
  // Timing comes last because timeSignal reads the legs. The offsets step by 13.5 s and wrap:
  // signal 11 in a 130 s cycle gets 142.5 - 130 = 12.5.
  for (int k = 0; k < count; ++k)
    timeSignal(net.nodes.at(1 + k), true, t, std::fmod(7.5 + 13.5 * k, t.cycle));
  return net;
}

// rows x cols signals: east-west arteries crossing north-south ones.
Network grid(const char* shape, int rows, int cols, const Timing& t) {
  Network net{shape, {}, {}};
  // Row by row from 1, with row 0 the southernmost: in three columns row 1, column 2 is signal 6.
  auto id = [cols](int r, int c) { return 1 + r * cols + c; };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) net.add(id(r, c), c * 1200.0, r * 900.0, true);
  // One counter serves both loops, so the externals of the rows and of the columns never share an
  // id. Signal ids must stay below 900.
  int ext = 900;
  for (int r = 0; r < rows; ++r) {
    const QString name = QStringLiteral("%1 Street").arg(QChar(char16_t('A' + r)));
    const int w = ext++, e = ext++;
    net.add(w, -700, r * 900.0, false);
    net.add(e, (cols - 1) * 1200.0 + 700, r * 900.0, false);
    net.link(w, id(r, 0), name, 35);
    for (int c = 0; c + 1 < cols; ++c) net.link(id(r, c), id(r, c + 1), name, 35);
    net.link(id(r, cols - 1), e, name, 35);
  }
  for (int c = 0; c < cols; ++c) {
    const QString name = QStringLiteral("Avenue %1").arg(c + 1);
    const int s = ext++, nn = ext++;
    net.add(s, c * 1200.0, -700, false);
    net.add(nn, c * 1200.0, (rows - 1) * 900.0 + 700, false);
    net.link(s, id(0, c), name, 30);
    for (int r = 0; r + 1 < rows; ++r) net.link(id(r, c), id(r + 1, c), name, 30);
    net.link(id(rows - 1, c), nn, name, 30);
  }
  // Every signal treats its east-west street as the artery, so phases 2 and 6 never serve an
  // avenue. The offset grows by 11 s for each block east or north.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) timeSignal(net.nodes.at(id(r, c)), true, t, std::fmod(11.0 * (r + c), t.cycle));
  return net;
}

// An artery that runs east, then turns north at signal 3.
Network bend(const Timing& t) {
  Network net{"artery with a bend: east then north, 5 signals", {}, {}};
  net.add(900, -700, 0, false);
  net.add(1, 0, 0, true);
  net.add(2, 1300, 0, true);
  net.add(3, 2600, 0, true);
  net.add(4, 2600, 1100, true);
  net.add(5, 2600, 2400, true);
  net.add(901, 2600, 3100, false);
  net.add(902, 3300, 0, false);
  net.add(903, 2600, -700, false);
  // The same name on both sides of the turn is what makes this one road: at signal 3 it uses the
  // west and north legs.
  const QString road = QStringLiteral("Harbor Road");
  net.link(900, 1, road, 40);
  net.link(1, 2, road, 40);
  net.link(2, 3, road, 40);
  net.link(3, 4, road, 40);
  net.link(4, 5, road, 40);
  net.link(5, 901, road, 40);
  // Bay Street takes the two legs that the road leaves free, east and south. Signal 3 thus has
  // four approaches, and a street that turns a corner crosses another that does too.
  net.link(3, 902, QStringLiteral("Bay Street"), 30);
  net.link(903, 3, QStringLiteral("Bay Street"), 30);
  int ext = 910;
  for (int s : {1, 2}) {
    const QString name = QStringLiteral("Cross %1").arg(s);
    net.add(ext, net.nodes.at(s).x, -700, false);
    net.add(ext + 1, net.nodes.at(s).x, 700, false);
    net.link(ext, s, name, 30);
    net.link(s, ext + 1, name, 30);
    ext += 2;
  }
  // Here the road runs north, so the cross streets lie east and west, with ends 700 ft to each
  // side of x = 2600.
  for (int s : {4, 5}) {
    const QString name = QStringLiteral("Cross %1").arg(s);
    net.add(ext, 1900, net.nodes.at(s).y, false);
    net.add(ext + 1, 3300, net.nodes.at(s).y, false);
    net.link(ext, s, name, 30);
    net.link(s, ext + 1, name, 30);
    ext += 2;
  }
  // Signal 3 is timed as east-west although the road leaves it northward, so phases 2 and 6 there
  // serve both Harbor Road from the west and Bay Street from the east. Signals 4 and 5 give those
  // phases to the north-south road.
  for (int s : {1, 2, 3}) timeSignal(net.nodes.at(s), true, t, 10.0 * s);
  for (int s : {4, 5}) timeSignal(net.nodes.at(s), false, t, 10.0 * s);
  return net;
}

// Ramp terminals: each has an off-ramp approach with only a left and a
// right lane group and an on-ramp leaving one way.
Network rampTerminals(const Timing& t) {
  Network net = straightArtery("ramp terminals with turn-only approaches, 4 signals", 4, t, 1100, 40);
  for (int s : {2, 3}) {
    Node& n = net.nodes.at(s);
    const int south = s == 2 ? 912 : 914, north = s == 2 ? 913 : 915;
    // Both cross legs are emptied before relinking. The one-way on-ramp then adds nothing at this
    // signal, so its SB leg stays absent instead of keeping the old avenue.
    n.leg[NB] = Approach{};
    n.leg[SB] = Approach{};
    net.link(south, s, QStringLiteral("Freeway Off Ramp %1").arg(s), 35);
    net.link(s, north, QStringLiteral("Freeway On Ramp %1").arg(s), 35, true);
    Approach& ramp = n.leg[NB];
    // Set before timeSignal, which would otherwise see an empty approach and give it a through
    // lane and default volumes.
    ramp.group[L].lanes = 2, ramp.group[L].volume = 540;
    ramp.group[R].lanes = 1, ramp.group[R].volume = 260;
    ramp.rtor = true;
    // Throughs only on the artery; no left from the east (it would enter the off ramp).
    timeSignal(n, true, Timing{t.cycle, Lefts::Permitted, t.mainShare, 0}, 12.0 * s);
    // Of the call above only the cycle, offset, lanes and group phases are kept; the phases are
    // rebuilt by hand. With 100 s, 60 s of it for the artery, 5 runs 0 to 14 and 6 from 14 to 60
    // beside 2 from 0 to 60, then 8 serves the ramp alone to 100.
    n.phases.clear();
    const double main = std::round(t.cycle * t.mainShare * 2) / 2;
    n.phases.push_back({5, 1, 2, 1, t.leftSplit, 5});
    n.phases.push_back({6, 1, 2, 2, main - t.leftSplit, 10});
    n.phases.push_back({2, 1, 1, 1, main, 10});
    n.phases.push_back({8, 2, 1, 1, t.cycle - main, 6});
    // The permitted timing had given this left phase 2 as its permissive phase; it is now
    // protected in 5 alone, so that must be cleared.
    n.leg[EB].group[L].phase = 5, n.leg[EB].group[L].permPhase = 0;
    n.leg[EB].group[T].phase = 2;
    n.leg[WB].group[L] = LaneGroup{};
    n.leg[WB].group[T].phase = 6;
    ramp.group[L].phase = 8, ramp.group[R].phase = 8;
    // Phase 2 starts with the barrier and phase 6 only after the left, so the offset belongs to
    // phase 2: at signal 2 it starts at 24 and phase 6 at 38.
    n.referencePhase = 206;
  }
  return net;
}

// A diamond interchange: two signals 400 ft apart on one controller.
Network diamond(const Timing& t) {
  Network net = straightArtery("diamond: two nodes on one controller, 4 signals", 4, t, 400, 35);
  // Signals 2 and 3 are the diamond; 2 runs 3. Off ramps from the north at
  // 2 (southbound, left and right only) and from the south at 3.
  Node& a = net.nodes.at(2);
  // Both references remain valid through the links below, since no node is removed from the map.
  Node& b = net.nodes.at(3);
  a.leg[NB] = Approach{}, a.leg[SB] = Approach{};
  b.leg[NB] = Approach{}, b.leg[SB] = Approach{};
  net.link(913, 2, QStringLiteral("West Ramps"), 35);       // off ramp into 2, southbound
  net.link(2, 912, QStringLiteral("West Ramps"), 35, true);  // on ramp leaving south
  net.link(914, 3, QStringLiteral("East Ramps"), 35);       // off ramp into 3, northbound
  net.link(3, 915, QStringLiteral("East Ramps"), 35, true);
  // Clears the lanes and phases that straightArtery gave these two nodes, including the default
  // right-turn volumes. Anything left over would be written as a movement the diamond does not
  // have.
  for (Node* n : {&a, &b})
    for (Approach& ap : n->leg) {
      for (LaneGroup& g : ap.group) g = LaneGroup{};
    }
  // Takes lanes and then volumes, each as through, left, right in the order of Group, not in the
  // order of the file's columns.
  auto lanes = [](Approach& ap, int t_, int l, int r, int vt, int vl, int vr) {
    ap.group[T].lanes = t_, ap.group[L].lanes = l, ap.group[R].lanes = r;
    ap.group[T].volume = vt, ap.group[L].volume = vl, ap.group[R].volume = vr;
  };
  lanes(a.leg[EB], 2, 0, 1, 900, 0, 180);
  lanes(a.leg[WB], 2, 1, 0, 700, 210, 0);
  lanes(a.leg[SB], 0, 2, 1, 0, 420, 200);
  lanes(b.leg[EB], 2, 1, 0, 760, 230, 0);
  lanes(b.leg[WB], 2, 0, 1, 640, 0, 150);
  lanes(b.leg[NB], 0, 2, 1, 0, 380, 190);
  // Phases: 2, 1 (WB left at 2), 4 (ramp at 2); 6, 5 (EB left at 3), 8 (ramp at 3).
  a.leg[EB].group[T].phase = 2, a.leg[EB].group[R].phase = 2;
  // Node 2's groups use phases 1, 2 and 4 and node 3's use 5, 6 and 8, so one controller serves
  // both with ring 1 at the west node and ring 2 at the east.
  a.leg[WB].group[T].phase = 2, a.leg[WB].group[L].phase = 1;
  a.leg[SB].group[L].phase = 4, a.leg[SB].group[R].phase = 4;
  b.leg[EB].group[T].phase = 6, b.leg[EB].group[L].phase = 5;
  b.leg[WB].group[T].phase = 6, b.leg[WB].group[R].phase = 6;
  b.leg[NB].group[L].phase = 8, b.leg[NB].group[R].phase = 8;
  const double c = t.cycle;
  // Only node 2 carries the plan. Its phase 2 begins at local 18 and phase 6 at 22, so the
  // earlier, phase 2, gets the offset of 20 and phase 6 follows at 24.
  a.cycle = c, a.offset = 20;
  a.runs = {2, 3};
  // This link makes writeCombined skip node 3's own timings and makes differences look up node 2
  // instead. The phases straightArtery gave node 3 are still in the struct but are not written.
  b.controller = 2;
  b.cycle = 0;
  // Both rings must reach the barrier together: 18 + 52 and 22 + 48 are each 70 s. The ramps share
  // the remaining c - 70, here 50 s, so the cycle has to be well above 70.
  a.phases = {{1, 1, 1, 1, 18, 5}, {2, 1, 1, 2, 52, 10}, {5, 1, 2, 1, 22, 5},
              {6, 1, 2, 2, 48, 10}, {4, 2, 1, 1, c - 70, 6}, {8, 2, 2, 1, c - 70, 6}};
  a.referencePhase = 206;
  return net;
}

// The test asserts how many shapes this returns, so a shape added here needs that number raised.
// The shape text also labels a failure through SCOPED_TRACE.
std::vector<Network> allShapes() {
  std::vector<Network> out;
  out.push_back(straightArtery("leading lefts, 4 signals, 100 s", 4, {100, Lefts::Leading, 0.6, 14}, 1320, 35));
  out.push_back(straightArtery("two signals, permitted lefts only, 60 s", 2, {60, Lefts::Permitted, 0.55, 0}, 900, 30));
  out.push_back(straightArtery("lagging lefts, 6 signals, 120 s", 6, {120, Lefts::Lagging, 0.6, 16}, 1500, 40));
  out.push_back(straightArtery("lead/lag lefts, 5 signals, 110 s", 5, {110, Lefts::LeadLag, 0.6, 15}, 1200, 35));
  // 70.5 s is the case where the whole file depends on half seconds: the barriers are 39.5 and 31
  // s and the artery's lefts 10.5 s.
  out.push_back(straightArtery("fractional cycle 70.5 s, half-second splits", 6, {70.5, Lefts::Leading, 0.56, 10.5}, 1000, 30));
  out.push_back(straightArtery("split phasing on the cross streets, 4 signals", 4, {90, Lefts::SplitCross, 0.5, 12}, 1320, 35));
  out.push_back(straightArtery("30 signals, 130 s", 30, {130, Lefts::Leading, 0.6, 15}, 800, 45));
  out.push_back(grid("grid of 3 by 3 signals on crossing arteries, 90 s", 3, 3, {90, Lefts::Leading, 0.55, 12}));
  out.push_back(bend({100, Lefts::Leading, 0.6, 13}));
  out.push_back(rampTerminals({100, Lefts::Leading, 0.6, 14}));
  out.push_back(diamond({120, Lefts::Leading, 0.6, 14}));
  // RTOR on shared through-right lanes.
  Network rtor = straightArtery("right turn on red on shared lanes, 3 signals, 80 s", 3, {80, Lefts::Leading, 0.6, 12}, 1100, 30);
  for (auto& [id, n] : rtor.nodes)
    if (n.signal)
      for (Approach& a : n.leg) a.rtor = a.up != 0;
  out.push_back(std::move(rtor));
  // Signals on cycles of their own (75 s and 61.5 s in a 100 s corridor)
  // with half-second splits.
  Network own = straightArtery("signals with cycles of their own, half-second splits, 4 signals", 4,
                               {100, Lefts::Leading, 0.6, 14.5}, 1200, 35);
  // Retiming replaces the cycle, phases and offset and keeps the lanes already given, so these two
  // signals differ from their neighbours in timing only.
  timeSignal(own.nodes.at(2), true, {75, Lefts::Leading, 0.56, 10.5}, 12.5);
  timeSignal(own.nodes.at(3), true, {61.5, Lefts::LeadLag, 0.55, 9.5}, 40.5);
  out.push_back(std::move(own));
  return out;
}

// A combined file read back as any program would: section, record, node,
// column label.
using corridorcheck::Cell;
using corridorcheck::Circular;
using corridorcheck::Table;

// Returns one sentence for each thing the export did not keep, and an empty list for a signal
// carried over whole. Timings are checked only at a signal that runs its own controller; lanes,
// volumes and speeds are checked at every signal.
std::vector<std::string> differences(const Network& net, const Node& n, const Table& in, const Table& out) {
  std::vector<std::string> diffs;
  auto note = [&](const QString& what) { diffs.push_back(what.toStdString()); };
  const int id = n.id;
  const int ctl = n.controller ? n.controller : id;
  const Node& c = net.nodes.at(ctl);
  if (!n.controller) {
    const double cin = Cell(in, "Timeplans", "Cycle Length", id, "DATA");
    const double cout = Cell(out, "Timeplans", "Cycle Length", id, "DATA");
    // Two answers are accepted: the cycle within a tenth, or the input rounded to a whole second.
    // 70.5 may therefore be written as 71 but not as 70.
    if (std::fabs(cin - cout) > 0.1 + 1e-9 && std::fabs(std::round(cin) - cout) > 1e-9)
      note(QStringLiteral("cycle %1 written as %2").arg(cin).arg(cout));
    for (const Phase& p : c.phases) {
      const QString d = QStringLiteral("D%1").arg(p.number);
      bool present = false;
      const double maxGreen = Cell(out, "Phases", "MaxGreen", id, d, &present);
      // The split is rebuilt from three records, so an export may divide it differently between
      // green and clearance as long as the sum stays within a tenth of the input's.
      const double split = maxGreen + Cell(out, "Phases", "Yellow", id, d) + Cell(out, "Phases", "AllRed", id, d);
      if (!present || std::fabs(split - p.split) > 0.1 + 1e-9)
        note(QStringLiteral("phase %1 split %2 written as %3").arg(p.number).arg(p.split).arg(present ? split : -1));
      const double sin = Cell(in, "Phases", "Start", id, d);
      const double sout = Cell(out, "Phases", "Start", id, d, &present);
      // A start missing from the output is reported as such only when the input's was not 0;
      // otherwise it goes on to the comparison round the controller's cycle.
      if (!present && sin != 0) note(QStringLiteral("phase %1 start %2 not written").arg(p.number).arg(sin));
      else if (Circular(sin, sout, c.cycle) > 0.1 + 1e-9)
        note(QStringLiteral("phase %1 start %2 written as %3").arg(p.number).arg(sin).arg(sout));
      // No tolerance here: barrier, ring and position are labels, and any change would move the
      // phase to another place in the controller.
      const double bin = Cell(in, "Phases", "BRP", id, d), bout = Cell(out, "Phases", "BRP", id, d);
      if (bin != bout) note(QStringLiteral("phase %1 BRP %2 written as %3").arg(p.number).arg(bin).arg(bout));
    }
    // The loop above looks only for phases the signal has. This one finds extra ones, up to 16
    // because an export may have more columns than the eight of the input.
    for (int p = 1; p <= 16; ++p) {
      const QString d = QStringLiteral("D%1").arg(p);
      bool inHas = false, outHas = false;
      Cell(in, "Phases", "BRP", id, d, &inHas);
      Cell(out, "Phases", "BRP", id, d, &outHas);
      if (outHas && !inHas) note(QStringLiteral("phase %1 written, which the signal does not have").arg(p));
    }
  }
  for (int d = 0; d < 4; ++d) {
    const Approach& a = n.leg[d];
    if (!a.up) continue;
    // Lane groups as (lanes, volume) pairs: a group may change its label
    // (a turn-only approach's left held as its through) but not double.
    std::multiset<std::pair<int, int>> groupsIn, groupsOut;
    for (int g = 0; g < 3; ++g) {
      const QString col = QString::fromLatin1(kDirNames[d]) + QString::fromLatin1(kGroupNames[g]);
      const int li = int(Cell(in, "Lanes", "Lanes", id, col)), vi = int(Cell(in, "Lanes", "Volume", id, col));
      const int lo = int(Cell(out, "Lanes", "Lanes", id, col)), vo = int(Cell(out, "Lanes", "Volume", id, col));
      if (li || vi) groupsIn.insert({li, vi});
      if (lo || vo) groupsOut.insert({lo, vo});
    }
    // A right turn sharing the through lane may be carried with the through.
    int volIn = 0, volOut = 0, lanesIn = 0, lanesOut = 0;
    // Only the totals of an approach are compared. An artery approach of 1 lane with 95, 2 with
    // 820 and a laneless right of 70 gives 3 lanes and 985, and it still does when the right is
    // folded into the through as 890.
    for (auto [l, v] : groupsIn) lanesIn += l, volIn += v;
    for (auto [l, v] : groupsOut) lanesOut += l, volOut += v;
    if (lanesIn != lanesOut || volIn != volOut)
      note(QStringLiteral("%1: lanes %2 volume %3 written as lanes %4 volume %5")
               .arg(QString::fromLatin1(kDirNames[d])).arg(lanesIn).arg(volIn).arg(lanesOut).arg(volOut));
    // Speeds come from the links, not the lane groups, and may be off by half a unit, which allows
    // for rounding to a whole number.
    const double sin = Cell(in, "Links", "Speed", id, QString::fromLatin1(kDirNames[d]));
    const double sout = Cell(out, "Links", "Speed", id, QString::fromLatin1(kDirNames[d]));
    if (std::fabs(sin - sout) > 0.5) note(QStringLiteral("%1 speed %2 written as %3").arg(kDirNames[d]).arg(sin).arg(sout));
  }
  return diffs;
}

// The lines where the second export differs from the first (the combined
// file has no volume time of day to leave aside).
std::string changedLines(const QString& first, const QString& second) {
  // Lines are compared by position, so one inserted line makes those after it look changed as
  // well. The list stops after 12 to keep a failure readable, and a line past the end of the
  // shorter text shows as (none).
  const QStringList a = first.split(QStringLiteral("\r\n")), b = second.split(QStringLiteral("\r\n"));
  std::string out;
  int shown = 0;
  for (qsizetype k = 0; k < std::max(a.size(), b.size()) && shown < 12; ++k) {
    const QString x = k < a.size() ? a[k] : QStringLiteral("(none)"), y = k < b.size() ? b[k] : QStringLiteral("(none)");
    if (x == y) continue;
    out += "\n  line " + std::to_string(k + 1) + ": " + x.toStdString() + "\n    then: " + y.toStdString();
    ++shown;
  }
  return out;
}

// The document as its diagram file holds it.
QByteArray documentAsSaved() {
  // The bytes serve as a snapshot: taken before and after a merge, they show any change the
  // diagram file would store, not only those an export would reveal.
  TMemoryStream stream;
  SaveDiagramInStream(nullptr, stream);
  return stream.Memory();
}

class UtdfRoundTripTable : public UtdfExchangeTest, public ::testing::WithParamInterface<utdftool::Labels> {
 protected:
  // The base fixture is set up first and the label preference is applied on top of it; TearDown
  // undoes them in the opposite order, so the preference does not reach the next test.
  void SetUp() override {
    UtdfExchangeTest::SetUp();
    Preferences().DefaultParams.setFlag(DefaultParamRecord::InterCardinalUTDF,
                                        GetParam() == utdftool::Labels::InterCardinal);
  }
  void TearDown() override {
    ResetPreferences();
    UtdfExchangeTest::TearDown();
  }
  // The file merged into the open document with every kind of data, as
  // File > Merge reads it.
  bool merge(const QString& file, QString* messages) {
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    // Cleared so that the text collected at the end belongs to this call alone. The messages are
    // appended to the caller's string and do not replace it.
    ResetGlobalErrorStore();
    const bool ok = ImportNewUTDFFile(file, false, true, 0);
    for (const auto* list : {&rec.asked, &rec.notified})
      for (const MessageRequest& m : *list) *messages += m.text + QLatin1Char('\n');
    *messages += GetGlobalPlainErrorMsg();
    return ok;
  }

  // File Open of a combined file, then the combined export, as Save As writes it.
  bool openAndExport(const QString& in, const QString& out, QString* messages) {
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    ResetGlobalErrorStore();
    // Stops at the first failure: a file that could not be read, or that gave no diagram, is not
    // exported, and the messages collected below then say why.
    const bool ok = ReadUnknownFile(in, true, false) && !Diagrams().IsEmpty() && ExportNewUTDFFile(out);
    for (const auto* list : {&rec.asked, &rec.notified})
      for (const MessageRequest& m : *list) *messages += m.text + QLatin1Char('\n');
    *messages += GetGlobalPlainErrorMsg();
    return ok;
  }

  void roundTrips(const std::vector<Network>& nets);

  // Declared before the scope that points to it, so it is built first and destroyed last. Both
  // exist before SetUp runs, and the preferences are therefore handled against a store in memory.
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
};

using utdfcorridor::readText;

}  // namespace

// An ASSERT leaves this function at once, so the networks after a failed read, export or merge are
// not tried; an EXPECT lets the loop go on. The three file names are reused and overwritten for
// each network.
void UtdfRoundTripTable::roundTrips(const std::vector<Network>& nets) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Network& net : nets) {
    SCOPED_TRACE(net.shape);
    const QString input = writeCombined(net);
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    const QString first = dir.filePath(QStringLiteral("first.csv"));
    const QString second = dir.filePath(QStringLiteral("second.csv"));
    {
      QFile f(in);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(input.toLatin1());
    }
    // Collects the messages of both passes, so a signal counts as named if either the first or the
    // second export spoke of it.
    QString told;
    // Starts each pass from an empty document. Without it the export could contain diagrams from
    // the network before.
    resetWorld();
    ASSERT_TRUE(openAndExport(in, first, &told)) << told.toStdString();
    // The export merged back into the document it was written from changes
    // no byte of its diagram file.
    const QByteArray held = documentAsSaved();
    QString mergeSaid;
    ASSERT_TRUE(merge(first, &mergeSaid)) << mergeSaid.toStdString();
    EXPECT_EQ(testsupport::firstDifference(held, documentAsSaved()), std::string())
        << "the merge of the document's own export changed it; it said: " << mergeSaid.toStdString();
    // The document must come from the first export alone; otherwise the second text could match
    // simply because the original was still open.
    resetWorld();
    ASSERT_TRUE(openAndExport(first, second, &told)) << told.toStdString();
    const QString a = readText(first), b = readText(second);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_TRUE(a == b) << "the second export differs from the first:" << changedLines(a, b);

    // The input is parsed from the text written here and compared with the first export only. The
    // second needs no such check, being required to equal the first.
    const Table tin = corridorcheck::Parse(input), tout = corridorcheck::Parse(a);
    for (const auto& [id, n] : net.nodes) {
      if (!n.signal) continue;
      const std::vector<std::string> diffs = differences(net, n, tin, tout);
      // Only signals with a difference reach the message check. Its pattern wants the number
      // whole: signal 2 is found in "#2" but not in "#12".
      if (diffs.empty()) continue;
      // Not kept: the user must have been told, naming the signal.
      const bool named = told.contains(QRegularExpression(QStringLiteral("(#|\\b)%1\\b").arg(id)));
      std::string all;
      for (const std::string& d : diffs) all += "\n  " + d;
      EXPECT_TRUE(named) << "signal " << id << " not kept, and nothing said of it:" << all
                         << "\nmessages: " << told.toStdString();
    }
  }
}

TEST_P(UtdfRoundTripTable, CorridorsOfOtherToolsKeepTheirTimingsLanesAndSpeedsAndExportTheSameTextTwice) {
  const std::vector<Network> nets = allShapes();
  // Guards against a shape dropped from the list, which would otherwise shrink the test without a
  // failure.
  ASSERT_EQ(nets.size(), 13u);
  roundTrips(nets);
}

// Runs the whole table once for each way of labelling directions; SetUp turns the parameter into
// the preference, and its name becomes the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Labels, UtdfRoundTripTable,
                         ::testing::Values(utdftool::Labels::Cardinal, utdftool::Labels::InterCardinal),
                         [](const auto& info) { return std::string(utdftool::LabelsName(info.param)); });
