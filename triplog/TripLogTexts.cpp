/*
 * Turns a trip log into the texts, colours and list rows that the program displays, and finds the
 * design speed that applies at one of its points. Stored times are UTC day numbers; they are
 * converted to local time before formatting, with UTC as the fallback when the conversion fails.
 * Point labels come from TTripLogPointTexts, which prepares the shared parts once and caches the
 * time texts, so a caller labelling many points should keep one object. The design speed path goes
 * from the open diagrams to the crossings around the point, then to the current timing plan of the
 * upstream intersection. The three row builders fill parallel text and key columns, and the travel
 * time row builds on the calculation row.
 */
#include "triplog/TripLogTexts.h"

#include <algorithm>
#include <cmath>

#include <QLocale>

#include "appbase/PreferenceRecords.h"
#include "appbase/ServiceSlot.h"
#include "diagram/Scales.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/VoVars.h"
#include "platform/FormatFixed.h"
#include "platform/GpsGeodesy.h"
#include "platform/Units.h"

namespace {

constexpr double kTextsTwoPi = 2 * M_PI;
// Larger than any angle apart, so a missing neighbour or an unusable heading loses against a real
// one, and two of them tie.
constexpr double kTextsNoNeighbour = 1e20;

// |a - b| brought into [0, 2 pi).
double textsAngleApart(double a, double b) {
  double d = std::fabs(a - b);
  if (!std::isfinite(d)) return kTextsNoNeighbour;
  d = std::fmod(d, kTextsTwoPi);
  return d < 0 ? d + kTextsTwoPi : d;
}

// Bearing from one intersection to another's averaged position, clockwise
// from north.
double textsBearing(const IntersectionLink& from, const IntersectionLink& to) {
  const double dLat = to.AvgLatitude - from.AvgLatitude;
  // A degree of longitude shrinks with the cosine of the latitude; without the factor, bearings
  // away from the equator would lean towards east or west. The coordinates are in radians.
  const double dLon = std::cos(from.AvgLatitude) * (to.AvgLongitude - from.AvgLongitude);
  // Due west gives -pi/2 and due east pi/2; two intersections at the same position also give pi/2.
  if (dLat == 0) return dLon < 0 ? -M_PI / 2 : M_PI / 2;
  return std::atan2(dLon, dLat);
}

QString lowerTimeOfDay(TDateTime t) { return FormatDateTime(QStringLiteral("tt"), t).toLower(); }

// Day 1 is Sunday, which is also the answer when the date cannot be decoded, so a damaged start
// time still gives a row.
int dayNumber(TDateTime local) {
  try {
    return DayOfWeek(local);
  } catch (...) {
    return 1;
  }
}

// A time that cannot be formatted gives an empty text instead of an exception that would abandon
// the whole row or label.
QString formatOrEmpty(const QString& fmt, TDateTime t) {
  try {
    return FormatDateTime(fmt, t);
  } catch (...) {
    return QString();
  }
}

}  // namespace

// Works in one pass over the source, so the ampersand of an entity just written is not escaped
// again.
QString XmlEscaped(const QString& Text) {
  QString out;
  out.reserve(Text.size() + Text.size() / 8);
  for (QChar c : Text) {
    switch (c.unicode()) {
      case '&':
        out += QLatin1String("&amp;");
        break;
      case '<':
        out += QLatin1String("&lt;");
        break;
      case '>':
        out += QLatin1String("&gt;");
        break;
      case '"':
        out += QLatin1String("&quot;");
        break;
      case '\'':
        out += QLatin1String("&#39;");
        break;
      default:
        out += c;
    }
  }
  return out;
}

TDateTime LocalStartTime(const TTripLog& Log) {
  double local = Log.Header.StartTime;
  // The start time is assigned again on failure, so the result does not depend on what the
  // conversion left in local.
  if (!GpsGeodesy::GetLocalTimeFromUTC(Log.Header.StartTime, local)) local = Log.Header.StartTime;
  return local;
}

// ---- display texts of TTripLog

