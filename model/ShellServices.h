#pragma once
// What the timing model calls of the application shell (main window, data
// modules, preferences), as narrow interfaces. The model library cannot link
// the shell, so the shell installs its implementations at start-up; until
// then (and in tests) a null object answers: it does nothing and returns the
// neutral answer. Each setter takes a non-owning pointer; nullptr restores the
// null object.
//
// The global error store and the preference records themselves live in the
// shell; these interfaces only carry what the model needs of them.
#include <cstdint>

#include <QString>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

// ---------------------------------------------------------------------------
// Main window

class IMainFormServices {
 public:
  virtual ~IMainFormServices() = default;

  // Caption = base caption + " [file]" (+ " - plan name" with several plans).
  virtual void UpdateMainCaption() {}
  // Adds the document to the recent files (unless untitled); updates the caption.
  virtual void UpdateMRUList() {}
  // Refreshes the enabled state of the document-wide commands. The shell's
  // own views call it; a library below says what changed on the change
  // notifier, which the main window's command enabling hears.
  virtual void EnableDiagramButtons() {}
  virtual void EnableIntersectionButtons(bool /*Enable*/) {}
  virtual void EnableGeoCoordinatesCopying(bool /*Enable*/) {}
  // Empties the document and every window that shows it; with ResetFileName
  // the old file's lock is released and the document is unnamed again.
  virtual void CleanAllData(bool /*ResetFileName*/) {}
  // Diagrams or intersections were added, removed or renamed: rebuild the
  // views that list them. For the shell's own commands; a library below
  // emits the notifier's IntersectionChanged instead.
  virtual void DiagramOrIntersectionsChange(bool /*DeletingOneItem*/, bool /*PreserveNodeExpansions*/) {}
  // Runs the timing-plan switch over the open selectors (and sets the current
  // plan). Without a main window nothing switches.
  virtual void SwitchToTimingPlan(int /*NewPlan*/, bool /*MakeUndoOperation*/) {}
  // Whether the open document may be dropped; asks to save a changed one.
  // Without a main window there is nobody to ask, so nothing is dropped.
  virtual bool OKToRemoveDiagram() { return false; }
  // 0-based index into the document's diagrams of the diagram the document
  // commands act on; -1 for none.
  virtual int GetFocusDiagram(bool /*NilOK*/) { return -1; }
  // Zoom box entry for a scale: 0 when ScaleToFit, else the entry with that
  // percentage, -1 when none.
  virtual int GetZoomIndex(bool ScaleToFit, int /*ScalingFactor*/) { return ScaleToFit ? 0 : -1; }
  // Scale of a zoom box entry; entry 0 or an unknown entry means "to fit".
  virtual void GetScaleFactor(int /*ScaleIndex*/, bool& ScaleToFit, int& /*ScalingFactor*/) { ScaleToFit = true; }
  virtual void SetPositionStatusText(const QString& /*XPosText*/, const QString& /*YPosText*/) {}
  // The "Samples" folder beside the program; empty when unknown.
  virtual QString GetSampleFolder() { return QString(); }
};

// ---------------------------------------------------------------------------
// Data modules: diagnostic log, switches and command states

class IDataModuleServices {
 public:
  virtual ~IDataModuleServices() = default;

  // Appends one time-stamped line to the diagnostic log.
  virtual void LogDebugStreamMsg(const QString& /*Msg*/) {}
  // Command-line switches "-LOGLINKEDOFFSETS" and "-LOGOFFSETREFERENCES".
  virtual bool LoggingLinkedOffsets() { return false; }
  virtual bool LoggingOffsetReferences() { return false; }
  // The "&Cycle Timer" command is enabled and checked.
  virtual bool CycleTimerActive() { return false; }
  // Dialogs show hints.
  virtual bool ShowHints() { return false; }
};

// ---------------------------------------------------------------------------
// Preference values the model uses for the defaults of new objects

// The units of measure and the fields of the default-parameters record that
// the model reads. A plain value: the shell fills it from its preference
// records each time it is asked, so the model never sees a stale copy.
struct ModelPreferenceValues {
  DistUnitIndex DistanceUnit = DistUnitIndex::foot;
  DistUnitIndex VehicleLengthUnit = DistUnitIndex::foot;
  SpeedUnitIndex SpeedUnit = SpeedUnitIndex::fps;
  // Times of new movements, seconds.
  float StartUpLostTime = 0;
  float FlashingDontWalkTime = 0;
  float YellowTime = 0;
  float AllRedTime = 0;
  float AdvanceWarningFlasherLagTime = 0;
  float GreenExtensionTime = 0;
  // New arteries.
  float FeetPerVehicle = 0;
  float DispersionFactor = 0;
  float DispersionTime = 0;
  OffsetReferenceIndex OffsetReference = BeginThrough;
  BandActionIndex BandAction = BAContinue;
  SequenceIndex LeftPhaseSeq = None;
  uint8_t ZoomScale = 0;
  float StartTimeTrimmedScoreFactor = 0;
  float EndTimeTrimmedScoreFactor = 0;
  float PartialBandsScoreFactor = 0;
  float AsymmetryScoreFactor = 0;
  float ModalBandWeight[kSpeedCategoryCount] = {};
  // New diagrams' timing plans: band weights [category][DIRight, DILeft] and
  // the target critical v/c ratio.
  float ModalDirectionalBandWeight[kSpeedCategoryCount][kArterialDirectionCount] = {};
  float OptimalCriticalVCRatio = 0;
  // Network.
  float MinimumIntExtentFt = 0;
};

class IModelPreferences {
 public:
  virtual ~IModelPreferences() = default;
  // The null object answers all zeros (foot, ft/s, first members).
  virtual ModelPreferenceValues Values() const { return ModelPreferenceValues{}; }
};

// ---------------------------------------------------------------------------
// Installation

void SetMainFormServices(IMainFormServices* services);
IMainFormServices& MainFormServices();

void SetDataModuleServices(IDataModuleServices* services);
IDataModuleServices& DataModuleServices();

void SetModelPreferences(IModelPreferences* preferences);
const IModelPreferences& ModelPreferences();

// Whether a real implementation, not the null object, is installed.
bool MainFormServicesInstalled();
bool DataModuleServicesInstalled();
bool ModelPreferencesInstalled();

// Installs an implementation for one scope (tests) and restores the previous one.
template <class Interface, void (*Set)(Interface*), Interface& (*Get)()>
class ScopedServiceInstall {
 public:
  explicit ScopedServiceInstall(Interface* services) : previous_(&Get()) { Set(services); }
  ~ScopedServiceInstall() { Set(previous_); }
  ScopedServiceInstall(const ScopedServiceInstall&) = delete;
  ScopedServiceInstall& operator=(const ScopedServiceInstall&) = delete;

 private:
  Interface* previous_;
};

using ScopedMainFormServices = ScopedServiceInstall<IMainFormServices, &SetMainFormServices, &MainFormServices>;
using ScopedDataModuleServices = ScopedServiceInstall<IDataModuleServices, &SetDataModuleServices, &DataModuleServices>;

class ScopedModelPreferences {
 public:
  explicit ScopedModelPreferences(IModelPreferences* preferences);
  ~ScopedModelPreferences();
  ScopedModelPreferences(const ScopedModelPreferences&) = delete;
  ScopedModelPreferences& operator=(const ScopedModelPreferences&) = delete;

 private:
  IModelPreferences* previous_;
};
