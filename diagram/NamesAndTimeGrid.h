#pragma once
// The text around a diagram's time axis and the grid on it: the title row
// (network cycle, caption and plan, date and orientation), the rows below the
// diagram (names, offsets, distances, travel times, cycle lengths), the lines
// at every network cycle boundary with their times of day, and the major and
// minor time markers. The row bottoms written here are what the diagram
// window's hit tests read.
#include <vector>

#include <QString>

class Canvas;
class TDiagramRoute;
struct IntersectionLink;
struct LayoutParamRecord;

// Bottoms of the text rows below the diagram for the layout preferences,
// counted from the time-space frame's bottom (as the drawing fills them).
struct TextRowBottoms {
  int TopOneClickRow = 0;
  int OffsetsRow = 0;
  int BelowNamesClickRow[3] = {};
  int BottomOneClickRow = 0;
};
TextRowBottoms ComputeTextRowBottoms(const LayoutParamRecord& layout, bool timeLocation, int timeSpaceBottom,
                                     int shiftPerName);

// The name row text of an intersection by the name and ID choices.
QString IntersectionNameText(const IntersectionLink& link, bool withName, bool withID);

// Travel-time texts: "<12.3" (" sec" added at the last intersection) and "12.3> sec".
QString LeftBoundTravelTimeText(double seconds, int decimals, bool last);
QString RightBoundTravelTimeText(double seconds, int decimals);

// Left x of the caption in the title row.
int TitleCaptionX(int cycleTextRight, int graphRight, int glyphWidth, int dateWidth, int captionWidth);

// One time mark: its time on the axis and the value its label shows.
struct TimeMark {
  double Seconds = 0;
  int Label = 0;
};
// Marks every interval seconds from 0 while below maxSecond + secondsPerPixel;
// with restart, counting starts again at every cycle boundary (a shorter last
// interval before it). Nothing for an interval that is not positive.
std::vector<TimeMark> TimeMarkPositions(double maxSecond, double secondsPerPixel, double interval, double cycle,
                                        bool restartEachCycle);
// The minor marks that do not lie within tolerance of a major mark.
std::vector<TimeMark> MinorMarksApartFromMajor(const std::vector<TimeMark>& minor, const std::vector<TimeMark>& major,
                                               double tolerance);
// Point size of the time labels: round(SecondsPerMark x 30 / VScale), or 0
// (the split font's size) when that is not smaller than splitFontSize or
// cannot be computed.
int TimeLabelFontSize(double secondsPerMark, double vScale, int splitFontSize);

// Where the cycle-boundary labels go: the middle of the widest gap between
// adjacent intersections (the first on ties) and the left intersection of
// that pair; one intersection: the middle between it and rightEdge.
void T0LabelPlace(const TDiagramRoute& route, int rightEdge, int& x, IntersectionLink*& owner);

void WriteIntersectionNames(Canvas& canvas, TDiagramRoute& route);
void WriteDiagramTitle(Canvas& canvas, TDiagramRoute& route);
void DrawT0Lines(Canvas& canvas, TDiagramRoute& route);
void DrawTimeMarkers(Canvas& canvas, TDiagramRoute& route);
