#include "gps/windows/GeographicPosForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "appbase/PreferenceRecords.h"
#include "diagram/Scales.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogButtonRow.h"

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
constexpr double kMinutesPerRadian = 10800.0 / std::numbers::pi;
constexpr double kLowestElevation = -200;
constexpr double kHighestElevation = 8000;
constexpr double kMostLatitudeDegrees = 90;
constexpr double kMostLongitudeDegrees = 180;
// What adding the two shown values may miss an exact sum by.
constexpr double kRoundingSlackDegrees = 1e-12;

DistUnitIndex userDistanceUnit() {
  const uint8_t u = Preferences().UnitsOfMeasure.DistanceUnit;
  return u < kDistUnitCount ? DistUnitIndex(u) : DistUnitIndex::foot;
}

// Whether any stored measurement lies south of the equator, and east of
// Greenwich: new entries start in those hemispheres.
void documentHemispheres(bool& south, bool& east) {
  south = east = false;
  for (int r = 0; r < Diagrams().Count(); ++r)
    for (IntersectionLink* n = Diagrams().At(r)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      if (!n->IntersectionParameters) continue;
      for (const TGPSPositionMeasurement& m : n->IntersectionParameters->GPSPosition) {
        if (m.Latitude < 0) south = true;
        if (m.Longitude > 0) east = true;
      }
    }
}

// The angle the two edits show together, in degrees.
double shownDegrees(const TScaledSpinEdit* degrees, const TScaledSpinEdit* minutes) {
  return degrees->value() + minutes->value() / 60;
}

// The stored angle of the two edits; a sum that shows as the limit (89
// degrees 60 minutes) is the limit itself, so that no record lies beyond a
// pole or the date line by the rounding of the conversion.
double combinedRadians(const TScaledSpinEdit* degrees, const TScaledSpinEdit* minutes, double limitDegrees) {
  if (std::fabs(shownDegrees(degrees, minutes) - limitDegrees) <= kRoundingSlackDegrees)
    return std::numbers::pi * (limitDegrees / 180);
  return degrees->StoredValue() + minutes->StoredValue();
}

// A longitude brought into -pi..pi (the same meridian): files may give
// 0..360 degrees east, which the edits of 0..180 degrees cannot show.
double wrappedLongitude(double longitude) {
  if (!std::isfinite(longitude)) return longitude;
  constexpr double turn = 2 * std::numbers::pi;
  longitude = std::fmod(longitude, turn);
  if (longitude > std::numbers::pi) longitude -= turn;
  if (longitude < -std::numbers::pi) longitude += turn;
  return longitude;
}

// The whole degrees and the rest as stored radians of the two edits.
void splitAngle(double radians, TScaledSpinEdit* degrees, TScaledSpinEdit* minutes) {
  const double d = std::fabs(radians) * kDegreesPerRadian;
  const double whole = std::trunc(d);
  degrees->SetStoredValue(whole / kDegreesPerRadian);
  minutes->SetStoredValue((d - whole) / kDegreesPerRadian);
}

}  // namespace

TScaledSpinEdit::TScaledSpinEdit(double Scale, int Decimals, QWidget* Parent) : QDoubleSpinBox(Parent), scale_(Scale) {
  setDecimals(Decimals);
  setKeyboardTracking(true);
}

void TScaledSpinEdit::SetScale(double Scale, int Decimals) {
  const double stored = StoredValue();
  scale_ = Scale;
  setDecimals(Decimals);
  SetStoredValue(stored);
}

