// The three UTDF dialogs offscreen: what each enables, the auto-set names,
// the merge chooser's precluded tables, the count chooser's check rules and
// the file configuration kept when the file-set dialog closes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/common/DialogAnswers.h"
#include "tests/tools/SampleNetwork.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfText.h"
#include "utdf/windows/TurningMovementCountForm.h"
#include "utdf/windows/UTDFMergedDataForm.h"
#include "utdf/windows/UtdfFilesDlg.h"

namespace {

// Gives each test an empty document, a settings store in memory and a sink that records messages,
// so that stored file names and questions to the user stay within the test.
class UtdfDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetUtdfState();
  }
  void TearDown() override {
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetUtdfState();
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
  // write the failure is recorded and the path is still returned.
  QString fileWith(const QString& name, const QStringList& lines) {
    const QString f = dir.filePath(name);
    EXPECT_TRUE(WriteUtdfTextFile(f, lines));
    return f;
  }
  // Looks the field up by its object name and gives null if there is none. The callers use the
  // result directly, so the names passed in must match those in the dialog.
  static QLineEdit* edit(TUtdfFilesDlg& d, const char* name) {
    return d.findChild<QLineEdit*>(QString::fromLatin1(name));
  }

  QTemporaryDir dir;
  // Declared before settingsScope, which takes its raw pointer. Members are destroyed in reverse
  // order, so the scope ends while the store still exists. The same holds for rec and sinkScope.
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

// Builds three rows whose times rise (7:15, 8:15, 9:15) while their counts fall (30, 29, 28).
// Sorting by one column thus gives the reverse of sorting by the other, and the first row shows
// which key was used.
TUtdfCountsListView threeCounts() {
  TUtdfCountsListView v;
  v.Columns = {{QStringLiteral("Time"), 60, 40, true}, {QStringLiteral("NBT"), 40, 30, true}};
  for (int k = 0; k < 3; ++k) {
    TUtdfCountsListItem it;
    it.Caption = QStringLiteral("%1:15").arg(7 + k);
    // The sort key for the time column: 715, 815 and 915.
    it.DataKey = 715 + 100 * k;
    it.Period = k;
    it.SubItems = {{QString::number(30 - k), 30 - k}};
    v.Items.push_back(it);
  }
  return v;
}

}  // namespace

