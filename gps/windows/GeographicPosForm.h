#pragma once
// The entry of one named position measurement in degrees and minutes with
// hemisphere choices and an elevation: "Add Position Manually" and "Edit
// Selected Position" of the intersection coordinates dialog.
#include <QDialog>
#include <QDoubleSpinBox>

#include "appbase/IntersectionRecords.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

inline constexpr int kGeographicPosHelpContext = 204;
inline constexpr int kMeasurementNameEditLength = 33;

// A number edit whose stored value is the shown one divided by a scale
// factor: radians shown as degrees or minutes, metres as the user's unit.
class TScaledSpinEdit : public QDoubleSpinBox {
 public:
  TScaledSpinEdit(double Scale, int Decimals, QWidget* Parent = nullptr);
  double StoredValue() const { return value() / scale_; }
  void SetStoredValue(double Value) { setValue(Value * scale_); }
  void SetScale(double Scale, int Decimals);
  double Scale() const { return scale_; }

 private:
  double scale_;
};

class TGeographicPosForm : public QDialog {
 public:
  explicit TGeographicPosForm(QWidget* Owner = nullptr);

  // The record of the controls: the name cut to 31 bytes, each angle
  // sign x (degrees + minutes), the elevation in metres.
  TGPSPositionMeasurement GetGPSPositionMeasurement() const;
  // Loads a record for editing (a longitude beyond 180 degrees as the same
  // meridian within them); the accepting button becomes "&OK".
  void SetGPSPositionMeasurement(const TGPSPositionMeasurement& GPSPos);

  QLineEdit* NameEdit = nullptr;
  TScaledSpinEdit* LongitudeDeg = nullptr;
  TScaledSpinEdit* LongitudeMin = nullptr;
  QComboBox* LongitudeSign = nullptr;  // "East", "West"
  TScaledSpinEdit* LatitudeDeg = nullptr;
  TScaledSpinEdit* LatitudeMin = nullptr;
  QComboBox* LatitudeSign = nullptr;  // "North", "South"
  TScaledSpinEdit* Elevation = nullptr;
  QLabel* ElevationUnitLabel = nullptr;
  QPushButton* AddBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

 protected:
  // OK commits what is being typed and keeps the dialog open, with a
  // message, while an angle's degrees and minutes together exceed 90 or
  // 180 degrees.
  void done(int r) override;

 private:
  bool angleFits(TScaledSpinEdit* Degrees, TScaledSpinEdit* Minutes, double LimitDegrees, const QString& Message);
};
