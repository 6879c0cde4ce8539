// What the labels of the dialogs show, read off the live widgets: a caption's
// "&" marks the key of the control it names and never shows as text, and a
// name from the document shows exactly as it was typed, "&" included.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTextDocument>
#include <functional>

#include "analysis/windows/FileConfigForm.h"
#include "analysis/windows/ReportExpressionForm.h"
#include "analysis/windows/TripLinkValueForms.h"
#include "analysis/windows/TripPlotsForm.h"
#include "analysis/windows/TripSelectionForm.h"
#include "diagram/windows/ArterialDiagramDlg.h"
#include "diagram/windows/ChooseDgmDlg.h"
#include "diagram/windows/DiagramForm.h"
#include "gps/windows/GPSStatusForm.h"
#include "gps/windows/GeographicPosForm.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "network/windows/ChooseCycleLengthDlg.h"
#include "network/windows/CycleLengthForm.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/LockTimingsForm.h"
#include "network/windows/NetworkBackgroundForm.h"
#include "network/windows/NetworkDlg.h"
#include "network/windows/OptimizeForm.h"
#include "network/windows/OptimizePlanTransitionForm.h"
#include "network/windows/SelIntersectsForm.h"
#include "network/windows/ShiftOffsetsForm.h"
#include "network/windows/VolumeRatiosForm.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/AboutBox.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/ImportTripLogShpForm.h"
#include "shell/ImportTripLogTxtForm.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/MRUFileList.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/OptionsDlg.h"
#include "shell/SmallDialogs.h"
#include "shell/TimingsTableIntersectsForm.h"
#include "shell/TripLogFilterForm.h"
#include "shell/TripPropertiesForm.h"
#include "shell/UpdateCheck.h"
#include "shell/WaypointListForm.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/MainWindowTestSetup.h"
#include "triplog/TripLog.h"
#include "utdf/windows/SplitsSourceDlg.h"
#include "utdf/windows/TurningMovementCountForm.h"
#include "utdf/windows/UtdfFilesDlg.h"

