#pragma once
// "Make Trip Log Plots": the trip logs of the focused diagram to plot and,
// in a check list under them, what the plots show beside the runs (the
// summaries, reference speeds and thresholds), kept in the travel time and
// delay options.
#include <vector>

#include "analysis/TripLogPlot.h"
#include "analysis/windows/TripSelectionForm.h"

class QListWidget;

inline constexpr int kMakeTripPlotsHelpContext = 195;

// The check item that shows each TIncludedSpeedsIndex.
inline constexpr int kIncludedSpeedItem[kIncludedSpeedsCount] = {5, 0, 1, 2, 3, 4, 10, 11, 6, 7, 8, 9};

// How many plots the checked rows need, from their travel directions (0, 1,
// or 2 for both): 2 when any row drives both ways, else the number of
// different directions.
int CountDirections(const std::vector<int>& Directions);

class TTripTripPlotsForm : public TTripSelectionForm {
 public:
  TTripTripPlotsForm(QWidget* Owner, TDiagramRoute* Diagram);

  QString GetTargetName(IntersectionLink* EditIntersect) override;
  // The stored set is rebuilt from the check items, and the options saved.
  void FormClose() override;
  int CountDirectionsChecked() const;
  // Every listed trip log, in list order (the plot takes the checked ones).
  std::vector<TTripLog*> ChosenTripLogs() const;
  // The set the check items show.
  uint16_t CheckedIncludedSpeeds() const;

  QListWidget* IncludedSpeedsOnPlot = nullptr;
  TDiagramRoute* MyDiagramForm = nullptr;

 private:
  // The average-only item is offered only while a summary is checked.
  void includeAverageSpeedClick();
};
