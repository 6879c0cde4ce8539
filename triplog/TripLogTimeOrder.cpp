#include "triplog/TripLogTimeOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/Units.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogXmlImport.h"

std::vector<bool> LongestRisingTimes(const std::vector<double>& Times, bool FirstFixed) {
  const size_t n = Times.size();
  std::vector<bool> keep(n, false);
  if (n == 0) return keep;
  const size_t from = FirstFixed ? 1 : 0;
  const double floor = FirstFixed ? Times[0] : -HUGE_VAL;
  const auto candidate = [&](size_t i) { return !std::isnan(Times[i]) && (!FirstFixed || Times[i] > floor); };
  // A track already in order, nearly every one, is its own longest rising
  // sequence: kept whole without the search's tables (tens of MB for a
  // track of a million points).
  bool rising = true;
  for (size_t i = from; i < n && rising; ++i) rising = candidate(i) && (i == from || Times[i] > Times[i - 1]);
  if (rising) return std::vector<bool>(n, true);
  // From the end: longest[i] is the length of the longest rising sequence
  // that starts at i (patience sorting on the negated times).
  std::vector<uint32_t> longest(n, 0);
  std::vector<double> tails;
  for (size_t i = n; i-- > from;) {
    if (!candidate(i)) continue;
    const double v = -Times[i];
    const auto at = std::lower_bound(tails.begin(), tails.end(), v);
    longest[i] = uint32_t(at - tails.begin()) + 1;
    if (at == tails.end())
      tails.push_back(v);
    else
      *at = v;
  }
  const size_t total = tails.size();
  if (total == 0) {
    if (FirstFixed) keep[0] = true;
    return keep;
  }
  // Where several sequences are as long, a glitch near an end of the track
  // competes with the true end point: the first half is taken as early in
  // the file as it can be (a glitch after the first point goes), the second
  // half as late (a glitch before the last point goes).
  std::vector<size_t> front(total), back(total);
  size_t need = total;
  double last = floor;
  for (size_t i = from; i < n && need > 0; ++i)
    if (longest[i] == need && Times[i] > last) {
      front[total - need] = i;
      last = Times[i];
      --need;
    }
  // Longest rising sequence ending at each index, for the walk from the end.
  std::vector<uint32_t> ending(n, 0);
  tails.clear();
  for (size_t i = from; i < n; ++i) {
    if (!candidate(i)) continue;
    const auto at = std::lower_bound(tails.begin(), tails.end(), Times[i]);
    ending[i] = uint32_t(at - tails.begin()) + 1;
    if (at == tails.end())
      tails.push_back(Times[i]);
    else
      *at = Times[i];
  }
  need = total;
  double next = HUGE_VAL;
  for (size_t i = n; i-- > from;) {
    if (!candidate(i)) continue;
    if (need < total && ending[i] == need + 1 && Times[i] == Times[back[need]]) {
      back[need] = i;  // of a time written twice the first stays
    } else if (need > 0 && ending[i] == need && Times[i] < next) {
      back[need - 1] = i;
      next = Times[i];
      --need;
    }
  }
  const size_t half = total / 2;
  const bool joins = half == 0 || (front[half - 1] < back[half] && Times[front[half - 1]] < Times[back[half]]);
  for (size_t k = 0; k < total; ++k) keep[k < half || !joins ? front[k] : back[k]] = true;
  if (FirstFixed) keep[0] = true;
  return keep;
}

QString ImportPointName(int Number, const QString& TrackName) {
  return QStringLiteral("point %1 of \"%2\"").arg(Number).arg(TrackName);
}