namespace {

// A caption as the screen shows it: a mnemonic caption loses its marks
// ("&&" is one "&"); a label without a buddy shows its text as it is.
QString shownMnemonicText(const QString& text) {
  // Reads left to right: "&Save" gives "Save", "R&&D" gives "R&D", and "&&&File" gives "&File",
  // because the first two marks pair up before the third is dropped. A single "&" before a blank
  // or at the very end is dropped as well, which is how a name with an unescaped "&" comes out
  // mangled.
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
        out += QLatin1Char('&');
        // Steps over the second "&" of the pair. Without this it would be read as the start of a
        // new mark, and "&&x" would lose it only by luck of what follows.
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

// One caption as captionsOf() read it. Widget is a plain pointer into the dialog's own children,
// so an entry must not outlive the dialog it came from.
struct ShownText {
  QWidget* Widget;
  QString Text;   // as set
  QString Shown;  // as seen
  bool Mnemonic;  // the text is read for a mnemonic
};

// Every caption of the dialog with what it shows.
std::vector<ShownText> captionsOf(QWidget& root) {
  // The search goes through all descendants and does not ask whether they are visible, so captions
  // on hidden pages are checked too. Labels come first, then buttons, then group boxes; empty
  // captions are left out.
  std::vector<ShownText> all;
  for (QLabel* l : root.findChildren<QLabel*>()) {
    if (l->text().isEmpty()) continue;
    // Follows QLabel's own choice: AutoText becomes rich text when the string looks like it. This
    // is tested before the buddy, because in HTML an "&" begins an entity, and "&amp;" must be
    // read as the single "&" that the document displays.
    const bool rich =
        l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
    if (rich) {
      QTextDocument doc;
      doc.setHtml(l->text());
      all.push_back({l, l->text(), doc.toPlainText(), false});
    } else if (l->buddy()) {
      // Only a plain label with a buddy has its "&" taken as a mnemonic. The same text without a
      // buddy goes to the branch below and keeps each "&", doubled ones included.
      all.push_back({l, l->text(), shownMnemonicText(l->text()), true});
    } else {
      all.push_back({l, l->text(), l->text(), false});
    }
  }
  for (QAbstractButton* b : root.findChildren<QAbstractButton*>())
    if (!b->text().isEmpty()) all.push_back({b, b->text(), shownMnemonicText(b->text()), true});
  for (QGroupBox* g : root.findChildren<QGroupBox*>())
    if (!g->title().isEmpty()) all.push_back({g, g->title(), shownMnemonicText(g->title()), true});
  return all;
}

// Labels without a control to name that show a mark meant as a mnemonic: an
// "&" straight before a character, except a blank, the "[" of the name-pattern
// codes ("&[Index]") and the capital of an abbreviation ("TT&D").
QStringList strayMarksOf(QWidget& root) {
  // The first alternative finds an "&" with no capital before it and something other than a blank,
  // "[" or the end after it: "&Name", or the first mark of "Save && Close". The second catches an
  // "&" after a capital when no capital follows, as in "A&b". "TT&D", "Time & Delay" and
  // "&[Index]" match neither.
  static const QRegularExpression stray(QStringLiteral("(?<![A-Z])&(?![\\s\\[]|$)|&(?=[^A-Z\\s\\[])"));
  QStringList faults;
  // Buttons, group boxes and labels with a buddy are skipped, since there the mark is meant. Rich
  // labels are tested on their plain text, after the entities are resolved.
  for (const ShownText& t : captionsOf(root))
    if (!t.Mnemonic && qobject_cast<QLabel*>(t.Widget) && t.Shown.contains(stray)) faults << t.Shown;
  return faults;
}

// The "&" stands between blanks, so strayMarksOf() accepts the name, while a caption that treats
// it as a mnemonic shows "Lakeshore Blvd  1st Avenue" with the "&" gone.
const QString kName = QStringLiteral("Lakeshore Blvd & 1st Avenue");

// Captions where the name shows mangled (its "&" eaten or doubled).
QStringList mangledNamesOf(QWidget& root) {
  QStringList faults;
  // The part before the "&" survives either kind of damage and so finds the captions that carry
  // the name. A dialog that does not show the name at all yields an empty list, so the tests call
  // showsName() as well.
  for (const ShownText& t : captionsOf(root))
    if (t.Shown.contains(QLatin1String("Lakeshore Blvd")) && !t.Shown.contains(kName)) faults << t.Shown;
  return faults;
}

bool showsName(QWidget& root) {
  const std::vector<ShownText> captions = captionsOf(root);
  return std::any_of(captions.begin(), captions.end(), [](const ShownText& t) { return t.Shown.contains(kName); });
}

// An empty list gives an empty string. Comparing the result with "" therefore prints the offending
// captions when a check fails, where a count would not.
std::string joined(const QStringList& list) { return list.join(QStringLiteral(" | ")).toStdString(); }

class LabelMnemonics : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    // A fatal failure inside the helper only returns from the helper. The macro makes SetUp stop
    // too, and the test body is then not run with a form that was never set.
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  }
  void TearDown() override {
    // A failed ASSERT leaves a test before it reaches its own clean-up. The handlers hold
    // references to locals of the test body, so they have to go before another test can open a
    // dialog.
    TestDialogs().Off<TArterialDiagramDlg>();
    TestDialogs().Off<TEditIntersectionDlg>();
    TestDialogs().Off<TOptionsDlg>();
    TestDialogs().Off<TSelIntersectsForm>();
    // The application goes first, while the settings and the message sink are still in place; the
    // shared state is reset after that.
    startup.reset();
    ResetForMainWindowTest();
  }
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

using DialogMaker = std::function<std::unique_ptr<QWidget>()>;

}  // namespace

