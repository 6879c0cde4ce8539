#pragma once
// The four choosers of one link value from trip logs, on the trip selection
// dialog: the start-up lost time of an approach, the travel distance of the
// link ending at the edited intersection, the travel time that sets an
// offset, and the travel speed (or the speed that colours the link). Each
// lists one row per measured run (CanGetDistanceAlongLink has run) and hands
// the summary of the checked runs back with GetSummarizedValue.
#include "analysis/windows/TripSelectionForm.h"

class TTripStartUpLostTimeForm : public TTripSelectionForm {
 public:
  TTripStartUpLostTimeForm(QWidget* Owner, DirectionIndex Direction);
  QString GetTargetName(IntersectionLink* EditIntersect) override;
  QString GetSummaryText() override;
  double GetRunValue(int Row) override;
  int GetSummaryTypeIndex() override;
  void SetSummaryTypeIndex(int Value) override;
};

class TTripDistanceForm : public TTripSelectionForm {
 public:
  explicit TTripDistanceForm(QWidget* Owner);
  QString GetTargetName(IntersectionLink* EditIntersect) override;
  QString GetSummaryText() override;
  double GetRunValue(int Row) override;
  int GetSummaryTypeIndex() override;
  void SetSummaryTypeIndex(int Value) override;
};

class TTripOffsetForm : public TTripSelectionForm {
 public:
  TTripOffsetForm(QWidget* Owner, DirectionIndex Direction);
  QString GetTargetName(IntersectionLink* EditIntersect) override;
  QString GetSummaryText() override;
  double GetRunValue(int Row) override;
  int GetSummaryTypeIndex() override;
  void SetSummaryTypeIndex(int Value) override;
};

class TTripSpeedForm : public TTripSelectionForm {
 public:
  TTripSpeedForm(QWidget* Owner, bool ForLinkColor, DirectionIndex Direction);
  QString GetTargetName(IntersectionLink* EditIntersect) override;
  QString GetSummaryText() override;
  double GetRunValue(int Row) override;
  int GetSummaryTypeIndex() override;
  void SetSummaryTypeIndex(int Value) override;
};