QString TTripLog::GetDisplayNotes() const {
  if (Notes.isEmpty()) return QString();
  // The leading CR makes the notes start on a new line. LF becomes CR and runs of CR shrink to
  // one, so blank lines vanish: "a", CR LF, CR LF, "b" ends as "<br />a<br />b".
  QString s = QStringLiteral("\r") + QString::fromUtf8(Notes);
  s.replace(QLatin1Char('\n'), QLatin1Char('\r'));
  while (s.contains(QLatin1String("\r\r"))) s.replace(QLatin1String("\r\r"), QLatin1String("\r"));
  // Escaping has to come before the line breaks are put in, or the tags themselves would be
  // escaped and shown as text.
  s = XmlEscaped(s);
  s.replace(QLatin1Char('\r'), QLatin1String("<br />"));
  return s;
}

QString TTripLog::GetStartingTimeString(bool LongFormat) const {
  const TDateTime local = LocalStartTime(*this);
  if (LongFormat) return formatOrEmpty(QStringLiteral("dddd ddddd tt"), local);
  return formatOrEmpty(QStringLiteral("c"), local).toLower();
}

uint32_t TTripLog::GetColor() const {
  if (Header.DisplayOptions & DOSpecialColor) return uint32_t(Header.SpecialColor);
  // A type beyond the last known one takes the colour of TLATypical, which keeps the index within
  // the run of trip log colours that starts at DATripLogNeither.
  const int type = std::min<int>(Header.TripLogType, TLATypical);
  return Preferences().DiagramColors[DATripLogNeither + type];
}

// The header is filled even for an index outside the points; only the label stays empty then.
// GetTripLogStopText relies on this by passing -1.
void TTripLog::GetTripLogPointText(int Index, QString& HeaderText, QString& Label) const {
  const TTripLogPointTexts texts(*this);
  HeaderText = texts.Header();
  Label.clear();
  if (Index < 0 || Index >= PointCount()) return;
  Label = texts.Label(Index);
}

// Prepares what is the same for each point: the header, the label's opening lines and the speed
// unit. The unit preference is read here only, so an existing object keeps its unit when the
// preference changes.
TTripLogPointTexts::TTripLogPointTexts(const TTripLog& Log) : log_(Log) {
  header_ = QStringLiteral("Trip Log \"%1\"").arg(Log.GetDisplayName());
  const TDateTime start = Log.Header.StartTime;
  double local = start;
  if (!zone_.GetLocalTimeFromUTC(start, local)) local = start;
  QString notes = QString::fromUtf8(Log.Notes);
  if (!notes.isEmpty()) notes += QLatin1Char('\r');
  const int period = std::min<int>(Log.Header.TripLogPeriod, kTripLogPeriodCount - 1);
  // The arguments are filled into the literal before the notes are joined on, so a "%1" typed in
  // the notes stays as it is.
  labelStart_ = notes + QStringLiteral("\"%1\" type\r%2-period, Started %3\r")
                            .arg(QString::fromLatin1(kTripLogTypeNames[std::min<int>(Log.Header.TripLogType, TLATypical)]),
                                 QString::fromLatin1(kTripLogPeriodNames[period]),
                                 formatOrEmpty(QStringLiteral("c"), local).toLower());
  const SpeedUnitIndex unit = ModelPreferences().Values().SpeedUnit;
  speedFactor_ = SpeedFactorOf(unit);
  unitEnd_ = QLatin1Char(' ') + SpeedUnitAbbreviation(unit);
}

// The text shows hours, minutes and seconds only: one text per second of the
// day serves every point in that second, of whatever day.
int TTripLogPointTexts::secondOfDay(TDateTime Local) {
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(Local, h, m, s, ms);  // the formatting's own split (raises as it does)
  // Lies between 0 and 86399, the index range of both time caches; 01:02:03 gives 3723.
  return h * 3600 + m * 60 + s;
}