TEST_F(LabelMnemonics, NoLabelOfAnyDialogShowsAMnemonicMark) {
  TDiagramRoute* route = Diagrams().At(0);
  TTripLog log;
  // The table holds makers rather than dialogs, so each one is built at its turn and destroyed
  // before the next. The trip log is declared ahead of the table because two makers hand it on by
  // reference.
  const struct {
    const char* dialog;
    DialogMaker make;
  } cases[] = {
      {"preferences", [] { return std::make_unique<TOptionsDlg>(); }},
      {"diagram parameters",
       [route] {
         auto d = std::make_unique<TArterialDiagramDlg>();
         d->SetArtFrame(route);
         return d;
       }},
      {"choose diagrams", [] { return std::make_unique<TChooseDgmDlg>(nullptr, 0); }},
      {"intersection parameters", [] { return std::make_unique<TEditIntersectionDlg>(); }},
      {"network parameters", [] { return std::make_unique<TNetworkDlg>(); }},
      {"network view properties", [this] { return std::make_unique<TNetworkBackgroundForm>(form); }},
      {"optimize", [route] { return std::make_unique<TOptimizeForm>(nullptr, route); }},
      {"plan transition", [] { return std::make_unique<TOptimizePlanTransitionForm>(); }},
      {"shift offsets", [] { return std::make_unique<TShiftOffsetsForm>(); }},
      {"lock timings", [] { return std::make_unique<TLockTimingsForm>(); }},
      {"cycle length", [] { return std::make_unique<TCycleLengthForm>(); }},
      {"choose cycle length", [] { return std::make_unique<TChooseCycleLengthDlg>(); }},
      {"timings table intersections", [] { return std::make_unique<TTimingsTableIntersectsForm>(); }},
      {"UTDF files", [] { return std::make_unique<TUtdfFilesDlg>(); }},
      {"splits source", [] { return std::make_unique<TSplitsSourceDlg>(); }},
      {"turning movement counts", [] { return std::make_unique<TTurningMovementCountForm>(); }},
      {"number of intersections", [] { return std::make_unique<TNumOfIntersectsDlg>(); }},
      {"link intersections", [] { return std::make_unique<TLinkIntsDlg>(); }},
      {"distance", [] { return std::make_unique<TGetNumberDlg>(); }},
      {"text trip log import", [] { return std::make_unique<TImportTripLogTxtForm>(); }},
      {"shape trip log import", [] { return std::make_unique<TImportTripLogShapeForm>(); }},
      {"waypoints", [] { return std::make_unique<TWaypointListForm>(); }},
      {"intersection coordinates", [] { return std::make_unique<TIntersectGPSPositionForm>(); }},
      {"geographic position", [] { return std::make_unique<TGeographicPosForm>(); }},
      {"GPS view", [] { return std::make_unique<TGPSStatusForm>(); }},
      {"trip selection", [] { return std::make_unique<TTripSelectionForm>(); }},
      {"travel time and delay", [route] { return std::make_unique<TTripTravelTimeAndDelayForm>(nullptr, route); }},
      {"report column", [] { return std::make_unique<TReportExpressionForm>(); }},
      {"update check", [] { return std::make_unique<TVersionCheckForm>(); }},
      {"about", [] { return std::make_unique<TAboutBox>(); }},
      {"credits", [] { return std::make_unique<TCreditsForm>(); }},
      {"configuration file", [] { return std::make_unique<TFileConfigForm>(true, ~0u); }},
      {"volume ratios", [route] { return std::make_unique<TVolumeRatiosForm>(nullptr, route); }},
      {"trip log plots", [route] { return std::make_unique<TTripTripPlotsForm>(nullptr, route); }},
      {"outline", [] { return std::make_unique<TDiagramOutlineDlg>(nullptr); }},
      {"trip log properties", [&log] { return std::make_unique<TTripPropertiesForm>(nullptr, log); }},
      {"trip log filter", [&log] { return std::make_unique<TTripLogFilterForm>(nullptr, TBadPointsArray{}, log); }},
  };
  for (const auto& c : cases) {
    std::unique_ptr<QWidget> d = c.make();
    d->show();
    // Lets the pending show and layout events run, so that captions set at that point are included
    // in the reading.
    QApplication::processEvents();
    EXPECT_EQ(joined(strayMarksOf(*d)), "") << c.dialog;
    d->hide();
  }
}

