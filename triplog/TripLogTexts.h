#pragma once
// What the trip selection lists show of a trip log: the row texts with the
// sort keys kept beside them, and for the travel time and delay list the
// number of runs and the directions driven along a diagram.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/GpsGeodesy.h"
#include "triplog/TripLog.h"

struct IntersectionLink;
class TDiagramRoute;

// Markup characters as entities, for HTML text and attribute values.
QString XmlEscaped(const QString& Text);

// The local start of a trip log (UTC when the zone cannot be read).
TDateTime LocalStartTime(const TTripLog& Log);

// The point texts of one trip log (TTripLog::GetTripLogPointText) for many
// of its points: what every point's texts share (the header; the notes, type,
// period and start of the label) is made once, and local times come from one
// look-up of the zone.
class TTripLogPointTexts {
 public:
  explicit TTripLogPointTexts(const TTripLog& Log);
  TTripLogPointTexts(const TTripLogPointTexts&) = delete;
  TTripLogPointTexts& operator=(const TTripLogPointTexts&) = delete;

  const QString& Header() const { return header_; }
  // The start of every label, up to the point's own part.
  const QString& LabelStart() const { return labelStart_; }
  // The point's own part of the label ("Point #..."), 0 <= Index < point count.
  QString LabelEnd(int Index) const;
  QString Label(int Index) const { return labelStart_ + LabelEnd(Index); }

  // A text's bytes as a document holds them, appended to Out. The label's
  // own characters (ASCII letters, digits, spaces and ",.#()") must come out
  // as they are.
  using TextForm = void (*)(QByteArray& Out, QStringView Text);
  // LabelEnd(Index) as Form writes it, appended to Out; its time of day and
  // unit are formed once for every point that shows them. One form per
  // object.
  void AppendLabelEnd(QByteArray& Out, int Index, TextForm Form) const;

 private:
  const TTripLog& log_;
  LocalTimeConverter zone_;
  QString header_;
  QString labelStart_;
  QString unitEnd_;  // " " and the speed unit
  double speedFactor_ = 1;
  // The local times of day written so far, by the second of the day: as
  // texts, and in the form of AppendLabelEnd.
  mutable std::vector<QString> timesOfDay_;
  // The formed ones one after another in formedTimes_, each second's found
  // by where it starts and its length (a length of -1: not formed yet).
  struct FormedTime {
    qsizetype At = 0, Length = -1;
  };
  mutable std::vector<FormedTime> formedTimesOfDay_;
  mutable QByteArray formedTimes_;
  mutable QByteArray formedUnitEnd_;
  mutable TextForm form_ = nullptr;
  static int secondOfDay(TDateTime Local);
  const QString& timeOfDay(TDateTime Local) const;
  // "Point #<n>, at <seconds> seconds (" appended to Out; the point's local
  // time and its speed in the user's unit.
  struct PointValues {
    TDateTime Local = 0;
    double Speed = 0;
  };
  PointValues appendLabelHead(QByteArray& Out, int Index) const;
};

// One row of a trip selection list. Texts are the columns after the caption:
// start date, start time, day, type, period, then the run number (or runs),
// then what the list adds. Keys hold the number kept with a text (weekday
// 1..7 Sunday first, period, run index or runs, direction), -1 where none.
struct TTripLogListRow {
  TTripLog* Log = nullptr;
  QString Caption;
  QStringList Texts;
  std::vector<int> Keys;
  bool Checked = false;
};

// The row of an analysis list: caption, check mark from UseForCalculation,
// start date and time, day, type, period and RunNumber + 1.
TTripLogListRow BasicCalculationRow(TTripLog& Log, int RunNumber);

// Runs and directions of a drive along an artery, from the nodes crossed in
// order. A pair of consecutive crossings to a node's next neighbour drives
// right-bound, to its previous neighbour left-bound. Runs: 1 + the largest
// number of later pairs that repeat one pair's two nodes, in either order.
struct TTravelTimeAndDelayRuns {
  int Runs = 1;
  bool Direction[2] = {false, false};
};
TTravelTimeAndDelayRuns CountTravelTimeAndDelayRuns(const std::vector<const IntersectionLink*>& CrossedNodes);

// The travel time and delay row: the basic texts with the runs in place of
// the run number, then the direction "Both" (key 2) or the name of the
// artery's direction of travel (key 0 or 1).
TTripLogListRow TravelTimeAndDelayRow(TTripLog& Log, const TDiagramRoute& Diagram,
                                      const std::vector<const IntersectionLink*>& CrossedNodes);

// The row of the GPS view's trip list: caption, check mark when visible in
// the current timing plan, start date and time, day, type, period,
// duration and the number of points.
TTripLogListRow GPSViewRow(TTripLog& Log);

// The diagrams of the open diagram windows, in the order of the main
// window's views, for the design speed of a trip-log point.
class IOpenDiagramWindows {
 public:
  virtual ~IOpenDiagramWindows() = default;
  // Null: no diagram window is open (the design speed is 0).
  virtual std::vector<TDiagramRoute*> OpenDiagrams() { return {}; }
};
IOpenDiagramWindows& OpenDiagramWindows();
// nullptr puts the null object back.
void SetOpenDiagramWindows(IOpenDiagramWindows* windows);
bool OpenDiagramWindowsInstalled();