namespace {

QString utcText(TDateTime t) {
  if (!std::isfinite(t) || std::fabs(t) > 3e6)
    return QStringLiteral("%1 days after 30 December 1899").arg(t, 0, 'g', 6);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDate(t, y, mo, d);
  DecodeTime(t, h, mi, s, ms);
  return QStringLiteral("%1-%2-%3 %4:%5:%6 UTC")
      .arg(y, 4, 10, QLatin1Char('0'))
      .arg(mo, 2, 10, QLatin1Char('0'))
      .arg(d, 2, 10, QLatin1Char('0'))
      .arg(h, 2, 10, QLatin1Char('0'))
      .arg(mi, 2, 10, QLatin1Char('0'))
      .arg(s, 2, 10, QLatin1Char('0'));
}

QString spanText(double days) {
  const double s = days * kSecondsPerDay;
  if (s < 120) return QStringLiteral("%1 s").arg(s, 0, 'f', s < 10 ? 1 : 0);
  if (s < 3570) return QStringLiteral("%1 min").arg(s / 60, 0, 'f', 1);
  if (s < 172800) return QStringLiteral("%1 h").arg(s / 3600, 0, 'f', 1);
  return QStringLiteral("%1 days").arg(days, 0, 'f', 1);
}

// Why point i was left out: its time against the nearest kept points.
QString outOfOrderText(const std::vector<double>& times, const std::vector<bool>& keep, size_t i) {
  const double t = times[i];
  size_t prev = i, next = i + 1;
  while (prev > 0 && !keep[prev - 1]) --prev;
  while (next < times.size() && !keep[next]) ++next;
  const QString dated = QStringLiteral("dated %1").arg(utcText(t));
  if (prev > 0) {
    const double p = times[prev - 1];
    if (t == p) return dated + QStringLiteral(", the same time as the point before it");
    if (t < p) return dated + QStringLiteral(", %1 before the point before it").arg(spanText(p - t));
  }
  if (next < times.size()) {
    const double q = times[next];
    if (t == q) return dated + QStringLiteral(", the same time as the point after it");
    if (t > q) return dated + QStringLiteral(", %1 after the point after it").arg(spanText(t - q));
    return dated + QStringLiteral(", %1 before the point after it").arg(spanText(q - t));
  }
  return dated;
}

// How many of the kept points from First on would share their stored time
// (a single, in days from First) with the kept point before them.
size_t collapsedFrom(const std::vector<double>& times, const std::vector<size_t>& kept, size_t First) {
  size_t collapsed = 0;
  float before = 0;
  for (size_t k = First + 1; k < kept.size(); ++k) {
    const float t = float(times[kept[k]] - times[kept[First]]);
    if (!(t > before)) ++collapsed;
    before = t;
  }
  return collapsed;
}

}  // namespace

std::vector<bool> KeepImportedTimes(const std::vector<double>& Times, const std::vector<int>& Numbers,
                                    const QString& TrackName, TImportSkips& Skips) {
  std::vector<double> usable = Times;
  for (size_t i = 0; i < usable.size(); ++i) {
    if (std::isnan(usable[i])) {
      ++Skips.NoTime;
    } else if (!TTripLog::IsDateTimeCredible(usable[i])) {
      if (Skips.Undated++ == 0)
        Skips.FirstUndated =
            ImportPointName(Numbers[i], TrackName) + QStringLiteral(", dated %1").arg(utcText(usable[i]));
      usable[i] = NAN;
    }
  }
  std::vector<bool> keep = LongestRisingTimes(usable, false);
  // A first point so far before the rest (a week-number rollover) is in
  // order, but timed from it the rest's seconds no longer differ as singles
  // and would be lost: such a first point goes instead. A few rounds at most.
  std::vector<size_t> kept;
  for (size_t i = 0; i < keep.size(); ++i)
    if (keep[i]) kept.push_back(i);
  for (size_t first = 0, round = 0; round < 8 && first + 1 < kept.size(); ++round, ++first) {
    if (collapsedFrom(usable, kept, first + 1) + 1 >= collapsedFrom(usable, kept, first)) break;
    keep[kept[first]] = false;
  }
  for (size_t i = 0; i < usable.size(); ++i)
    if (!keep[i] && !std::isnan(usable[i]) && Skips.OutOfOrder++ == 0)
      Skips.FirstOutOfOrder =
          ImportPointName(Numbers[i], TrackName) + QStringLiteral(", ") + outOfOrderText(usable, keep, i);
  return keep;
}