// Every label with a mnemonic has a control to take the focus.
TEST_F(LabelMnemonics, MnemonicLabelsOfThePreferencesNameTheirControls) {
  TOptionsDlg dlg;
  int marked = 0;
  for (QLabel* label : dlg.findChildren<QLabel*>()) {
    QString text = label->text();
    // Escaped marks are removed first: "R&&D" leaves nothing to find and is not counted, while
    // "&Name" still holds its mark.
    text.replace(QStringLiteral("&&"), QString());
    if (!text.contains(QLatin1Char('&')) || Qt::mightBeRichText(label->text())) continue;
    ++marked;
    EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
  }
  // Keeps the test from passing on nothing: if no marked label were found, the loop would have
  // checked no buddy.
  EXPECT_GE(marked, 2);
}

TEST_F(LabelMnemonics, NamesWithAnAmpersandShowWhole) {
  TDiagramRoute* route = Diagrams().At(0);
  route->SetCaption(kName);
  // All intersections get the same name, so whichever neighbour a dialog mentions, its caption
  // must contain kName.
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
    n->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(kName);
  // It needs a neighbour on both sides: the editor shows the name of the previous intersection,
  // and the link dialog below is given the next one.
  IntersectionLink* middle = IntersectPointer(0, 2);
  ASSERT_NE(middle, nullptr);
  ASSERT_NE(middle->NextIntersect[0], nullptr);
  ASSERT_NE(middle->NextIntersect[1], nullptr);
  const QString shownName = middle->IntersectionParameters->NameOfIntAndID();
  // Checks the name at its source, so that a later failure points to a dialog's caption and not to
  // the text it was given.
  ASSERT_TRUE(shownName.contains(kName));

  // The intersection editor as F7 opens it: the previous intersection's name.
  int opened = 0;
  // The handler runs while the command is being triggered and answers in the user's place. It
  // counts its calls because its checks would be silently absent if the editor never opened.
  TestDialogs().On<TEditIntersectionDlg>([&opened](QDialog& d) {
    ++opened;
    d.show();
    QApplication::processEvents();
    EXPECT_TRUE(showsName(d));
    EXPECT_EQ(joined(mangledNamesOf(d)), "");
    return int(QDialog::Rejected);
  });
  // The command depends on the selection, the active diagram and the selection state, so these are
  // set before UpdateActions() works out what is enabled. FormActivate() is called directly, so
  // the test need not wait for the window system to activate the window.
  route->SelectedIntersects = {middle};
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
  ASSERT_NE(window, nullptr);
  form->BringToFore(window);
  window->FormActivate();
  window->SetSelectionState(SSIntersection);
  form->EnableIntersectionButtons(true);
  form->CommandSet->UpdateActions();
  QAction* f7 = form->findChild<QAction*>(QStringLiteral("ViewIntersectionParameters"));
  // Triggering a disabled action does nothing, so this stops here with a clear cause and not at
  // the count of opened editors.
  ASSERT_TRUE(f7 && f7->isEnabled());
  f7->trigger();
  EXPECT_EQ(opened, 1);

  // These forms are built directly and not through their commands. They share TTripSelectionForm,
  // whose SetCaption() receives the intersection before the form is shown.
  const struct {
    const char* dialog;
    std::function<std::unique_ptr<TTripSelectionForm>()> make;
  } linkForms[] = {
      {"start-up lost time", [] { return std::make_unique<TTripStartUpLostTimeForm>(nullptr, DIRight); }},
      {"distance", [] { return std::make_unique<TTripDistanceForm>(nullptr); }},
      {"offset", [] { return std::make_unique<TTripOffsetForm>(nullptr, DIRight); }},
      {"speed", [] { return std::make_unique<TTripSpeedForm>(nullptr, false, DIRight); }},
      {"travel time and delay", [route] { return std::make_unique<TTripTravelTimeAndDelayForm>(nullptr, route); }},
  };
  for (const auto& c : linkForms) {
    std::unique_ptr<TTripSelectionForm> d = c.make();
    d->SetCaption(middle);
    d->show();
    QApplication::processEvents();
    // Both checks are needed: this one fails if the name is missing, the next if any caption shows
    // it damaged.
    EXPECT_TRUE(showsName(*d)) << c.dialog;
    EXPECT_EQ(joined(mangledNamesOf(*d)), "") << c.dialog;
    d->hide();
  }

  // The dialog is never shown; its captions are read from the widgets as soon as SetIntersects()
  // has filled them.
  TLinkIntsDlg link;
  link.SetIntersects(middle, middle->NextIntersect[0], route, route);
  EXPECT_TRUE(showsName(link));
  EXPECT_EQ(joined(mangledNamesOf(link)), "");
}

