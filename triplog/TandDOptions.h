#pragma once
// The travel time and delay options: the stop, resume and below-speed
// thresholds of the link analysis, what the report shows, the point-filter
// parameters and two settings of the trip-log plot window, in one stored
// 140-byte record; beside it the agency title of reports, the speed and stop
// colour bins with the KML options, and the report's column widths. One
// program-wide set, read from and written to the settings store; older
// stored layouts are brought up to the current one on reading.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "appbase/NetworkRecords.h"

#pragma pack(push, 1)
struct TTandDOptionsRecord {
  float StopSpeed;          // mph: at or below it a point is stopped
  float ResumeSpeed;        // mph: a stopped vehicle moves again above it
  float BelowSpeed[2];      // mph: thresholds #1 and #2 of the time and distance below speed
  int32_t Reserved0;        //
  uint16_t IncludedSpeeds;  // set of speeds the trip-log plot draws (bit = ordinal)
  uint8_t Reserved1[2];
  float SpeedRatio;               // point filter: maximum speed ratio
  float DistanceTolerance;        // point filter: minimum distance
  float MaxAcceleration;          // point filter: from speeds only
  float MaxAccelerationPosition;  // point filter: from positions and speeds
  uint8_t ReferencePoint;         // point filter: 0 previous point, 1 last good point
  uint8_t ReportFlags;            // bit 0: reports are not docked when created
  uint8_t Reserved2[2];
  float MaxSpeedDifference;  // point filter: calculated against measured speed
  uint8_t IncludeDateRange;
  uint8_t IncludeDaysOfWeek;
  uint8_t IncludeStartTimeRange;
  uint32_t SummaryStatistics;  // bit 2 goes with bit 14, bit 3 with bit 24
  uint8_t Reserved3[5];
  uint8_t Version;       // layout version
  uint8_t SummaryFlags;  // bit 0 % differences, 1 empty rows, 2 no legend, 3 no contents links
  uint8_t PlotType;      // 0 speed against distance, 1 time against distance
  uint8_t ColumnCount;   // written as 75
  uint8_t Columns[75];   // column c of the report is shown
  uint8_t Reserved4;
};

// One colour bin: for speed bins the lower bound is a percentage of the
// link's design speed, for stop bins a stop duration in seconds.
struct TTripLogSpeedColor {
  float LowerBinBound;
  uint32_t IconColor;  // red in the low byte, then green, then blue
  int32_t Reserved1;
  int32_t Reserved2;
};

struct TTripLogKMLOptions {
  uint8_t Flags;              // bit 0: include the name of each point
  float IconScale;            // relative size of KML icons
  uint8_t LowSpeedColorRule;  // 0 lowest bin only, 1 below ResumeSpeed, 2 below UserDefinedLowSpeed
  uint8_t Reserved[2];
  float UserDefinedLowSpeed;  // mph
};
#pragma pack(pop)
static_assert(sizeof(TTandDOptionsRecord) == 140);
static_assert(offsetof(TTandDOptionsRecord, StopSpeed) == 0);
static_assert(offsetof(TTandDOptionsRecord, ResumeSpeed) == 4);
static_assert(offsetof(TTandDOptionsRecord, BelowSpeed) == 8);
static_assert(offsetof(TTandDOptionsRecord, IncludedSpeeds) == 20);
static_assert(offsetof(TTandDOptionsRecord, SpeedRatio) == 24);
static_assert(offsetof(TTandDOptionsRecord, DistanceTolerance) == 28);
static_assert(offsetof(TTandDOptionsRecord, MaxAcceleration) == 32);
static_assert(offsetof(TTandDOptionsRecord, MaxAccelerationPosition) == 36);
static_assert(offsetof(TTandDOptionsRecord, ReferencePoint) == 40);
static_assert(offsetof(TTandDOptionsRecord, ReportFlags) == 41);
static_assert(offsetof(TTandDOptionsRecord, MaxSpeedDifference) == 44);
static_assert(offsetof(TTandDOptionsRecord, IncludeDateRange) == 48);
static_assert(offsetof(TTandDOptionsRecord, IncludeDaysOfWeek) == 49);
static_assert(offsetof(TTandDOptionsRecord, IncludeStartTimeRange) == 50);
static_assert(offsetof(TTandDOptionsRecord, SummaryStatistics) == 51);
static_assert(offsetof(TTandDOptionsRecord, Version) == 60);
static_assert(offsetof(TTandDOptionsRecord, SummaryFlags) == 61);
static_assert(offsetof(TTandDOptionsRecord, PlotType) == 62);
static_assert(offsetof(TTandDOptionsRecord, ColumnCount) == 63);
static_assert(offsetof(TTandDOptionsRecord, Columns) == 64);
static_assert(sizeof(TTripLogSpeedColor) == 16);
static_assert(sizeof(TTripLogKMLOptions) == 12);
static_assert(offsetof(TTripLogKMLOptions, IconScale) == 1);
static_assert(offsetof(TTripLogKMLOptions, LowSpeedColorRule) == 5);
static_assert(offsetof(TTripLogKMLOptions, UserDefinedLowSpeed) == 8);

