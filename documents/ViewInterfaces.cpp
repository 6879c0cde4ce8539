/*
 * Builds the zoom list from a geometric series around 100 % and translates between a list index, a
 * percentage and the fit flag. The constructor puts the fit entry's 0 in front of the computed
 * percentages, so an index means the same entry in the texts and in the values. The lookups only
 * read the list, and both directions must go on treating index 0 as fit.
 */
#include "documents/ViewInterfaces.h"

#include <cmath>

#include "platform/Delphi.h"

namespace {

// Delphi's RoundTo: x rounded (halves to even) to a multiple of 10^digit.
double roundTo(double x, int digit) {
  const double unit = std::pow(10.0, digit);
  return double(Round(x / unit)) * unit;
}

// q is the zoom as a ratio to 100 %. At q = 1.1487, 20q = 22.97 rounds to 23 and gives 115. Going
// down, the digit stays at 0 or above, so results remain multiples of 5: 0.2872 gives 6 * 5 = 30.
int zoomStep(double q, bool downward) {
  int d = int(Round(std::log10(q)));
  if (downward) d = std::max(d, 0);
  return int(Round(5 * roundTo(20 * q, d)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Zoom box

std::vector<int> ZoomBoxModel::ComputeZoomPercentages() {
  const double r = std::pow(2.0, 0.2);
  std::vector<int> up;
  for (double q = 1;; q *= r) {
    const int m = zoomStep(q, false);
    up.push_back(m);
    if (m >= 9800) break;
  }
  std::vector<int> down;  // nearest to 100 % first
  for (double q = 1;;) {
    q /= r;
    const int m = zoomStep(q, true);
    down.push_back(m);
    if (m <= 20) break;
  }
  std::vector<int> all(down.rbegin(), down.rend());
  all.insert(all.end(), up.begin(), up.end());
  return all;
}

ZoomBoxModel::ZoomBoxModel() {
  values_.push_back(0);
  const std::vector<int> percentages = ComputeZoomPercentages();
  values_.insert(values_.end(), percentages.begin(), percentages.end());
}

QStringList ZoomBoxModel::Items() const {
  QStringList items;
  items << QString::fromLatin1(kZoomToFitText);
  for (size_t i = 1; i < values_.size(); ++i) items << Format(QStringLiteral("%d%%"), {values_[i]});
  return items;
}

int ZoomBoxModel::Value(int index) const { return index > 0 && index < Count() ? values_[size_t(index)] : 0; }

int ZoomBoxModel::GetZoomIndex(bool ScaleToFit, int ScalingFactor) const {
  if (ScaleToFit) return 0;
  for (int i = 1; i < Count(); ++i)
    if (values_[size_t(i)] == ScalingFactor) return i;
  return -1;
}

void ZoomBoxModel::GetScaleFactor(int ScaleIndex, bool& ScaleToFit, int& ScalingFactor) const {
  ScaleToFit = ScaleIndex <= 0 || ScaleIndex >= Count();
  if (!ScaleToFit) ScalingFactor = values_[size_t(ScaleIndex)];
}

const ZoomBoxModel& ZoomEntries() {
  static const ZoomBoxModel model;
  return model;
}