// The dialogs as their commands open them on the sample, filled with its data.
TEST_F(LabelMnemonics, DialogsOfTheCommandsShowNoMnemonicMark) {
  QStringList seen;
  auto read = [&seen](QDialog& d) {
    d.show();
    QApplication::processEvents();
    const QStringList faults = strayMarksOf(d);
    EXPECT_EQ(joined(faults), "") << d.windowTitle().toStdString();
    // Records the class of the object itself, so a form answered through the handler of its base
    // class is listed under its own name.
    seen << d.metaObject()->className();
    return int(QDialog::Rejected);
  };
  // Four handlers serve the five commands below, so one of them has to answer more than once for
  // the final count to be reached.
  TestDialogs().On<TArterialDiagramDlg>(read);
  TestDialogs().On<TEditIntersectionDlg>(read);
  TestDialogs().On<TOptionsDlg>(read);
  TestDialogs().On<TSelIntersectsForm>([&read](TSelIntersectsForm& d) { return read(d); });

  Diagrams().At(0)->SelectedIntersects = {IntersectPointer(0, 1)};
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0));
  ASSERT_NE(window, nullptr);
  form->BringToFore(window);
  window->FormActivate();
  window->SetSelectionState(SSIntersection);
  form->EnableIntersectionButtons(true);
  form->CommandSet->UpdateActions();
  for (const char* command : {"ViewIntersectionParameters", "ViewDiagramParameters", "ViewOptions",
                              "OptimizeShiftOffsetsAction", "OptimizeLockTimingsAction"}) {
    QAction* a = form->findChild<QAction*>(QString::fromLatin1(command));
    // The command's name is printed because all five pass through this one line.
    ASSERT_TRUE(a && a->isEnabled()) << command;
    a->trigger();
  }
  // The handlers refer to the local list of seen dialogs, so they are taken off before it goes out
  // of scope.
  TestDialogs().Off<TArterialDiagramDlg>();
  TestDialogs().Off<TEditIntersectionDlg>();
  TestDialogs().Off<TOptionsDlg>();
  TestDialogs().Off<TSelIntersectsForm>();
  EXPECT_EQ(seen.size(), 5) << joined(seen);  // every dialog was read
}

// A recent file whose folder holds an "&" shows its whole name on the menu.
TEST_F(LabelMnemonics, RecentFileNamesShowWhole) {
  // Only the path is composed; no folder or file is created. It has an "&" between capitals in the
  // folder and one between blanks in the file name.
  const QString file = dir.filePath(QStringLiteral("R&D/Lakeshore & 1st.Dgm"));
  form->MRUFileList.AddItem(file);
  // Sends the signal that precedes the menu's opening, so its entries are brought up to date
  // without a popup on the screen.
  emit form->FileActions->ReopenMenu->aboutToShow();
  QAction* entry = nullptr;
  // The entry is found by its tool tip, which holds the full path unchanged, while its text may be
  // shortened and has its marks escaped.
  for (QAction* a : form->FileActions->ReopenMenu->actions())
    if (a->toolTip() == file) entry = a;
  ASSERT_NE(entry, nullptr);
  // Turns the entry's text back into what the menu draws. It must equal the shortened caption
  // measured with the menu's own font, so the check holds however much of the path fits.
  const QString shown = shownMnemonicText(entry->text());
  EXPECT_EQ(shown.toStdString(),
            TMRUFileList::ShortenedCaption(file, QFontMetrics(form->FileActions->ReopenMenu->font())).toStdString());
  EXPECT_TRUE(shown.endsWith(QStringLiteral(" & 1st.Dgm"))) << shown.toStdString();  // the end is never elided
}
