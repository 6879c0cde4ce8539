/*
 * Answers a trip-log plot's requests by passing them on to the main window or the trip-log data
 * module. Both are reached through global pointers, and a request made while its target is null is
 * dropped silently. The methods keep no state between calls.
 */
#include "shell/PlotFormHost.h"

#include <QAction>
#include <QRegularExpression>

#include "platform/widgets/DialogRunner.h"
#include "shell/CorvantaMainForm.h"
#include "shell/ScrollableWarning.h"
#include "shell/VoDataModule.h"

namespace {

constexpr const char* kDistanceWarningLabel =
    "There's a large difference between the travel distance for an individual trip log and the average of the "
    "travel distances for all trip logs between the following intersections.";
constexpr const char* kDistanceWarningAdvice =
    "\nThis usually indicates that one or more of the trip logs either have some noisy readings or have "
    "insufficient resolution around some bends.\nYou'll probably want to delete the noisy readings, as the "
    "discrepancy affects the accuracy of the plot.";

}  // namespace

// The parent argument is ignored: the warning belongs to the main window.
void TShellPlotFormHost::ShowDistanceWarning(QWidget*, const QString& lines, int helpContext) {
  if (!CorvantaMainForm) return;
  TScrollableWarning warning(CorvantaMainForm);
  warning.SetWordWrap(false);
  warning.WarningLabel->setText(QString::fromLatin1(kDistanceWarningLabel) +
                                QString::fromLatin1(kDistanceWarningAdvice));
  warning.SetHelpContext(helpContext);
  // Splits at runs of CR and LF, so a CRLF pair counts as one break and blank lines are not added.
  for (const QString& line : lines.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
    warning.AddLine(line);
  ExecDialog(warning);
}

void TShellPlotFormHost::SetPositionText(const QString& x, const QString& y) {
  if (CorvantaMainForm) CorvantaMainForm->SetPositionStatusText(x, y);
}

void TShellPlotFormHost::ShowNetworkView() {
  if (!CorvantaMainForm) return;
  // Found by object name, so renaming the action elsewhere would make this do nothing.
  if (QAction* view = CorvantaMainForm->findChild<QAction*>(QStringLiteral("ViewNetwork"))) view->trigger();
}

void TShellPlotFormHost::TripLogInfoPoint(QWidget* control, QPoint point) {
  if (VoDataModule) VoDataModule->SetTripLogInfoPoint(control, point);
}

// TripLogInfoPoint hands the module a bare control pointer, so the module must hear when that
// control goes away.
void TShellPlotFormHost::DestroyingTripLogInfoPointControl(QWidget* control) {
  if (VoDataModule) VoDataModule->NotifyDestroyingTripLogInfoPointControl(control);
}
