// The tabular import dialog base: the field menu on the captions, the check
// on OK, presets, and the settings kept per kind of dialog.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <memory>

#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/ApplicationDataModule.h"
#include "shell/ImportTripLogBaseForm.h"

namespace {

// Stands in for a real import format: three fixed data rows of eight cells, enough for the dialog
// to show captions and menus without reading a file. The two constructor arguments choose the kind
// of dialog, with or without required time fields, and the suffix under which its settings are
// stored.
class Table : public TTripLogImportTable {
 public:
  explicit Table(bool time = true, QString suffix = {}) : time_(time), suffix_(std::move(suffix)) {
    std::vector<TImportRow> rows;
    for (int i = 0; i < 3; ++i)
      rows.push_back({QString::number(i + 2),
                      {"2025-01-31", "12:00:0" + QString::number(i), "-122.5", "45.5", "3", "4", "5", "Main St"}});
    SetDataRows(std::move(rows));
  }
  bool IsTimeRequired() const override { return time_; }
  QString GetSettingsIdentSuffix() const override { return suffix_; }
  QStringList PresetNames() const override { return {QStringLiteral("Logger")}; }
  // Index 1 is the single preset, "Logger"; other indexes change nothing and return 0. The return
  // value is how many leading columns the preset maps: with 4, the dialog keeps 1, 2, 10, 24 and
  // zeroes the rest, so 38, 40 and 45 are there to show that the tail is cleared.
  int ApplyPresetConfiguration(int index) override {
    if (index != 1) return 0;
    SelectDateFormat(QStringLiteral("YYYY-MM-DD"));
    TimeZoneIndex = 0;
    ColumnPointField = {1, 2, 10, 24, 38, 40, 45, 0};
    return 4;
  }

 private:
  bool time_;
  QString suffix_;
};

class ImportTripLogBaseFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = std::make_unique<TApplicationDataModule>(QStringList{QStringLiteral("corvanta")}, QString());
  }
  void TearDown() override { module.reset(); }

  // Header section 0 holds the "Map to:" label, so data column n is captioned by section n + 1.
  static QString caption(TImportTripLogBaseForm& form, int column) {
    return form.DataFileGrid->model()->headerData(column + 1, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  // Picks a field as a user would. The action is looked up by code alone, so the column it applies
  // to is that of the menu opened just before. ASSERT macros return from this helper only, which
  // is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  static void choose(TImportTripLogBaseForm& form, int column, int code) {
    QMenu* menu = form.OpenFieldMenu(column);
    ASSERT_NE(menu, nullptr);
    QAction* item = form.FieldMenuAction(code);
    ASSERT_NE(item, nullptr) << code;
    item->trigger();
  }

  // Each test gets its own in-memory store. It is declared before the scope that points to it, so
  // it is destroyed after that scope.
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore scope{settings.get()};
  std::unique_ptr<TApplicationDataModule> module;
};

TEST_F(ImportTripLogBaseFormTest, TheFieldMenuMapsAColumnAndMarksItsCurrentField) {
  TImportTripLogBaseForm form(std::make_unique<Table>());
  form.RefreshGrids();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Import Trip Log"));
  EXPECT_EQ(form.DataFileGrid->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("Map to:"));
  EXPECT_EQ(caption(form, 0), QStringLiteral("Elapsed Time (s)"));
  EXPECT_EQ(caption(form, 6), QStringLiteral("(ignored)"));

  QMenu* menu = form.OpenFieldMenu(2);
  ASSERT_NE(menu, nullptr);
  // Latitude (deg) is checked, and so is its sub-menu; nothing else.
  int checked = 0;
  // Only top-level actions are walked here, so a checked field inside a sub-menu shows up through
  // the sub-menu's own action.
  for (QAction* a : menu->actions()) {
    if (a->isChecked()) {
      ++checked;
      EXPECT_EQ(a->text(), QStringLiteral("Latitude"));
    }
  }
  EXPECT_EQ(checked, 1);
  EXPECT_TRUE(form.FieldMenuAction(24)->isChecked());
  // Code 10 is mapped to column 1, and a menu marks only the field of the column it was opened
  // for.
  EXPECT_FALSE(form.FieldMenuAction(10)->isChecked());
  form.FieldMenuAction(25)->trigger();
  EXPECT_EQ(form.Table().ColumnPointField[2], 25);
  EXPECT_EQ(caption(form, 2), QStringLiteral("N. Latitude (d:m:s)"));
  // A column beyond the stored mapping gets one.
  ASSERT_NO_FATAL_FAILURE(choose(form, 7, 0));
  ASSERT_NO_FATAL_FAILURE(choose(form, 6, 44));
  // The mapping began with six entries. Choosing for column 7 extends it to eight even though code
  // 0 leaves that column ignored; column 6 alone would have needed seven.
  EXPECT_EQ(form.Table().ColumnPointField.size(), 8u);
  EXPECT_EQ(caption(form, 6), QStringLiteral("Speed (knot)"));
  // A trip dialog has no node fields in its menu.
  EXPECT_EQ(form.FieldMenuAction(51), nullptr);
}

TEST_F(ImportTripLogBaseFormTest, PositionsDialogOffersNodeFieldsAndDropsTimeCodes) {
  TImportTripLogBaseForm form(std::make_unique<Table>(false, QStringLiteral("Coord")));
  form.RefreshGrids();
  // Of the default mapping 5, 10, 24, 38, 40, 45, the codes 5, 40 and 45 become 0 here while the
  // length stays six, so the remaining fields keep their columns.
  EXPECT_EQ(form.Table().ColumnPointField, (std::vector<int>{0, 10, 24, 38, 0, 0}));
  EXPECT_EQ(caption(form, 0), QStringLiteral("(ignored)"));
  EXPECT_EQ(form.FieldMenuAction(1), nullptr);
  EXPECT_EQ(form.FieldMenuAction(40), nullptr);
  ASSERT_NO_FATAL_FAILURE(choose(form, 7, 53));
  EXPECT_EQ(caption(form, 7), QStringLiteral("Name & ID Number"));
}

