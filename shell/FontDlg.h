#pragma once
// The font dialog of the annotation commands: the platform's font chooser
// with the effects a note's text can carry (strike-out, underline and a
// colour from the 16 standard colours) and an Apply button that puts the
// choice on the text while the dialog stays open.
#include <QColor>
#include <QDialog>
#include <QFont>

class QComboBox;
class QFontDialog;
class QPushButton;

class TFontDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TFontDlg(QWidget* parent = nullptr);

  void SetCurrentFont(const QFont& font);
  QFont CurrentFont() const;
  // A colour outside the standard ones is offered as "Custom".
  void SetCurrentColor(const QColor& color);
  QColor CurrentColor() const;

  QComboBox* ColorBox = nullptr;
  QPushButton* ApplyButton = nullptr;

 signals:
  // Apply was clicked: the font and colour shown are to be used now.
  void Applied();

 private:
  QFontDialog* chooser_ = nullptr;
};
