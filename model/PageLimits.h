#pragma once
// Ranges of a diagram's page look as its dialog gives them: page size and
// margins in inches, font sizes in points. Values beyond them come only from
// damaged files; they size the drawing (a font of thousands of points, a
// page of 1e30 inches) and are refused where they are read.
#include <QString>
#include <cmath>

#include "appbase/NetworkRecords.h"

inline constexpr double kMinPageInches = 0.5;
inline constexpr double kMaxPageInches = 96;
inline constexpr double kMinMarginInches = 0.5;
inline constexpr double kMaxMarginInches = 48;
// The editors' size lists reach up to 72 points. A stored size of 0 (older
// files) or below (a height in pixels) draws no larger than its magnitude.
inline constexpr int kMaxFontPoints = 72;

// Whether value lies in lo..hi as a dialog showing decimals places sees it.
inline bool InShownRange(double value, double lo, double hi, int decimals) {
  const double p = std::pow(10.0, decimals);
  return std::isfinite(value) && std::round(value * p) >= std::round(lo * p) &&
         std::round(value * p) <= std::round(hi * p);
}

// Empty when the page values are what the dialog allows (margins count only
// when the diagram is not centred), else what is wrong.
inline QString DiagramPageProblem(double height, double width, double topMargin, double leftMargin, bool centred) {
  auto bad = [](const char* what, double v) {
    return QStringLiteral("the diagram's %1 (%2 inches) is out of range").arg(QLatin1String(what)).arg(v);
  };
  if (!InShownRange(height, kMinPageInches, kMaxPageInches, 3)) return bad("height", height);
  if (!InShownRange(width, kMinPageInches, kMaxPageInches, 3)) return bad("width", width);
  if (!centred && !InShownRange(topMargin, kMinMarginInches, kMaxMarginInches, 2)) return bad("top margin", topMargin);
  if (!centred && !InShownRange(leftMargin, kMinMarginInches, kMaxMarginInches, 2))
    return bad("left margin", leftMargin);
  return QString();
}

inline bool FontSizeInRange(int size) { return size >= -kMaxFontPoints && size <= kMaxFontPoints; }
