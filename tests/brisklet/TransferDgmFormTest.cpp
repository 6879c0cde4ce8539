// Brisklet's window offscreen: the check list and its groups, when Copy is
// enabled, the default extension, the settings and recent file of the main
// program, the browse dialog, and a copy run from the window.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "appbase/PreferenceRecords.h"
#include "brisklet/windows/TransferDgmForm.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "network/Annotation.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/common/DialogAnswers.h"
#include "triplog/TripLogCollection.h"

namespace {

// The fixture gives each test an in-memory settings store, a temporary folder and a recording
// message sink. A test fills the store first and builds the window afterwards, because the window
// takes its settings and recent file from the store while it is constructed. SetUp and TearDown
// reset the preferences and the document, which are global and would otherwise carry over from one
// test to the next.
class TransferDgmWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPreferences();
    InstallAnnotations();
    InstallTripLogFiles();
  }
  void TearDown() override {
    // Takes away the file dialog answer a test may have installed; its lambda refers to locals of
    // that test and must not outlive them in use.
    TestDialogs().Off<QFileDialog>();
    ResetPreferences();
    ClearOnlyDiagram();
  }
  // Rows count headers and items together from 0, so row 9 is the Geometric header and row 10 its
  // first item.
  QListWidgetItem* item(TTransferDgmForm& f, int row) { return f.SelectedParametersCheckListBox->item(row); }
  // Returns the checked rows in ascending order, headers included, so a test can compare them with
  // a literal list.
  std::vector<int> checkedRows(TTransferDgmForm& f) {
    std::vector<int> rows;
    for (int i = 0; i < f.SelectedParametersCheckListBox->count(); ++i)
      if (item(f, i)->checkState() == Qt::Checked) rows.push_back(i);
    return rows;
  }
  // Changes the check state directly, without a mouse event, so the window's group rule has to
  // react to the change of state itself.
  void click(QListWidgetItem* i, bool on) { i->setCheckState(on ? Qt::Checked : Qt::Unchecked); }

  std::unique_ptr<SettingsStore> store = makeMemorySettingsStore();
  QTemporaryDir dir;
  RecordingMessageSink rec;
  // Declared after rec, whose address it holds, so that it is destroyed before rec is.
  ScopedMessageSink scope{&rec};
};

// QFile::copy carries the permissions over, so a read-only sample would give a copy that the
// transfer could not write; owner write access is therefore set afterwards. The path is returned
// so that the call can initialise a test's file name.
QString writeSample(const QString& path) {
  QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), path);
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  return path;
}

}  // namespace

TEST_F(TransferDgmWindow, ListHoldsTheItemsInTheirGroups) {
  TTransferDgmForm f(nullptr, store.get());
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Copy Corvanta 11.0 Intersection Parameters"));
  EXPECT_EQ(f.minimumSize(), QSize(405, 275));
  // Offsets are the header rows. With headers at 0, 9 and 19 the groups hold 8, 9 and 2 items,
  // which with the 3 headers makes the 22 rows asserted below.
  EXPECT_EQ(f.Offsets.Timing, 0);
  EXPECT_EQ(f.Offsets.Geometric, 9);
  EXPECT_EQ(f.Offsets.Traffic, 19);
  ASSERT_EQ(f.SelectedParametersCheckListBox->count(), 22);
  for (int row : {0, 9, 19}) EXPECT_TRUE(item(f, row)->font().bold()) << row;
  EXPECT_FALSE(item(f, 1)->font().bold());
  EXPECT_TRUE(checkedRows(f).empty());
  EXPECT_FALSE(f.DoTransferBtn->isEnabled());
  EXPECT_TRUE(f.DoTransferBtn->isDefault());
  EXPECT_EQ(f.FromFile->maxLength(), 260);
  // The store is still empty here, so there is no recent file to take over.
  EXPECT_TRUE(f.MostRecentFile.isEmpty());
}

