/*
 * Copies fields of the network record when an operation is constructed and writes them back in
 * Execute, so a factory has to be called before the setting changes. Callers reach the two classes
 * through the factories and the type test alone.
 */
#include "network/windows/NetworkViewUndo.h"
#include "network/NetworkGeometry.h"

#include "model/DocumentContext.h"
#include "network/windows/NetworkView.h"

namespace {

class DisplayOptionUndo : public TUndoOperation {
 public:
  DisplayOptionUndo()
      : options_(NetworkRecord().NetworkDisplayOptions),
        extOptions_(NetworkRecord().ExtNetworkDisplayOptions),
        approach_(NetworkRecord().ApproachDisplayOption) {}
  bool Execute() override {
    TNetworkStaticRecord& r = NetworkRecord();
    r.NetworkDisplayOptions = options_;
    r.ExtNetworkDisplayOptions = extOptions_;
    r.ApproachDisplayOption = approach_;
    // With no view open the record is still restored; only the repaint is skipped.
    if (TNetworkView* view = TNetworkView::NetworkView) view->PaintBox()->update();
    return true;
  }
  QString GetMenuCaption() const override { return QStringLiteral("Network Display Option"); }

 private:
  uint16_t options_;
  uint16_t extOptions_;
  TNetworkApproachDisplayOptions approach_;
};

class BackgroundMapUndo : public TUndoOperation {
 public:
  BackgroundMapUndo() : saved_(NetworkRecord()) {}
  bool Execute() override {
    // Replaces the whole record, so other fields in it changed since the snapshot go back too.
    NetworkRecord() = saved_;
    if (TNetworkView* view = TNetworkView::NetworkView) {
      view->ResetBackgroundMap();
      view->FitToView();
    }
    return true;
  }
  QString GetMenuCaption() const override { return QStringLiteral("Background Map Change"); }

 private:
  TNetworkStaticRecord saved_;
};

}  // namespace

std::unique_ptr<TUndoOperation> MakeDisplayOptionUndo() { return std::make_unique<DisplayOptionUndo>(); }
std::unique_ptr<TUndoOperation> MakeBackgroundMapUndo() { return std::make_unique<BackgroundMapUndo>(); }
bool IsBackgroundMapUndo(const TUndoOperation* operation) {
  // A null operation gives false, as dynamic_cast of a null pointer yields null.
  return dynamic_cast<const BackgroundMapUndo*>(operation) != nullptr;
}
