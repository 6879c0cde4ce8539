#pragma once
// "Trip Log Properties": the header fields of one trip log that are the
// user's to set (name, notes, type, period, time shift, colour and line
// width, coloured points, signal cycle start, timing plans) and its origin
// and signature state. Apply and OK push one undo step each.
#include <QDialog>
#include <QString>

#include "platform/DateTime.h"

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class TScaledNumberEdit;
class TTripLog;

// "(not synched) " unless DateTime is credible and has a local time; then
// the local long date and long time and a blank.
QString GetSynchDateTimeStr(TDateTime DateTime);

// The origin panel's text: the source, then the signature state.
QString TripLogOriginText(const TTripLog& TripLog);

class TTripPropertiesForm : public QDialog {
  Q_OBJECT
 public:
  TTripPropertiesForm(QWidget* Owner, TTripLog& TripLog);

  // Stores the fields with one undo step; false (nothing stored) when a
  // field is out of range, which is said.
  bool Apply();
  void accept() override;
  // Whether Apply stored anything.
  bool Applied() const { return applied_; }

  QLineEdit* NameEdit = nullptr;
  QPlainTextEdit* NotesEdit = nullptr;
  QButtonGroup* TypeGroup = nullptr;
  QComboBox* PeriodBox = nullptr;
  TScaledNumberEdit* TimeShift = nullptr;
  QGroupBox* OverrideColor = nullptr;
  QPushButton* ColorButton = nullptr;
  QGroupBox* OverrideLineWidth = nullptr;
  TScaledNumberEdit* LineWidth = nullptr;
  QCheckBox* ColoredPoints = nullptr;
  QComboBox* CycleStartBox = nullptr;
  QDateEdit* CustomDate = nullptr;
  QTimeEdit* CustomTime = nullptr;
  QButtonGroup* VisibleGroup = nullptr;
  QListWidget* PlanList = nullptr;
  QLabel* OriginLabel = nullptr;
  QPushButton* ApplyButton = nullptr;

  // The colour box's colour (0x00BBGGRR).
  uint32_t ChosenColor() const { return color_; }
  void SetChosenColor(uint32_t Color);

 private:
  void typeClicked();
  void cycleStartChanged();
  void visibleClicked();

  TTripLog& log_;
  uint32_t color_ = 0;
  bool applied_ = false;
};
