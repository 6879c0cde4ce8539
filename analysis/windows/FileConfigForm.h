#pragma once
// "Include Configuration Parameters in File": the part chooser of
// configuration files. Saving offers every part; merging offers only the
// parts present in the file and asks whether user-defined report columns
// merge with or replace the present ones.
#include <QDialog>

#include "analysis/ConfigurationFile.h"

class QListWidget;
class QGroupBox;
class QRadioButton;

class TFileConfigForm : public QDialog {
  Q_OBJECT
 public:
  // reading: the merge form (the radio group shows); enabledParts: the parts
  // whose lines can be checked. Lines start checked as the remembered choice.
  TFileConfigForm(bool reading, TConfigSubcategoryIndexSet enabledParts, QWidget* parent = nullptr);

  // After OK: the chosen parts (checked and enabled lines), remembered for
  // the next time; and whether the columns replace the present ones.
  TConfigSubcategoryIndexSet ChosenParts() const { return chosen_; }
  bool ReplaceColumns() const;

  QListWidget* IncludeConfigParams() const { return list_; }
  QGroupBox* UserColumnsMode() const { return mode_; }

  void accept() override;

  // Runs the form; false on Cancel.
  static bool Choose(bool reading, TConfigSubcategoryIndexSet enabledParts, TConfigSubcategoryIndexSet& chosen,
                     bool& replaceColumns, QWidget* parent = nullptr);

 private:
  void updateModeEnabled();

  TConfigSubcategoryIndexSet enabled_;
  TConfigSubcategoryIndexSet chosen_ = 0;
  QListWidget* list_ = nullptr;
  QGroupBox* mode_ = nullptr;
  QRadioButton* merge_ = nullptr;
  QRadioButton* replace_ = nullptr;
};
