#pragma once
// The trip-log plot's summaries leaving the program: the instantaneous and
// link averages or medians of each trip-log type as KML placemarks coloured
// by speed (dots for instantaneous points, lines for links) and as GPX
// tracks; the file-name rules of the plot's save commands. Links bend with
// the network view's curves (a B-spline through their control points) and
// are shifted towards the driving side by half the distance tolerance, so
// that the two directions of travel lie side by side.
#include <QString>

#include "analysis/TripLogPlot.h"
#include "triplog/TripLogExports.h"

class QIODevice;

// FileName with "." Ext appended when it has no extension; when its name
// (without folder) begins with DefaultFileName (case ignored), only the rest
// of the name counts.
QString AddDefaultExtension(const QString& FileName, const QString& Ext, const QString& DefaultFileName);
// Page Page (0-based) of a "Save All": " p%3d" before the extension.
QString PlotPageFileName(const QString& FileName, int Page);

// The plot's text table (the "Copy Plot" text and the TSV save): each run's
// points under its trip log's start, the instantaneous summaries, then where
// each intersection is crossed. Lines without their ends.
QStringList BuildPlotTable(const TPlotModel& Plot);

// The instantaneous summary of kind Summary as tab-separated tables, one per
// type that has the line (" <type>" before the extension when there are
// several), under the plot's title lines; the files written. EWriteError.
QStringList SaveInstantaneousTables(const TPlotModel& Plot, TSummaryKind Summary, const QString& FileName,
                                    const QStringList& TitleLines);
// The instantaneous or link summary as PointZ shapefiles, one per type as
// above; the files written. EWriteError.
QStringList SaveSummaryShapefiles(const TPlotModel& Plot, bool Link, TSummaryKind Summary, const QString& FileName);

// The KML (TFGoogleKml) or GPX (TFGpx) document of the instantaneous or link
// summaries of kind Summary of every type that has that line. FileName gives
// the document's and the folders' names. False (nothing written) when no
// type has the line.
bool WriteInstantaneousAverages(QIODevice& Device, const TPlotModel& Plot, TSummaryKind Summary,
                                const QString& FileName, TTextFileIndex Format);
bool WriteLinkAverages(QIODevice& Device, const TPlotModel& Plot, TSummaryKind Summary, const QString& FileName,
                       TTextFileIndex Format);

// The vertices of link P (entries P and P + 1 of the link table), degrees
// (longitude, latitude): its two ends, and 15 points of the curve between
// them when either end's link shape bends it.
std::vector<std::pair<double, double>> LinkVertices(const TPlotModel& Plot, int P);