// The table is allocated at the first request and a null string marks a second not formatted yet.
// It is not resized again, so the returned reference stays valid while the object lives.
const QString& TTripLogPointTexts::timeOfDay(TDateTime Local) const {
  const int second = secondOfDay(Local);
  if (timesOfDay_.empty()) timesOfDay_.resize(size_t(kSecondsPerDay));
  QString& text = timesOfDay_[size_t(second)];
  if (text.isNull()) text = lowerTimeOfDay(Local);
  return text;
}

// Appends the part of the label before the time of day and returns the local time and speed that
// the callers put after it. Index must be valid, as it is not checked here. For index 0 and a
// relative time of 0.25 days the text is "Point #1, at 21600.0 seconds (".
TTripLogPointTexts::PointValues TTripLogPointTexts::appendLabelHead(QByteArray& Out, int Index) const {
  const TTripLogPoint& p = log_.Points[size_t(Index)];
  const double seconds = std::fabs(double(p.RelativeTime)) * kSecondsPerDay;
  const double utc = log_.Header.StartTime + std::fabs(double(p.RelativeTime));
  PointValues v;
  if (!zone_.GetLocalTimeFromUTC(utc, v.Local)) v.Local = utc;
  // The stored metres per second become miles per hour by the division, and the factor turns these
  // into the user's unit.
  v.Speed = double(p.Speed) * speedFactor_ / kMetresPerSecondPerMph;
  const qsizetype start = Out.size();
  // Makes room for the longest possible result, as the Put functions write through a bare pointer:
  // the fixed pieces take 22 of the 32 characters. The pointer is taken after the resize, which
  // may move the buffer, and the unused rest is cut off at the end.
  Out.resize(start + 32 + kAsprintfIntMaxChars + AsprintfFixedMaxChars(1));
  char* to = Out.data() + start;
  to = std::copy_n("Point #", 7, to);
  to = PutAsprintfInt(to, Index + 1);
  to = std::copy_n(", at ", 5, to);
  to = PutAsprintfFixed(to, seconds, 1);
  to = std::copy_n(" seconds (", 10, to);
  Out.resize(to - Out.constData());
  return v;
}

// Builds the same text as AppendLabelEnd, but as a QString and without a form; a change to the
// wording has to be made in both.
QString TTripLogPointTexts::LabelEnd(int Index) const {
  QByteArray text;
  text.reserve(64);
  const PointValues v = appendLabelHead(text, Index);
  QString end = QString::fromLatin1(text) + timeOfDay(v.Local);
  text = "), ";
  AppendAsprintfFixed(text, v.Speed, 1);
  end += QLatin1String(text);
  end += unitEnd_;
  return end;
}

void TTripLogPointTexts::AppendLabelEnd(QByteArray& Out, int Index, TextForm Form) const {
  // The cached bytes are valid for one form only, so another form discards them. Switching back
  // and forth on one object would rebuild the large table each time.
  if (form_ != Form) {
    form_ = Form;
    formedTimesOfDay_.assign(size_t(kSecondsPerDay), FormedTime());
    formedTimes_.clear();
    formedUnitEnd_.clear();
    Form(formedUnitEnd_, unitEnd_);
  }
  // The head and the speed digits are plain ASCII and go in unformed; only the time and the unit
  // pass through Form.
  const PointValues v = appendLabelHead(Out, Index);
  FormedTime& time = formedTimesOfDay_[size_t(secondOfDay(v.Local))];
  if (time.Length < 0) {
    // The offset is noted before Form appends to the shared buffer, and the length follows from
    // its growth. Offsets are kept rather than pointers because the buffer may move as it grows.
    time.At = formedTimes_.size();
    Form(formedTimes_, lowerTimeOfDay(v.Local));
    time.Length = formedTimes_.size() - time.At;
  }
  Out.append(formedTimes_.constData() + time.At, time.Length);
  const qsizetype start = Out.size();
  Out.resize(start + 3 + AsprintfFixedMaxChars(1));
  char* to = std::copy_n("), ", 3, Out.data() + start);
  Out.resize(PutAsprintfFixed(to, v.Speed, 1) - Out.constData());
  Out += formedUnitEnd_;
}

