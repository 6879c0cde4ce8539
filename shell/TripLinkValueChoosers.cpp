/*
 * Lets the user pick trip log runs and returns one summarized value for a link or an approach.
 * Each chooser first calls CanGetDistanceAlongLink for the link concerned, then makes the form for
 * the kind of value, and choose runs that form. Speeds are also mapped to the colour bins of the
 * report options.
 */
#include "shell/TripLinkValueChoosers.h"

#include <QApplication>
#include <memory>

#include "analysis/windows/TripLinkValueForms.h"
#include "model/IntersectionLink.h"
#include "model/VoVars.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/CorvantaMainForm.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogLinkValues.h"

namespace {

// The summary of the checked runs on OK.
bool choose(TTripSelectionForm& form, IntersectionLink* node, double& value) {
  // On cancel the value keeps what the caller put in it.
  form.SetCaption(node);
  if (ExecDialog(form) != QDialog::Accepted) return false;
  value = form.GetSummarizedValue();
  return true;
}

// A modal dialog that is already open becomes the owner before the main window does, so the
// chooser stacks above it.
QWidget* ownerOrActive(QWidget* owner) {
  if (owner) return owner;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return CorvantaMainForm;
}

}  // namespace

bool TripLinkAvailability(TDiagramRoute* route, IntersectionLink* node, bool speed[2], bool startUp[2]) {
  // One call answers for both directions; the distance has no direction and is the result.
  const TLinkMeasureAvailability a = CanGetDistanceAlongLink(route, node);
  for (int d = 0; d < 2; ++d) {
    speed[d] = a.Speed[d];
    startUp[d] = a.StartUpLostTime[d];
  }
  return a.Distance;
}

bool ChooseTripLinkValue(QWidget* owner, TTripLogValueKind kind, TDiagramRoute* route, IntersectionLink* node,
                         DirectionIndex direction, double& value) {
  if (!route || !node) return false;
  owner = ownerOrActive(owner);
  std::unique_ptr<TTripSelectionForm> form;
  switch (kind) {
    case TTripLogValueKind::Distance:
      // The result is not used; the call is made for what it leaves behind, ahead of the form.
      CanGetDistanceAlongLink(route, node);
      form = std::make_unique<TTripDistanceForm>(owner);
      break;
    case TTripLogValueKind::Speed:
    case TTripLogValueKind::LinkColorSpeed:
      CanGetDistanceAlongLink(route, node);
      form = std::make_unique<TTripSpeedForm>(owner, kind == TTripLogValueKind::LinkColorSpeed, direction);
      break;
    case TTripLogValueKind::TravelTime: {
      // Measured on the link from the upstream intersection.
      IntersectionLink* upstream = node->NextIntersect[OppositeDirection[direction] == DIRight ? 0 : 1];
      if (!upstream) return false;
      CanGetDistanceAlongLink(route, upstream);
      form = std::make_unique<TTripOffsetForm>(owner, direction);
      break;
    }
  }
  // The caption is for node even for a travel time, whose link was looked up at the upstream
  // neighbour.
  return choose(*form, node, value);
}

bool TripLinkColorOfSpeed(double referenceMph, double measuredMph, TColor& color) {
  // The bins as last saved by the options dialog.
  LoadTTandDOptions();
  const TTripLogColorBinArray& bins = TTandDOptions().SpeedColors;
  // The lower bound is a percentage of the reference speed: with 40 mph and a first bound of 50
  // the limit is 20 mph, so 20 gives no colour and 21 goes on. Written as a negated "greater
  // than", the test also turns away a NaN.
  if (bins.empty() || !(measuredMph > referenceMph * 0.01 * bins.front().LowerBinBound)) return false;
  const int bin = GetTripLogSpeedColorBin(SpeedUnitIndex::mph, referenceMph, measuredMph);
  // The index is checked at both ends, so a speed outside the bins gives no colour.
  if (bin < 0 || size_t(bin) >= bins.size()) return false;
  color = bins[size_t(bin)].IconColor;
  return true;
}

bool ChooseStartUpLostTime(TDiagramRoute* route, IntersectionLink* node, DirectionIndex direction, double& seconds) {
  if (!route || !node) return false;
  CanGetDistanceAlongLink(route, node);
  TTripStartUpLostTimeForm form(ownerOrActive(nullptr), direction);
  return choose(form, node, seconds);
}