using TTripLogColorBinArray = std::vector<TTripLogSpeedColor>;

// The layout the program writes.
// Speeds are classed into colour bins against this (45 mph, in m/s) where no
// link gives a design speed.
inline constexpr double kDefaultDesignSpeedMps = 20.1168;
inline constexpr uint8_t kCurrentTTandDOptionsVersion = 8;
// The oldest stored form, without version.
inline constexpr int kOldestTTandDOptionsSize = 96;

// The report's pixel widths of the time, node and statistic-label columns,
// measured before each report (not stored).
struct TTandDReportGeometry {
  int32_t TimeColumnWidth = 100;
  int32_t NodeColumnWidth = 100;
  int32_t LabelColumnWidth = 100;
};

// The program's one set of options.
struct TTandDOptionSet {
  TTandDOptionsRecord Record;
  QString AgencyTitle;
  TTripLogColorBinArray SpeedColors;
  TTripLogColorBinArray StopColors;
  TTripLogKMLOptions KMLOptions;
  TTandDReportGeometry Geometry;
};
TTandDOptionSet& TTandDOptions();
// Every value back to its default (start-up and tests).
void ResetTTandDOptions();

// The default record (Version 6, as stored by the first program that wrote it).
TTandDOptionsRecord DefaultTTandDOptionsRecord();
// The four default speed bins.
void SetDefaultTripLogSpeedColors();
TTripLogColorBinArray DefaultTripLogStopColors();

// Bit 2 of SummaryStatistics follows bit 14 and bit 3 follows bit 24.
uint32_t CoupledSummaryStatistics(uint32_t Statistics);

// A stored record of layout 3 to 7 (Size: the stored size, 125, 131, 134 or
// 136; 140 for the copy of configuration files) in the current layout.
void GetNewTTandDOptionsRecord(const TTandDOptionsRecord& Old, int Size, TTandDOptionsRecord& New);
// The current record in the layout-3 form carried for older readers.
void GetOldTTandDOptionsRecord(const TTandDOptionsRecord& New, TTandDOptionsRecord& Old);
// The stored bytes of "TravelTimeAndDelayOptions" (any size) laid over
// Defaults and brought up to the current layout.
TTandDOptionsRecord ConvertStoredTTandDOptions(const QByteArray& Stored, const TTandDOptionsRecord& Defaults);

// Reads every value from the settings (fallback keys of older versions);
// missing values keep their current contents.
void LoadTTandDOptions();
// Writes them to the program's key; the record as the current layout.
void SaveTTandDOptions();

// The colour bin of a speed, both speeds in SpeedUnit: the last bin whose
// bound (percent of DesignSpeed) lies strictly below Speed; below the
// low-speed limit of the KML options' rule, bin 0.
int GetTripLogSpeedColorBin(SpeedUnitIndex SpeedUnit, double DesignSpeed, double Speed);

// The stream values of the options ("TripLogKMLOptions",
// "TripLogStopKMLOptions", "TravelTimeAndDelayColumnSelections") are made of
// configuration-file sections, which the configuration files read and write.
// The null object: the values are neither read nor written.
class ITandDOptionSections {
 public:
  virtual ~ITandDOptionSections() = default;
  // Reads the sections of one stream value into the option set (the speed
  // bins with the KML options, the stop bins, or the report columns);
  // whether it could. Null: false.
  virtual bool ReadSections(const QByteArray& /*stream*/, TTandDOptionSet& /*options*/) { return false; }
  // The stream value Name built from the option set; false when it is not
  // to be written. Null: false.
  virtual bool WriteSections(const QString& /*name*/, const TTandDOptionSet& /*options*/, QByteArray& /*stream*/) {
    return false;
  }
};
ITandDOptionSections& TandDOptionsSections();
// nullptr puts the null object back.
void SetTandDOptionsSections(ITandDOptionSections* sections);
bool TandDOptionsSectionsInstalled();