void TTripLog::GetTripLogStopText(int StopIndex, QString& HeaderText, QString& Label) const {
  // An unknown or empty stop still gets the header, with an empty label.
  if (StopIndex < 0 || StopIndex >= int(TripLogStops.size()) || !TripLogStops[size_t(StopIndex)]) {
    GetTripLogPointText(-1, HeaderText, Label);
    return;
  }
  const TTripLogStop& stop = *TripLogStops[size_t(StopIndex)];
  GetTripLogPointText(stop.StoppedAtIndex, HeaderText, Label);
  // Both times are in days, so a difference of 0.0005 reads "43.2 sec".
  Label += QString::asprintf("\nStopped for %.1f sec", (stop.ResumedAtTime - stop.StoppedAtTime) * kSecondsPerDay);
}

void TTripLog::GetIntersectionsStraddlingPoint(TDiagramRoute* Diagram, int PointIndex, IntersectionLink*& Downstream,
                                               IntersectionLink*& Upstream) {
  Downstream = Upstream = nullptr;
  if (!Diagram) return;
  // Must run before the list of invisible logs is read, since that list is its result; a log that
  // is invisible on the diagram gets no intersections.
  ClassifyVisibilityOnDiagram(Diagram);
  const auto& invisible = Diagram->InvisibleTripLogs;
  if (std::find(invisible.begin(), invisible.end(), this) != invisible.end()) return;
  // The crossings are expected in the order of their point index. With crossings at points 10, 40
  // and 90, point 40 lies between 10 (upstream) and 40 (downstream); point 5 has no upstream one
  // and point 95 no downstream one.
  const TIntersectionCrossingList& crossings = CalculateIntersectionsEnRoute(Diagram);
  size_t k = 0;
  while (k < crossings.size() && crossings[k].StartingIndex < PointIndex) ++k;
  if (k < crossings.size()) Downstream = crossings[k].Intersection;
  if (k >= 1) Upstream = crossings[k - 1].Intersection;
}

namespace {
// Initialised at compile time, so the slot is ready before the registration below runs during
// start-up.
constinit TServiceSlot<IOpenDiagramWindows> diagramWindows;
}  // namespace

IOpenDiagramWindows& OpenDiagramWindows() { return diagramWindows.Get(); }
void SetOpenDiagramWindows(IOpenDiagramWindows* windows) { diagramWindows.Set(windows); }
bool OpenDiagramWindowsInstalled() { return diagramWindows.Installed(); }
[[maybe_unused]] static const bool kOpenDiagramWindowsListed =
    diagramWindows.Register("IOpenDiagramWindows", {"OpenDiagrams"});

double TTripLog::GetDesignSpeedMPS(int PointIndex) {
  return GetDesignSpeedMPS(PointIndex, OpenDiagramWindows().OpenDiagrams());
}