TEST_F(UtdfDialogs, MergeChooserEnablesTheItemsOfTheSectionsPresent) {
  struct Case {
    QStringList lines;
    bool enabled[TUTDFMergedDataForm::kItemCount];
  };
  // A section head counts with trailing commas and in lower case. Items and sections do not match
  // one to one: in the second row three sections enable four items.
  const Case cases[] = {
      {{"[Nodes],,", "Nodes Data", "[Timeplans]"}, {true, false, false, true, false}},
      {{"[Links]", "[Lanes]", "[phases]"}, {false, true, true, true, true}},
      {{"Nothing here"}, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    TUTDFMergedDataForm form(nullptr, fileWith(QStringLiteral("Merge.CSV"), c.lines));
    for (int k = 0; k < TUTDFMergedDataForm::kItemCount; ++k) {
      // An item starts out checked exactly when it is enabled, so one expected flag serves both
      // checks.
      const QListWidgetItem* item = form.UtdfDataCheckListBox->item(k);
      EXPECT_EQ(bool(item->flags() & Qt::ItemIsEnabled), c.enabled[k]) << k;
      EXPECT_EQ(item->checkState() == Qt::Checked, c.enabled[k]) << k;
    }
  }
  // Unchecking the layout precludes the node and link tables with it.
  TUTDFMergedDataForm form(
      nullptr, fileWith(QStringLiteral("All.CSV"), {"[Nodes]", "[Links]", "[Lanes]", "[Timeplans]", "[Phases]"}));
  form.UtdfDataCheckListBox->item(TUTDFMergedDataForm::LayoutItem)->setCheckState(Qt::Unchecked);
  form.accept();
  EXPECT_EQ(form.FFileTablesPrecluded,
            TableBit(IsLayoutTableLoaded) | TableBit(IsNodesTableLoaded) | TableBit(IsLinksTableLoaded));
  // The form is used a second time to show that accept works the set out afresh: the three layout
  // bits from before must be gone, leaving the volume bit alone.
  form.UtdfDataCheckListBox->item(TUTDFMergedDataForm::LayoutItem)->setCheckState(Qt::Checked);
  form.UtdfDataCheckListBox->item(TUTDFMergedDataForm::VolumeItem)->setCheckState(Qt::Unchecked);
  form.accept();
  EXPECT_EQ(form.FFileTablesPrecluded, TableBit(IsVolumeTableLoaded));
}

TEST_F(UtdfDialogs, CountChooserChecksSelectedRowsTogetherAndNeedsOneChecked) {
  TTurningMovementCountForm form;
  TUtdfCountsListView counts = threeCounts();
  form.FillCounts(counts);
  QTreeWidget* list = form.CountsListView;
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_TRUE(form.OKBtn->isEnabled());
  // With the three rows selected, unchecking the middle one has to uncheck the other two as well,
  // which leaves nothing checked and disables OK.
  for (int r = 0; r < 3; ++r) list->topLevelItem(r)->setSelected(true);
  list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(list->topLevelItem(r)->checkState(0), Qt::Unchecked) << r;
  EXPECT_FALSE(form.OKBtn->isEnabled());

  // An unselected row changes alone.
  list->clearSelection();
  list->topLevelItem(2)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
  EXPECT_TRUE(form.OKBtn->isEnabled());
  // The states reach the caller's list through this call. Just the third row was checked again, so
  // it is the one that comes back checked.
  form.StoreChecks(counts);
  EXPECT_FALSE(counts.Items[0].Checked);
  EXPECT_FALSE(counts.Items[1].Checked);
  EXPECT_TRUE(counts.Items[2].Checked);

  // Sorting by a count column orders by its integers, the time column by the key.
  list->sortByColumn(1, Qt::AscendingOrder);
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("28"));
  list->sortByColumn(0, Qt::AscendingOrder);
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("30"));
}