TGeographicPosForm::TGeographicPosForm(QWidget* Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("GeographicPosForm"));
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  top->addLayout(grid);

  grid->addWidget(new QLabel(QStringLiteral("Name of Measurement"), this), 0, 0);
  NameEdit = new QLineEdit(QStringLiteral("Manually entered position"), this);
  NameEdit->setObjectName(QStringLiteral("NameEdit"));
  NameEdit->setMaxLength(kMeasurementNameEditLength);
  grid->addWidget(NameEdit, 0, 1, 1, 5);

  auto angleRow = [&](int row, const QString& label, const char* name, TScaledSpinEdit*& deg, TScaledSpinEdit*& min,
                      QComboBox*& sign, const QStringList& signs) {
    grid->addWidget(new QLabel(label, this), row, 0);
    deg = new TScaledSpinEdit(kDegreesPerRadian, 10, this);
    deg->setObjectName(QString::fromLatin1(name) + QStringLiteral("Deg"));
    deg->setRange(0, row == 1 ? 180 : 90);
    min = new TScaledSpinEdit(kMinutesPerRadian, 6, this);
    min->setObjectName(QString::fromLatin1(name) + QStringLiteral("Min"));
    min->setRange(0, 60);
    sign = new QComboBox(this);
    sign->setObjectName(QString::fromLatin1(name) + QStringLiteral("Sign"));
    sign->addItems(signs);
    grid->addWidget(deg, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("°"), this), row, 2);
    grid->addWidget(min, row, 3);
    grid->addWidget(new QLabel(QStringLiteral("minutes"), this), row, 4);
    grid->addWidget(sign, row, 5);
  };
  angleRow(1, QStringLiteral("Longitude"), "Longitude", LongitudeDeg, LongitudeMin, LongitudeSign,
           {QStringLiteral("East"), QStringLiteral("West")});
  angleRow(2, QStringLiteral("Latitude"), "Latitude", LatitudeDeg, LatitudeMin, LatitudeSign,
           {QStringLiteral("North"), QStringLiteral("South")});

  // Stored metres shown in the user's distance unit, labelled with it.
  const DistUnitIndex unit = userDistanceUnit();
  const bool coarse = unit == DistUnitIndex::mile || unit == DistUnitIndex::kmeter;
  const double scale = DistanceFactorOf(unit) / DistanceFactorOf(DistUnitIndex::meter);
  grid->addWidget(new QLabel(QStringLiteral("Elevation above Sea Level"), this), 3, 0);
  Elevation = new TScaledSpinEdit(scale, coarse ? 4 : 1, this);
  Elevation->setObjectName(QStringLiteral("Elevation"));
  Elevation->setRange(kLowestElevation, kHighestElevation);
  grid->addWidget(Elevation, 3, 1);
  ElevationUnitLabel = new QLabel(DistanceUnitName(0, unit), this);
  ElevationUnitLabel->setObjectName(QStringLiteral("ElevationUnitLabel"));
  grid->addWidget(ElevationUnitLabel, 3, 2, 1, 3);

  using R = TDialogButtonRole;
  top->addLayout(DialogButtonRow(this,
                                 {{QStringLiteral("Add Position"), R::Accept, &AddBtn, "AddBtn"},
                                  {QStringLiteral("Cancel"), R::Reject, &CancelBtn, "CancelBtn"},
                                  {QStringLiteral("Help"), R::Help, &HelpBtn, "HelpBtn"}},
                                 kGeographicPosHelpContext));

  bool south = false, east = false;
  documentHemispheres(south, east);
  LongitudeSign->setCurrentIndex(east ? 0 : 1);
  LatitudeSign->setCurrentIndex(south ? 1 : 0);
}

TGPSPositionMeasurement TGeographicPosForm::GetGPSPositionMeasurement() const {
  TGPSPositionMeasurement m;
  m.Name.set(NameEdit->text());
  const double east = LongitudeSign->currentIndex() == 0 ? 1 : -1;
  const double north = LatitudeSign->currentIndex() == 0 ? 1 : -1;
  m.Longitude = east * combinedRadians(LongitudeDeg, LongitudeMin, kMostLongitudeDegrees);
  m.Latitude = north * combinedRadians(LatitudeDeg, LatitudeMin, kMostLatitudeDegrees);
  m.Altitude = Elevation->StoredValue();
  return m;
}

void TGeographicPosForm::SetGPSPositionMeasurement(const TGPSPositionMeasurement& GPSPos) {
  NameEdit->setText(GPSPos.Name.get());
  const double longitude = wrappedLongitude(GPSPos.Longitude);
  LongitudeSign->setCurrentIndex(longitude < 0 ? 1 : 0);
  splitAngle(longitude, LongitudeDeg, LongitudeMin);
  LatitudeSign->setCurrentIndex(GPSPos.Latitude < 0 ? 1 : 0);
  splitAngle(GPSPos.Latitude, LatitudeDeg, LatitudeMin);
  Elevation->SetStoredValue(GPSPos.Altitude);
  AddBtn->setText(QStringLiteral("&OK"));
}

void TGeographicPosForm::done(int r) {
  // A value still being typed is committed before the caller reads it.
  if (r == QDialog::Accepted) {
    AddBtn->setFocus();
    for (TScaledSpinEdit* e : {LongitudeDeg, LongitudeMin, LatitudeDeg, LatitudeMin, Elevation}) e->interpretText();
    // Degrees and minutes are limited one by one; together they must still
    // name a place on the earth (90 degrees 59 minutes north is none, and
    // no file could hold it).
    if (!angleFits(LongitudeDeg, LongitudeMin, kMostLongitudeDegrees,
                   QStringLiteral("The longitude must lie within 180° east or west of Greenwich.")) ||
        !angleFits(LatitudeDeg, LatitudeMin, kMostLatitudeDegrees,
                   QStringLiteral("The latitude must lie within 90° north or south of the equator.")))
      return;
  }
  QDialog::done(r);
}

bool TGeographicPosForm::angleFits(TScaledSpinEdit* Degrees, TScaledSpinEdit* Minutes, double LimitDegrees,
                                   const QString& Message) {
  if (shownDegrees(Degrees, Minutes) <= LimitDegrees + kRoundingSlackDegrees) return true;
  MessageDlg(Message, mtError, btn(mbOK));
  Minutes->setFocus();
  Minutes->selectAll();
  return false;
}