// Gives 0 when no speed can be found. The first diagram in the list with a crossing on either side
// of the point decides; later ones are not looked at.
double TTripLog::GetDesignSpeedMPS(int PointIndex, const std::vector<TDiagramRoute*>& Diagrams) {
  if (PointIndex < 0 || PointIndex >= PointCount()) return 0;
  TDiagramRoute* diagram = nullptr;
  IntersectionLink* down = nullptr;
  IntersectionLink* up = nullptr;
  for (TDiagramRoute* d : Diagrams) {
    if (!d || !d->FirstIntersect[0]) continue;
    GetIntersectionsStraddlingPoint(d, PointIndex, down, up);
    if (down || up) {
      diagram = d;
      break;
    }
  }
  if (!diagram) return 0;
  const double heading = Points[size_t(PointIndex)].Heading;

  // Crossed twice in a row: the heading tells which way the point went.
  if (up && up == down) {
    // The position in the crossing list is searched again with the same rule as in
    // GetIntersectionsStraddlingPoint, which hands out only the intersections.
    const TIntersectionCrossingList& crossings = CalculateIntersectionsEnRoute(diagram);
    size_t k = 0;
    while (k < crossings.size() && crossings[k].StartingIndex < PointIndex) ++k;
    if (k >= 1 && k < crossings.size()) {
      auto headingAt = [this](int index) {
        return index >= 0 && index < PointCount() ? double(Points[size_t(index)].Heading) : 0.0;
      };
      const double p = textsAngleApart(heading, headingAt(crossings[k - 1].StartingIndex));
      const double r = textsAngleApart(heading, headingAt(crossings[k].StartingIndex));
      // A heading nearer to that of the later crossing means the point is already on its way back.
      // For crossings A, B, B, A and a point between the two B, the pair becomes B to A then, and
      // otherwise A to B. With no crossing before or after the pair, the neighbour test below
      // decides.
      if (k + 1 < crossings.size() && (p > r || k < 2))
        down = crossings[k + 1].Intersection;
      else if (k >= 2)
        up = crossings[k - 2].Intersection;
    }
  }

  // One end only (or still the same): the neighbour the heading points at.
  if (up == down || !up || !down) {
    // From here on, up is the known intersection and down is chosen anew from its two neighbours.
    if (!up) up = down;
    if (!up) return 0;
    double apart[2];
    for (int n = 0; n < 2; ++n) {
      const IntersectionLink* neighbour = up->NextIntersect[n];
      apart[n] = neighbour ? textsAngleApart(heading, textsBearing(*up, *neighbour)) : kTextsNoNeighbour;
    }
    // A tie, as when neither neighbour exists, leaves down as it was: null ends in 0 below, while
    // the same intersection as up counts as direction 0.
    if (apart[0] < apart[1])
      down = up->NextIntersect[0];
    else if (apart[0] > apart[1])
      down = up->NextIntersect[1];
  }
  if (!down) return 0;

  // The direction is the index of the neighbour being driven towards, and selects the approach
  // data in the upstream intersection's plan.
  const int direction = down == up->NextIntersect[1] ? 1 : 0;
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(up);
  if (!plan) return 0;
  // Copied out of the packed record: a reference to its array is misaligned.
  const float postedSpeed = plan->ApproachData[direction].ApproachWide.BandSpeed[scPostedSpeedLimit];
  const float designSpeed = plan->ApproachData[direction].ApproachWide.BandSpeed[scDesignSpeed];
  // The posted limit is used only if the diagram shows that speed category for this direction. A
  // value of 0.1 or less counts as not set: a missing limit falls back to the design speed, and a
  // missing design speed gives 0.
  const bool posted = diagram->ArterialParameters.FlowVisibility[direction].FlowSpeedCategory == 1;
  double mph = 0;
  if (posted && postedSpeed > 0.1)
    mph = postedSpeed;
  else if (designSpeed > 0.1)
    mph = designSpeed;
  return mph * kMetresPerSecondPerMph;
}

// ---- list rows

TTripLogListRow GPSViewRow(TTripLog& Log) {
  TTripLogListRow row;
  row.Log = &Log;
  row.Caption = Log.GetDisplayName();
  row.Checked = Log.IsVisibleInTimingPlan(Doc().currentTimingPlanIndex());
  const TDateTime local = LocalStartTime(Log);
  const int period = std::min<int>(Log.Header.TripLogPeriod, kTripLogPeriodCount - 1);
  const int day = dayNumber(local);
  // Qt counts the days from Monday as 1 to Sunday as 7, so day 1 becomes 7 and day 2 becomes 1.
  row.Texts << formatOrEmpty(QStringLiteral("ddddd"), local) << formatOrEmpty(QStringLiteral("tt"), local)
            << QLocale().dayName(day == 1 ? 7 : day - 1, QLocale::ShortFormat)
            << QString::fromLatin1(kTripLogTypeNames[std::min<int>(Log.Header.TripLogType, TLATypical)])
            << QString::fromLatin1(kTripLogPeriodNames[period]) << Log.GetDurationString()
            << QString::number(Log.PointCount());
  // The keys stand in the same order as the texts; the weekday and period columns carry their
  // numbers and the rest -1.
  row.Keys = {-1, -1, day, -1, period, -1, -1};
  return row;
}

