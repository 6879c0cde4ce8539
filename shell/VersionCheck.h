#pragma once
// The records and rules of the update check, free of widgets and of the
// network: the stored options, the published version list, version
// comparison and when a routine look is due.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>

#include "platform/DateTime.h"

// Stored as the 16-byte binary value "VersionCheckOptions", little-endian:
// AutoCheck @0 (1 byte, 3 unused), FrequencyDays @4 (Int32), LastChecked @8
// (double, local time, 0 = never).
struct VersionCheckOptions {
  bool AutoCheck = true;
  int32_t FrequencyDays = 15;
  TDateTime LastChecked = 0;
};
inline constexpr int kVersionCheckOptionsSize = 16;
inline constexpr int kMinCheckFrequencyDays = 1;
inline constexpr int kMaxCheckFrequencyDays = 300;

QByteArray PackVersionCheckOptions(const VersionCheckOptions& options);
// Bytes beyond the given ones keep the defaults' values; more than 16 bytes
// is no record of ours and gives the defaults.
VersionCheckOptions UnpackVersionCheckOptions(const QByteArray& bytes);

// The options in memory, and the days added to the frequency after each
// look started since the last successful one.
VersionCheckOptions& VersionCheckOpts();
extern double UpdateCheckRetryDelay;
inline constexpr double kUpdateCheckRetryStep = 1.0 / 720;  // two minutes

// Loads from the current key only, and only while nothing was loaded or
// saved (LastChecked 0): a value that is missing, not binary or longer
// than the record leaves the defaults.
void LoadVersionCheckOptions();
void SaveVersionCheckOptions();

// Compares dotted version numbers component by component, a missing
// component counting as 0. Position is the 1-based component where they
// first differ (0 for identical strings). A component that is not a number
// gives 0.
int CompareVersionStr(const QString& Lhs, const QString& Rhs, int& Position);
// Digits separated by single dots, each component fitting an Int32.
bool IsVersionStr(const QString& text);

// The published list: groups of four lines (version, two unused lines, a
// message), newest first. Lines beginning with ";" are comments.
struct VersionList {
  QStringList Versions;
  QStringList Messages;  // parallel to Versions
};
VersionList ParseVersionList(const QString& text);
// Why the list cannot be acted on ("" when it can): no version at all, a
// version that is not a version number, an over-long message.
QString CheckVersionList(const VersionList& list);

// A routine look is due when automatic checks are on and more than the
// frequency (at least one day) plus the retry delay has passed since the
// last successful look.
bool IsRoutineCheckDue(const VersionCheckOptions& options, TDateTime now, double retryDelay);

// The update server's address: the text value "UpdateServer" of the current
// key. There is no default. Accepted are https addresses, and http ones only
// on the loopback interface (a local mirror or test server).
inline constexpr const char* kUpdateServerValueName = "UpdateServer";
QString ReadUpdateServerSetting();
// Returns "" and the address when text is acceptable, else why not.
QString CheckUpdateServerAddress(const QString& text, QUrl& url);
// The address in the settings; invalid when none is set or it is refused.
QUrl UpdateServerAddress();
// Tells how to set the address (and why the one set is refused, when so).
QString UpdateServerHint();