TEST_F(TransferDgmWindow, HeaderSetsItsGroupAndItemsLeaveTheHeader) {
  TTransferDgmForm f(nullptr, store.get());
  click(item(f, 9), true);
  // Checking the header at row 9 reaches down to row 18 and stops before the next header at 19.
  EXPECT_EQ(checkedRows(f), (std::vector<int>{9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  // The rule works in one direction: an item checked on its own leaves its header as it was, which
  // rows 0 and 19 show.
  click(item(f, 3), true);
  click(item(f, 20), true);
  EXPECT_EQ(item(f, 0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(item(f, 19)->checkState(), Qt::Unchecked);
  click(item(f, 9), false);
  EXPECT_EQ(checkedRows(f), (std::vector<int>{3, 20}));
  // Row 20 is already checked at this point. Checking and then clearing its header therefore
  // clears it too, and row 3 in the Timing group is what remains.
  click(item(f, 19), true);
  click(item(f, 19), false);
  EXPECT_EQ(checkedRows(f), (std::vector<int>{3}));
  f.CheckAllBtn->click();
  EXPECT_EQ(checkedRows(f).size(), 22u);
  f.ClearAllBtn->click();
  EXPECT_TRUE(checkedRows(f).empty());
}

TEST_F(TransferDgmWindow, CopyIsEnabledOnlyWithAnItemAndTwoExistingFiles) {
  const QString a = writeSample(dir.filePath(QStringLiteral("A.Dgm")));
  const QString b = writeSample(dir.filePath(QStringLiteral("B.Dgm")));
  TTransferDgmForm f(nullptr, store.get());
  struct Case {
    const char* name;
    QString from, to;
    bool anyChecked;
    bool enabled;
  };
  const Case cases[] = {
      {"nothing checked", a, b, false, false},
      {"source missing", dir.filePath(QStringLiteral("None.Dgm")), b, true, false},
      {"target missing", a, dir.filePath(QStringLiteral("None.Dgm")), true, false},
      {"both present", a, b, true, true},
      {"same file", a, a, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the row left checked by the previous case, so that anyChecked alone decides whether
    // something is checked.
    f.CheckAllBtnClick(false);
    f.FromFile->setText(c.from);
    f.ToFile->setText(c.to);
    if (c.anyChecked) click(item(f, 21), true);
    // Leaving one edit judges both names: the missing source is noticed although it is the target
    // edit that is left.
    f.FileNameEditExit(f.ToFile);
    EXPECT_EQ(f.DoTransferBtn->isEnabled(), c.enabled);
  }
  // Typing alone changes nothing until the edit is left.
  f.FromFile->setText(dir.filePath(QStringLiteral("None")));
  EXPECT_TRUE(f.DoTransferBtn->isEnabled());
  // Leaving the edit turns None into None.Dgm, which does not exist either, so the button goes
  // off.
  f.FileNameEditExit(f.FromFile);
  EXPECT_FALSE(f.DoTransferBtn->isEnabled());
}

TEST_F(TransferDgmWindow, NameWithoutExtensionGetsDgm) {
  TTransferDgmForm f(nullptr, store.get());
  // An extension of any kind is kept, in its own case. A dot in a folder name does not count, so
  // v2.5/plan still gets one, and an empty name stays empty instead of becoming a bare extension.
  const std::pair<const char*, const char*> cases[] = {
      {"plan", "plan.Dgm"},
      {"plan.txt", "plan.txt"},
      {"plan.dgm", "plan.dgm"},
      {"v2.5/plan", "v2.5/plan.Dgm"},
      {"", ""},
  };
  for (auto [typed, kept] : cases) {
    f.ToFile->setText(QString::fromLatin1(typed));
    f.FileNameEditExit(f.ToFile);
    EXPECT_EQ(f.ToFile->text(), QString::fromLatin1(kept)) << typed;
  }
}

// The main program's settings and recent file come from its key; left-hand
// drive rewrites the turn items.
TEST_F(TransferDgmWindow, MainProgramSettingsRecentFileAndDriveRule) {
  TRegistry reg(store.get());
  ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
  // Starts from the current preferences and alters one field, so the record written has its full
  // size and valid values elsewhere.
  UnitsOfMeasureRecord units = Preferences().UnitsOfMeasure;
  units.DistanceUnit = uint8_t(DistUnitIndex::mile);
  ASSERT_TRUE(reg.WriteBinaryData(QString::fromLatin1(kUnitsOfMeasureValue), &units, int(sizeof units)));
  LayoutParamRecord layout = Preferences().LayoutParams;
  layout.DriveRule = 1;
  ASSERT_TRUE(reg.WriteBinaryData(QString::fromLatin1(kLayoutValue), &layout, int(sizeof layout)));
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey(kProgramKey + QStringLiteral("\\MRU Items"), true));
  reg.WriteString(QStringLiteral("F0"), dir.filePath(QStringLiteral("Recent.Dgm")));
  reg.CloseKey();

  // The store is complete by now; values written after this construction would not be seen by the
  // checks below.
  TTransferDgmForm f(nullptr, store.get());
  EXPECT_EQ(f.MostRecentFile, dir.filePath(QStringLiteral("Recent.Dgm")));
  EXPECT_EQ(Preferences().UnitsOfMeasure.DistanceUnit, uint8_t(DistUnitIndex::mile));
  // Rows 7 and 8 have their turn directions exchanged by the drive rule, while row 1 names no turn
  // and keeps its text.
  EXPECT_EQ(item(f, 7)->text(), QStringLiteral("Permitted Right-Turn indicators"));
  EXPECT_EQ(item(f, 8)->text(), QStringLiteral("Left-Turn on Red after Stop indicators"));
  EXPECT_EQ(item(f, 1)->text(), QStringLiteral("Yellow and All Red Clearance Times"));

  // The browse dialog starts at the recent file, titled by the label.
  QString title, folder;
  // The same answer serves both browse buttons. It returns a name without an extension, so the
  // check on Picked.Dgm also shows that a picked name goes through the default extension.
  AnswerFileDialogs([&](QFileDialog& d) {
    title = d.windowTitle();
    folder = d.directory().absolutePath();
    return dir.filePath(QStringLiteral("Picked"));
  });
  f.FromFileBtn->click();
  EXPECT_EQ(title, QStringLiteral("Select From Diagram File:"));
  EXPECT_EQ(folder, QDir(dir.path()).absolutePath());
  EXPECT_EQ(f.FromFile->text(), dir.filePath(QStringLiteral("Picked.Dgm")));
  f.ToFile->setText(dir.filePath(QStringLiteral("Other.Dgm")));
  f.ToFileBtn->click();
  EXPECT_EQ(title, QStringLiteral("Select To Diagram File:"));
}

// Copy runs the transfer: an intersection whose ID the other file lacks is
// reported on both sides, and the target is written.
TEST_F(TransferDgmWindow, CopyRunsTheTransferAndReportsUnmatchedIntersections) {
  const QString from = writeSample(dir.filePath(QStringLiteral("From.Dgm")));
  const QString to = writeSample(dir.filePath(QStringLiteral("To.Dgm")));
  {
    ClearOnlyDiagram();
    TDiagramLoadingParser parser;
    QFile in(to);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(ReadDiagramFileBytes(in.readAll(), parser, to));
    // Follows the links to the last intersection of the first diagram. Its new ID exists in the
    // target alone and its old ID in the source alone, which gives one unmatched entry on each
    // side.
    IntersectionLink* last = Diagrams().At(0)->FirstIntersect[0];
    while (last->NextIntersect[0]) last = last->NextIntersect[0];
    last->IntersectionParameters->Static.IntersectionWide.IDNumber = 9999;
    QByteArray bytes;
    ASSERT_TRUE(WriteDiagramFileBytes(parser, bytes));
    // The file is closed when this block ends, so the bytes are on disk before the window reads
    // them.
    QFile out(to);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
  }
  // The report as the window would show it.
  struct ReportingForm : TTransferDgmForm {
    using TTransferDgmForm::TTransferDgmForm;
    QString label;
    QStringList lines;
    // Keeps the report in label and lines instead of passing it to the base class.
    void ShowUnmatched(const QString& l, const QStringList& s) override {
      label = l;
      lines = s;
    }
  } f(nullptr, store.get());
  const QString& label = f.label;
  const QStringList& lines = f.lines;
  f.FromFile->setText(from);
  f.ToFile->setText(to);
  // Neither edit is left in this test, so it is the check of row 10 that makes the window judge
  // the two names and enable the button.
  click(item(f, 10), true);
  ASSERT_TRUE(f.DoTransferBtn->isEnabled());
  f.DoTransferBtn->click();
  EXPECT_EQ(label, QStringLiteral("There are unmatched intersections."));
  // Five lines: a heading and one entry for the source, an empty line, then a heading and one
  // entry for the target.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], QStringLiteral("1 unmatched \"Source\" intersections:"));
  EXPECT_EQ(lines[2], QString());
  EXPECT_EQ(lines[3], QStringLiteral("1 unmatched \"Target\" intersections:"));
  EXPECT_TRUE(lines[4].endsWith(QStringLiteral("(#9999)"))) << lines[4].toStdString();
  ASSERT_FALSE(rec.asked.empty());
  EXPECT_TRUE(rec.asked.back().text.startsWith(QStringLiteral("A total of "))) << rec.asked.back().text.toStdString();
}