TEST_F(ImportTripLogBaseFormTest, OkStaysOpenUntilTheNeededFieldsAreMapped) {
  RecordingMessageSink sink;
  ScopedMessageSink messages(&sink);
  TImportTripLogBaseForm form(std::make_unique<Table>());
  form.Table().ColumnPointField = {1, 0, 10, 0};
  form.RefreshGrids();
  form.show();
  auto* ok = form.findChild<QPushButton*>(QStringLiteral("OKBtn"));
  ASSERT_NE(ok, nullptr);
  struct Step {
    int column, code;
    const char* phrase;  // of the refusal before the step; empty: accepted
  } steps[] = {{1, 2, "Time of Day or Elapsed Time (along with starting date-time)"},
               {3, 30, "North or South Latitude"},
               {-1, 0, ""}};
  // Each pass clicks OK first and then maps the field the refusal asked for. The mapping goes from
  // 1, 0, 10, 0 to 1, 2, 10, 0 and then 1, 2, 10, 30, which is accepted; the last step's column of
  // -1 is never used.
  for (const Step& s : steps) {
    sink.asked.clear();
    ok->click();
    if (*s.phrase) {
      ASSERT_EQ(sink.asked.size(), 1u) << s.phrase;
      EXPECT_EQ(sink.asked[0].text,
                QStringLiteral("Cannot import trip log from file.\nOne column must be assigned to the %1.")
                    .arg(QString::fromLatin1(s.phrase)));
      EXPECT_EQ(sink.asked[0].type, mtError);
      EXPECT_EQ(sink.asked[0].helpContext, 200);
      EXPECT_TRUE(form.isVisible());
      ASSERT_NO_FATAL_FAILURE(choose(form, s.column, s.code));
    } else {
      EXPECT_TRUE(sink.asked.empty());
      EXPECT_EQ(form.result(), QDialog::Accepted);
      EXPECT_FALSE(form.isVisible());
    }
  }
}

TEST_F(ImportTripLogBaseFormTest, PresetsSetTheListsAndAnyLaterChangeMarksCustom) {
  TImportTripLogBaseForm form(std::make_unique<Table>());
  form.RefreshGrids();
  form.PresetConfiguration->setCurrentIndex(1);
  EXPECT_EQ(form.Table().ColumnPointField, (std::vector<int>{1, 2, 10, 24, 0, 0, 0, 0}));
  EXPECT_EQ(form.DateFormat->currentText(), QStringLiteral("YYYY-MM-DD"));
  EXPECT_EQ(caption(form, 3), QStringLiteral("N. Latitude (deg)"));
  // Applying the preset changes the date format too, and that must not count as a later change
  // that drops the selection back to index 0.
  EXPECT_EQ(form.PresetConfiguration->currentIndex(), 1);
  form.TimeFormat->setCurrentIndex(2);
  EXPECT_EQ(form.Table().TimeFormatIndex, 2);
  EXPECT_EQ(form.PresetConfiguration->currentIndex(), 0);
}

TEST_F(ImportTripLogBaseFormTest, SettingsAreKeptPerKindOfDialogEvenOnCancel) {
  {
    TImportTripLogBaseForm form(std::make_unique<Table>(true, QStringLiteral("A")));
    form.RefreshGrids();
    ASSERT_NO_FATAL_FAILURE(choose(form, 2, 25));
    form.DateFormat->setCurrentIndex(9);
    form.TripLogTimeZone->setCurrentIndex(1);
    // Cancelling is what stores the settings here; the next form with suffix A must find them as
    // soon as it is constructed.
    form.reject();
  }
  TImportTripLogBaseForm again(std::make_unique<Table>(true, QStringLiteral("A")));
  EXPECT_EQ(again.Table().ColumnPointField, (std::vector<int>{5, 10, 25, 38, 40, 45}));
  EXPECT_EQ(again.DateFormat->currentIndex(), 9);
  EXPECT_EQ(again.TripLogTimeZone->currentIndex(), 1);
  TImportTripLogBaseForm other(std::make_unique<Table>(true, QStringLiteral("B")));
  // Suffix B has nothing stored, so column 2 has its default 24 rather than the 25 chosen under A.
  EXPECT_EQ(other.Table().ColumnPointField[2], 24);
  EXPECT_EQ(other.DateFormat->currentIndex(), 0);
}

TEST_F(ImportTripLogBaseFormTest, AStoredMappingOfImplausibleLengthIsCut) {
  QWidget w;
  std::vector<int> huge(3 + 1 + 100000, 0);
  huge[3] = -2;
  // The name must end in the suffix given to the table below, or the form would not find this
  // entry. The mapping follows the first four values.
  module->SaveWindowPosition(QStringLiteral("ImportTripLogDlgHuge"), &w, huge);
  TImportTripLogBaseForm form(std::make_unique<Table>(true, QStringLiteral("Huge")));
  // More than the six default entries proves the stored mapping was really read; the next check
  // bounds how much of its 100000 entries is kept.
  EXPECT_GT(form.Table().ColumnPointField.size(), 6u);
  EXPECT_LE(form.Table().ColumnPointField.size(), 4096u);
}

}  // namespace
