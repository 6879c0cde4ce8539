#pragma once
// The intersection editor's check of the values on screen before they are
// applied: timing findings (splits' sum, yellow trap, clearances, minimum
// splits, phase numbers, split scaling) and, for measured intersections,
// geographic ones. Every finding only warns; the user decides. Each check is
// skipped when its warning is suppressed in the preferences.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "appbase/IntersectionRecords.h"

// The finding of an edit that leaves a plan no controller can run; the
// rules it breaks follow, one a line.
inline constexpr const char* kControllerCannotRunSplits = "A controller cannot run these splits as edited:";

class TIntersectionEditModel;

inline constexpr int kEditorNamePage = 0;
inline constexpr int kEditorTimingsPage = 1;
inline constexpr const char* kApplyAnywayQuestion = "Apply changes anyway?";
inline constexpr const char* kExitAnywayQuestion = "Exit anyway?";

// Object names of the editor's controls that a finding focuses.
QString SplitEditName(DirectionIndex direction, MovementIndex movement);  // "ThroughSplitRight"
QString LeftPhaseBoxName(DirectionIndex direction);                       // "LeftPhaseRight"
inline constexpr const char* kIDNumberEditName = "IDNumber";
inline constexpr const char* kCoordinatesButtonName = "CoordinatesBtn";

struct TValidationOutcome {
  bool Accepted = true;
  QStringList Lines;    // the listed findings, in order
  int HelpContext = 0;  // of the last finding
  int Page = -1;        // the last finding's page; -1 none
  QString FocusControl;
  bool BoxShown = false;
};

// The findings with the question asked through the message sink (the list
// as its detail); true on Yes. What the validation asks without a findings box.
bool AskFindingsThroughMessageSink(const QStringList& lines, const QString& question, int helpContext);

// The findings of the values on screen, asked about with "Exit anyway?" when
// exiting, else "Apply changes anyway?". suppressed is the preferences' set
// of suppressed warnings (bit n = warning n).
TValidationOutcome ValidateChanges(TIntersectionEditModel& model, bool Exiting, uint16_t suppressed);
// The same with the preferences' set.
TValidationOutcome ValidateChanges(TIntersectionEditModel& model, bool Exiting);