std::vector<size_t> StoredTimePieces(const std::vector<double>& Times, double SplitGapSeconds) {
  std::vector<size_t> starts;
  if (Times.empty()) return starts;
  starts.push_back(0);
  const double gapDays = SplitGapSeconds / kSecondsPerDay;
  const double toleranceDays = kStoredTimeToleranceSeconds / kSecondsPerDay;
  size_t first = 0, lastPause = 0;
  float before = 0;
  for (size_t k = first + 1; k < Times.size(); ++k) {
    const double exact = Times[k] - Times[first];
    const float t = float(exact);
    // Rising is not enough: from some hours on a single's step outgrows a
    // millisecond, and a 1 s drive reads as 0.66 s, 0.99 s, 1.32 s.
    if (!(t > before) || std::fabs(double(t) - exact) > toleranceDays) {
      // The new piece starts with the drive under way; the points between
      // its start and k are timed again from there.
      first = lastPause > first ? lastPause : k;
      starts.push_back(first);
      lastPause = first;
      before = 0;
      k = first;
      continue;
    }
    if (Times[k] - Times[k - 1] > gapDays) lastPause = k;
    before = t;
  }
  return starts;
}

void NoteStoredTimePieces(const std::vector<size_t>& Pieces, const std::vector<double>& Times,
                          const std::vector<int>& Numbers, const QString& TrackName, TImportSkips& Skips) {
  if (Pieces.size() < 2) return;
  const size_t at = Pieces[1];
  if (Skips.TimeSplits == 0 && at < Times.size() && at < Numbers.size() && Pieces[0] <= at)
    Skips.FirstTimeSplit =
        ImportPointName(Numbers[at], TrackName) + QStringLiteral(", dated %1, %2 after the trip log's first point")
                                                      .arg(utcText(Times[at]), spanText(Times[at] - Times[Pieces[0]]));
  Skips.TimeSplits += int(Pieces.size() - 1);
}

QString ImportSkipsWarning(int PointsImported, const TImportSkips& Skips) {
  QStringList parts;
  if (Skips.NoTime > 0) parts << InvalidTimesWarning(PointsImported, Skips.NoTime);
  const auto skipped = [&](int count, const char* why, const QString& first) {
    parts << QStringLiteral("Of the %1 GPS points imported, %2 were skipped because %3.\nThe first: %4.")
                 .arg(PointsImported)
                 .arg(count)
                 .arg(QLatin1String(why), first);
  };
  if (Skips.OutOfOrder > 0)
    skipped(Skips.OutOfOrder, "their time is out of order with the points around them", Skips.FirstOutOfOrder);
  if (Skips.Undated > 0) skipped(Skips.Undated, "they are dated before 1950 or after 2149", Skips.FirstUndated);
  if (Skips.BadPosition > 0) skipped(Skips.BadPosition, "their position cannot be read", Skips.FirstBadPosition);
  if (Skips.BadValue > 0)
    skipped(Skips.BadValue, "an elevation, speed or course of theirs is not a number", Skips.FirstBadValue);
  if (Skips.OutOfRange > 0)
    skipped(Skips.OutOfRange, "an elevation, speed, course or heading of theirs lies outside what a receiver reports",
            Skips.FirstOutOfRange);
  if (Skips.TrackMarkers > 0)
    skipped(Skips.TrackMarkers, "they are placemarks within the times of a track of the file, its start or end markers",
            Skips.FirstTrackMarker);
  if (Skips.TimeSplits > 0)
    parts << QStringLiteral(
                 "%1 more trip logs were started within tracks, so that every point keeps its time to the "
                 "millisecond: a trip log times its points from its first one, less finely the longer it runs.\n"
                 "The first starts at %2.")
                 .arg(Skips.TimeSplits)
                 .arg(Skips.FirstTimeSplit);
  return parts.join(QStringLiteral("\n\n"));
}