// RunNumber counts from 0: the text shows it plus one, while the key keeps it unchanged.
// TravelTimeAndDelayRow overwrites this sixth column, so its place must not move.
TTripLogListRow BasicCalculationRow(TTripLog& Log, int RunNumber) {
  TTripLogListRow row;
  row.Log = &Log;
  row.Caption = Log.GetDisplayName();
  row.Checked = Log.UseForCalculation;
  const TDateTime local = LocalStartTime(Log);
  const int period = std::min<int>(Log.Header.TripLogPeriod, kTripLogPeriodCount - 1);
  const int day = dayNumber(local);
  row.Texts << formatOrEmpty(QStringLiteral("ddddd"), local) << formatOrEmpty(QStringLiteral("tt"), local)
            << QLocale().dayName(day == 1 ? 7 : day - 1, QLocale::ShortFormat)
            << QString::fromLatin1(kTripLogTypeNames[std::min<int>(Log.Header.TripLogType, TLATypical)])
            << QString::fromLatin1(kTripLogPeriodNames[period]) << QString::number(RunNumber + 1);
  row.Keys = {-1, -1, day, -1, period, RunNumber};
  return row;
}

// Counts how often the most repeated stretch between two successive nodes was driven, in either
// direction. For A, B, C, B, A the stretch A-B returns once as B-A, which gives 2 runs; fewer than
// two nodes give 1 run and no direction.
TTravelTimeAndDelayRuns CountTravelTimeAndDelayRuns(const std::vector<const IntersectionLink*>& CrossedNodes) {
  TTravelTimeAndDelayRuns r;
  // The test for fewer than two nodes keeps the unsigned subtraction from wrapping round on an
  // empty list.
  const size_t pairs = CrossedNodes.size() < 2 ? 0 : CrossedNodes.size() - 1;
  for (size_t i = 0; i < pairs; ++i) {
    const IntersectionLink* a = CrossedNodes[i];
    const IntersectionLink* b = CrossedNodes[i + 1];
    if (a && a->NextIntersect[0] == b) r.Direction[0] = true;
    if (a && a->NextIntersect[1] == b) r.Direction[1] = true;
  }
  int most = 0;
  for (size_t i = 0; i < pairs; ++i) {
    const IntersectionLink* a = CrossedNodes[i];
    const IntersectionLink* b = CrossedNodes[i + 1];
    int repeats = 0;
    // Looking at later pairs is enough, because the first occurrence of a stretch meets its other
    // occurrences.
    for (size_t j = i + 1; j < pairs; ++j) {
      const IntersectionLink* c = CrossedNodes[j];
      const IntersectionLink* d = CrossedNodes[j + 1];
      if ((c == a && d == b) || (c == b && d == a)) ++repeats;
    }
    most = std::max(most, repeats);
  }
  r.Runs = 1 + most;
  return r;
}

TTripLogListRow TravelTimeAndDelayRow(TTripLog& Log, const TDiagramRoute& Diagram,
                                      const std::vector<const IntersectionLink*>& CrossedNodes) {
  // The run number 0 is only a filler; the text and key at index 5 are replaced by the counted
  // runs.
  TTripLogListRow row = BasicCalculationRow(Log, 0);
  const TTravelTimeAndDelayRuns runs = CountTravelTimeAndDelayRuns(CrossedNodes);
  row.Texts[5] = QString::number(runs.Runs);
  row.Keys[5] = runs.Runs;
  if (runs.Direction[0] && runs.Direction[1]) {
    row.Texts << QStringLiteral("Both");
    row.Keys.push_back(2);
  } else {
    // A log that follows neither direction is listed under direction 0 as well.
    const int d = runs.Direction[1] ? 1 : 0;
    const ArtOrientationIndex right = Diagram.ArterialParameters.ArterialWide.OrientationOfRight;
    row.Texts << QString::fromLatin1(ArtOrientationNames[OrientationOfDirection[right][d]]);
    row.Keys.push_back(d);
  }
  return row;
}