TEST_F(UtdfDialogs, FilesDialogEnablingAutoSetNamesAndStoredRecord) {
  {
    // Lives in a block of its own, so this dialog is gone before the stored record is read and a
    // second dialog is opened.
    TUtdfFilesDlg d;
    // A new, empty document: nothing to merge into or export.
    EXPECT_FALSE(d.MergeBtn->isEnabled());
    EXPECT_FALSE(d.ExportBtn->isEnabled());
    EXPECT_FALSE(d.StiffenGrid->isEnabled());
    EXPECT_TRUE(d.ImportBtn->isEnabled());
    EXPECT_EQ(edit(d, "TimingFile")->text(), QStringLiteral("Timing.CSV"));

    // The other names are formed by swapping the word for the kind of file: Main_Timing becomes
    // Main_Phasing, Main_Lanes and so on, with folder and extension kept.
    edit(d, "TimingFile")->setText(QStringLiteral("C:\\Data\\Main_Timing.CSV"));
    EXPECT_EQ(edit(d, "PhasingFile")->text(), QStringLiteral("C:\\Data\\Main_Phasing.CSV"));
    EXPECT_EQ(edit(d, "LanesFile")->text(), QStringLiteral("C:\\Data\\Main_Lanes.CSV"));
    EXPECT_EQ(edit(d, "LayoutFile")->text(), QStringLiteral("C:\\Data\\Main_Layout.CSV"));
    EXPECT_EQ(edit(d, "VolumeFile")->text(), QStringLiteral("C:\\Data\\Main_Volume.CSV"));

    // The kind word only counts in the file-name part.
    edit(d, "TimingFile")->setText(QStringLiteral("/Timing/Net.CSV"));
    EXPECT_EQ(edit(d, "LanesFile")->text(), QStringLiteral("C:\\Data\\Main_Lanes.CSV"));

    // Leaving a name without extension adds ".CSV"; the others follow.
    edit(d, "LayoutFile")->setText(QStringLiteral("Net_Layout"));
    // Called directly in place of moving the focus. The timing field held /Timing/Net.CSV until
    // now, so the result shows that a following name is built from the edited one and not from its
    // own old text.
    d.FileNameEditExit(edit(d, "LayoutFile"));
    EXPECT_EQ(edit(d, "LayoutFile")->text(), QStringLiteral("Net_Layout.CSV"));
    EXPECT_EQ(edit(d, "TimingFile")->text(), QStringLiteral("Net_Timing.CSV"));

    // Without auto-set, one name changes alone.
    d.UseAutoSetFileNames->setChecked(false);
    edit(d, "LanesFile")->setText(QStringLiteral("Other_Lanes.CSV"));
    EXPECT_EQ(edit(d, "TimingFile")->text(), QStringLiteral("Net_Timing.CSV"));
    // The box is disabled for an empty document, but setChecked works on a disabled widget as
    // well. That gives the stored record a value to bring back.
    d.StiffenGrid->setChecked(true);

    // The browse button's dialog is titled after the label.
    QString title;
    // The chosen name lies in a folder this computer need not have: it is
    // typed relative to the root.
    TestDialogs().On<QFileDialog>([&title](QFileDialog& dialog) {
      title = dialog.windowTitle();
      dialog.setDirectory(QStringLiteral("/"));
      // Given without an extension, to show that a browsed name gets its .CSV just as a typed one
      // does.
      dialog.selectFile(QStringLiteral("data/Chosen_Volume"));
      return int(QDialog::Accepted);
    });
    // Index 2 is the volume file, as the dialog title and the field filled below confirm.
    d.FileNameBtnClick(2);
    TestDialogs().Off<QFileDialog>();
    EXPECT_EQ(title, QStringLiteral("Select UTDF Volume Data File"));
    EXPECT_EQ(edit(d, "VolumeFile")->text(), QStringLiteral("/data/Chosen_Volume.CSV"));
    d.accept();
  }
  const TUTDFFileConfiguration stored = ReadUTDFFileConfiguration();
  // The Lanes name was typed after auto-set was switched off, so it differs from the Net_ names
  // that the other fields had taken on.
  EXPECT_EQ(GetUTDFFileName(stored.LanesTableFileName), QStringLiteral("Other_Lanes.CSV"));
  EXPECT_EQ(GetUTDFFileName(stored.LayoutTableFileName), QStringLiteral("Net_Layout.CSV"));
  EXPECT_EQ(GetUTDFFileName(stored.VolumeTableFileName), QStringLiteral("/data/Chosen_Volume.CSV"));
  EXPECT_EQ(stored.UseAutoSetFileNames, 0);
  EXPECT_EQ(stored.StiffenGrid, 1);

  // A document with a diagram enables Merge and Export; the names come back.
  samplenet::AddIntersection(samplenet::AddDiagram(QStringLiteral("Main"), North), QStringLiteral("1st"), 1, 0, 40, 40);
  TUtdfFilesDlg again;
  EXPECT_TRUE(again.MergeBtn->isEnabled());
  EXPECT_TRUE(again.ExportBtn->isEnabled());
  EXPECT_TRUE(again.StiffenGrid->isChecked());
  EXPECT_FALSE(again.UseAutoSetFileNames->isChecked());
  EXPECT_EQ(edit(again, "LanesFile")->text(), QStringLiteral("Other_Lanes.CSV"));

  // Import with an empty Layout name says so and reads nothing.
  edit(again, "LayoutFile")->clear();
  // Drops earlier messages, so the one checked below must come from this import.
  rec.asked.clear();
  again.FilesOpenBtnClick(false);
  ASSERT_FALSE(rec.asked.empty());
  EXPECT_TRUE(rec.asked.back().text.startsWith(QStringLiteral("No Layout file specified")));
  // The one diagram added above is still there and no other has joined it, so the import stopped
  // before touching the document.
  EXPECT_EQ(Diagrams().Count(), 1);
}
