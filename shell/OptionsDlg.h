#pragma once
// The "Preferences" dialog: every program-wide preference on pages chosen
// from a settings tree. The controls hold the edits (the diagram colours
// and default logos a working copy); nothing reaches the preferences before
// Apply or OK, and only OK saves them.
#include <QDialog>
#include <QDoubleSpinBox>
#include <array>
#include <memory>
#include <vector>

#include "appbase/PreferenceRecords.h"
#include "documents/AgencyLogo.h"
#include "shell/PreferenceRules.h"
#include "triplog/TandDOptions.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TAgencyLogoPage;
class TReportExpression;

// A number edit that shows a stored value times a unit factor. Limits are
// in stored units; changing the factor keeps the stored value. A shown value
// that still reads as the loaded one leaves the stored value as it was, so
// showing and storing again changes no byte; any other is stored.
class TLimitedScaledEdit : public QDoubleSpinBox {
  Q_OBJECT
 public:
  explicit TLimitedScaledEdit(QWidget* parent = nullptr);
  void SetLimits(double minimum, double maximum);
  void SetFactor(double factor);
  double Factor() const { return factor_; }
  void SetStoredValue(double value);
  double StoredValue() const;

 private:
  void updateRange();
  double factor_ = 1;
  double minimum_ = 0, maximum_ = 0;
  double stored_ = 0;
  double shown_ = 0;  // what SetStoredValue showed
};

// Everything the dialog edits besides the working copies.
struct PreferenceState {
  PreferenceRecords Prefs;
  TTandDOptionSet TandD;
};

// The tree's nodes and the page each shows.
inline constexpr int kPreferenceNodeCount = 22;
inline constexpr int kPreferencePageCount = 21;
inline constexpr int kColorsNode = 16;
inline constexpr int kGoogleKMLNode = 21;
int PreferencePageOfNode(int node);
int PreferenceHelpContextOfNode(int node);
QString PreferenceNodeCaption(int node);

class TOptionsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TOptionsDlg(QWidget* parent = nullptr);
  ~TOptionsDlg() override;

  // Fills every control from the preferences (also after a merge).
  void LoadControlsFromSettings();
  // Copies the controls into the preferences and brings the open windows up
  // to them; saves nothing.
  void ApplyBtnClick();
  // The controls' values over a copy of `state`.
  void StoreControls(PreferenceState& state) const;

  void SelectNode(int node);
  int ActivePage() const;
  // The control of a stored field, by its field name (tests, hints).
  template <class W>
  W* Control(const char* name) const {
    return findChild<W*>(QString::fromLatin1(name));
  }

  QTreeWidget* SettingsTree = nullptr;
  QStackedWidget* PageList = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QPushButton* ApplyBtn = nullptr;
  QPushButton* SaveBtn = nullptr;
  QPushButton* MergeBtn = nullptr;

  // Colors
  QListWidget* ColorRegionList = nullptr;
  QPushButton* ColorBox = nullptr;
  DiagramColorArray ColorArray;
  int SaveColorIndex = 0;
  void ChooseColor(TColor color);  // for the focused and every selected region
  void ApplySatFlowScheme(SatFlowScheme scheme);

  // Warnings: item n of "Warn me when".
  QListWidget* WarningList = nullptr;

  // Units of measure
  QComboBox* DistanceUnitCombo = nullptr;
  QComboBox* VehicleLengthUnitCombo = nullptr;
  QComboBox* DiagramSizeUnitCombo = nullptr;
  QComboBox* SpeedUnitCombo = nullptr;
  QButtonGroup* DriveRuleGroup = nullptr;
  void SetEnglishUnits();
  void SetMetricUnits();

  // Desktop
  QButtonGroup* IconSetGroup = nullptr;  // 0 the default set, 1 the older one

  // General (report)
  QPlainTextEdit* AgencyTitleEdit = nullptr;
  std::array<QPushButton*, kTitleFormatCount> TitleFormatButtons = {};
  void TitleFormatClick(TitleFormat format);
  QComboBox* LowSpeedRuleCombo = nullptr;

  // Summary
  QListWidget* SummaryList = nullptr;
  QCheckBox* SummaryLegendCheck = nullptr;
  QCheckBox* SummaryContentsCheck = nullptr;

  // Report columns: the built-in columns, then one line per user column
  // and a second for an explicitly accumulated one.
  QListWidget* ReportColumnList = nullptr;
  void CheckAllColumns(bool check);
  void NewColumn();
  void EditColumn();
  void DeleteColumns(bool cut);
  void CopyColumns();
  void PasteColumns();
  void MoveColumn(int step);
  void SaveColumns();
  void MergeColumns();
  bool CanEditColumn() const;
  bool CanDeleteColumns() const;
  bool CanMoveColumn(int step) const;
  bool CanSaveColumns() const;
  // The user columns of the selected lines, each once, in list order.
  std::vector<TReportExpression*> SelectedUserColumns() const;
  bool VerifiedReportExpressions = false;
  // The collection added or is about to free a column: its lines follow.
  void ColumnAdded(TReportExpression& column);
  void ColumnRemoved(TReportExpression& column);

  // Google KML
  QTableWidget* SpeedBinGrid = nullptr;
  QTableWidget* StopBinGrid = nullptr;
  QSpinBox* SpeedBinCount = nullptr;
  QSpinBox* StopBinCount = nullptr;
  // The last Apply's change flags.
  bool SpeedSettingsChangedFlag = false;
  bool StopBinsChangedFlag = false;

  // Header/Footer: the working copy of the default logos.
  TNetworkAgencyLogoHeadersAndFooters MyNetworkAgencyLogoSet;
  TAgencyLogoPage* LogoPage = nullptr;

  // Closing: OK applies and saves; anything else reloads the formula columns.
  void done(int result) override;

 private:
  // A control (or a set of them) and the preference fields it shows.
  class PreferenceBinding {
   public:
    virtual ~PreferenceBinding() = default;
    virtual void Load(const PreferenceState& s) const = 0;
    virtual void Store(PreferenceState& s) const = 0;
  };
  // Binds what loads a control from the fields and what stores it back.
  template <class Loader, class Storer>
  void bind(Loader load, Storer store);
  std::vector<std::unique_ptr<const PreferenceBinding>> bindings_;
  std::vector<TLimitedScaledEdit*> lengthEdits_, sizeEdits_, speedEdits_;
  std::vector<std::pair<QWidget*, QString>> lengthCaptions_, sizeCaptions_, speedCaptions_;
  bool InitializeOnly = false;
  int shownColorRegion_ = -1;

  friend class OptionsPageBuilder;
  void buildTree();
  void buildLayoutPages();
  void buildOtherPages();
  void buildReportPages();
  void buildKmlPage();
  void buildLogoPage();
  void updateEnabling();
  void unitsChanged();
  void driveRuleWording();
  void pageChanged(int page);
  void showRegionColor();
  void loadReportColumns();
  void loadColorBins(QTableWidget* grid, QSpinBox* count, const TTripLogColorBinArray& bins);
  void binCountChanged(QTableWidget* grid, int count, const TTripLogColorBinArray& bins);
  std::vector<ColorBinRow> binRows(QTableWidget* grid) const;
  void updateLowSpeedRuleText();
  void columnDialog(TReportExpression& column, bool isNew);
  void verifyOnce();
  int lastPage_ = 0;
};

template <class Loader, class Storer>
void TOptionsDlg::bind(Loader load, Storer store) {
  class Bound final : public PreferenceBinding {
   public:
    Bound(Loader l, Storer s) : load_(std::move(l)), store_(std::move(s)) {}
    void Load(const PreferenceState& s) const override { load_(s); }
    void Store(PreferenceState& s) const override { store_(s); }

   private:
    Loader load_;
    Storer store_;
  };
  bindings_.push_back(std::make_unique<Bound>(std::move(load), std::move(store)));
}

// The open dialog while it exists.
extern TOptionsDlg* OptionsDlg;
// The node the dialog opens at (the page last shown + 1); not kept between runs.
extern int LastPreferencesNode;

// Creates the dialog, opens it at node (or at the last node shown when
// negative), runs it modally and releases it; "&Preferences...".
void ShowPreferencesDialog(QWidget* owner, int node = -1);

// Fills the slots through which the diagram window, the network view and
// the formula-column collection reach the dialog (start-up).
void InstallPreferencesDialog();
