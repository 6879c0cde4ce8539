// Diagram templates through the real main window on the sample: Edit > Copy
// > Template and Paste onto another diagram, Template > Apply to All and
// Save with a template file, a refused template, and one Undo that puts back
// every diagram and intersection.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "diagram/DiagramTemplate.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/ClipboardStream.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/TemplateCommands.h"
#include "tests/documents/DocumentFixtures.h"

namespace {

// Everything of a diagram a template may touch, and the rest of its own
// records, as bytes.
struct TemplateDiagramBytes {
  QByteArray Static, Plans, Fonts, PlotFonts, Arterial, Pens;
  bool operator==(const TemplateDiagramBytes&) const = default;
};

template <class T>
QByteArray TemplateBytesOf(const T& v) {
  return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
}

TemplateDiagramBytes TemplateDiagramState(const TDiagramRoute* r) {
  TemplateDiagramBytes b;
  b.Static = TemplateBytesOf(r->DiagramStatic);
  for (const auto& p : r->DiagramTimingPlan) b.Plans += TemplateBytesOf(p);
  b.Fonts = TemplateBytesOf(r->CharacterFont);
  b.PlotFonts = TemplateBytesOf(r->TripPlotCharFont);
  b.Arterial = TemplateBytesOf(r->ArterialParameters);
  b.Pens = TemplateBytesOf(r->TripLogPlotPenStyle);
  return b;
}

std::vector<TemplateDiagramBytes> TemplateDocumentState() {
  std::vector<TemplateDiagramBytes> out;
  for (int d = 0; d < Diagrams().Count(); ++d) out.push_back(TemplateDiagramState(Diagrams().At(d)));
  return out;
}

// Answers the file dialogs with queued names.
class TemplateFileChooser : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    requests.push_back(r);
    if (answers.empty()) return false;
    r.FileName = answers.front();
    answers.pop_front();
    return true;
  }
  std::deque<QString> answers;
  std::vector<FileDialogRequest> requests;
};

class TemplateMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
    QGuiApplication::clipboard()->clear();
    ASSERT_EQ(Diagrams().Count(), 2);
    SetFileChooser(&chooser);
  }
  void TearDown() override {
    SetFileChooser(nullptr);
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  void focus(int d) {
    TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(d));
    ASSERT_TRUE(w);
    form->BringToFore(w);
    w->FormActivate();
    QApplication::processEvents();
    ASSERT_EQ(form->Views.GetFocusDiagram(true), Diagrams().At(d));
  }
  void trigger(const char* name) {
    form->CommandSet->UpdateActions();
    QAction* a = form->CommandSet->Action(QString::fromLatin1(name));
    ASSERT_TRUE(a) << name;
    ASSERT_TRUE(a->isEnabled()) << name;
    a->trigger();
    QApplication::processEvents();
  }
  void undo() {
    form->FileActions->UpdateActions();
    ASSERT_TRUE(form->FileActions->EditUndo->isEnabled());
    form->FileActions->EditUndo->trigger();
    QApplication::processEvents();
  }
  // A page look unlike either diagram's, given to diagram d.
  static void restyle(int d) {
    TDiagramRoute* r = Diagrams().At(d);
    r->CharacterFont[FLSplit].Name.set(QStringLiteral("DejaVu Serif"));
    r->CharacterFont[FLSplit].Size = 13;
    r->CharacterFont[FLSplit].Style = 1;
    r->CharacterFont[FLDiagram].Size = 15;
    r->TripPlotCharFont[3].Size = 21;
    r->DiagramStatic.Width = 9.25f;
    r->DiagramStatic.LeftMargin = 0.75f;
    r->DiagramStatic.CenterDiagramOnPage = 1;
    r->CurrentPlanRecord().Height = 6.5f;
    r->CurrentPlanRecord().TopMargin = 1.25f;
  }

  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TemplateFileChooser chooser;
};

// What a template gives a diagram: the source's fonts, plot fonts, page
// width, left margin and centring, and the source's current-plan height and
// top margin in every plan.
void ExpectTemplateOf(const TDiagramRoute* target, const TDiagramTemplateRecord& t) {
  for (int i = 0; i < kFontLocationCount; ++i) {
    EXPECT_EQ(target->CharacterFont[i].Name.get(), t.Fonts[i].Name.get()) << i;
    EXPECT_EQ(target->CharacterFont[i].Size, t.Fonts[i].Size) << i;
    EXPECT_EQ(target->CharacterFont[i].Style, t.Fonts[i].Style) << i;
  }
  EXPECT_EQ(TemplateBytesOf(target->TripPlotCharFont), TemplateBytesOf(t.TripPlotFonts));
  EXPECT_EQ(target->DiagramStatic.Width, t.Width);
  EXPECT_EQ(target->DiagramStatic.LeftMargin, t.LeftMargin);
  EXPECT_EQ(target->DiagramStatic.CenterDiagramOnPage, t.CenterDiagramOnPage);
  for (const TDiagramTimingPlanRecord& p : target->DiagramTimingPlan) {
    EXPECT_EQ(p.Height, t.Height);
    EXPECT_EQ(p.TopMargin, t.TopMargin);
  }
}

}  // namespace

// Copy the template of one diagram, paste it with the other in focus: the
// other takes the page look and nothing else of its own changes beyond the
// scales; one Undo puts every diagram and intersection back.
TEST_F(TemplateMainWindow, CopyAndPasteOntoAnotherDiagramInOneUndo) {
  restyle(0);
  const TDiagramTemplateRecord source = MakeTemplate(*Diagrams().At(0));
  const std::vector<TemplateDiagramBytes> before = TemplateDocumentState();
  const IntersectionBytes intersections = IntersectionBytesOf();
  const int undoCount = DocumentUndoList().Count();
  const TDiagramStaticRecord oldStatic = Diagrams().At(1)->DiagramStatic;
  const std::vector<TDiagramTimingPlanRecord> oldPlans = Diagrams().At(1)->DiagramTimingPlan;
  Doc().DocumentSaved = true;

  ASSERT_NO_FATAL_FAILURE(focus(0));
  ASSERT_NO_FATAL_FAILURE(trigger("EditCopyTemplate"));
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("VORNA Template")));
  EXPECT_TRUE(TemplateDocumentState() == before);  // copying changes nothing

  ASSERT_NO_FATAL_FAILURE(focus(1));
  ASSERT_NO_FATAL_FAILURE(trigger("EditPaste"));
  TDiagramRoute* target = Diagrams().At(1);
  ExpectTemplateOf(target, source);
  const TemplateDiagramBytes after = TemplateDiagramState(target);
  EXPECT_EQ(after.Arterial, before[1].Arterial);
  EXPECT_EQ(after.Pens, before[1].Pens);
  // Beyond the template's fields only the scales may follow.
  TDiagramStaticRecord st = target->DiagramStatic;
  st.Width = oldStatic.Width;
  st.LeftMargin = oldStatic.LeftMargin;
  st.CenterDiagramOnPage = oldStatic.CenterDiagramOnPage;
  st.HScale = oldStatic.HScale;
  EXPECT_EQ(TemplateBytesOf(st), TemplateBytesOf(oldStatic));
  ASSERT_EQ(target->DiagramTimingPlan.size(), oldPlans.size());
  for (size_t p = 0; p < oldPlans.size(); ++p) {
    TDiagramTimingPlanRecord plan = target->DiagramTimingPlan[p];
    plan.Height = oldPlans[p].Height;
    plan.TopMargin = oldPlans[p].TopMargin;
    plan.VScale = oldPlans[p].VScale;
    EXPECT_EQ(TemplateBytesOf(plan), TemplateBytesOf(oldPlans[p])) << p;
  }
  // The source diagram keeps its page look and fonts.
  EXPECT_EQ(TemplateDiagramState(Diagrams().At(0)).Fonts, before[0].Fonts);
  EXPECT_FALSE(Doc().DocumentSaved);
  EXPECT_EQ(DocumentUndoList().Count(), undoCount + 1);

  ASSERT_NO_FATAL_FAILURE(undo());
  EXPECT_TRUE(TemplateDocumentState() == before);
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), intersections), "");
}

// Template > Save writes the focus diagram's record; Template > Apply to All
// gives it to every plan of every diagram, in one undo step.
TEST_F(TemplateMainWindow, SaveAndApplyToAll) {
  restyle(1);
  ASSERT_NO_FATAL_FAILURE(focus(1));
  const QString path = dir.filePath(QStringLiteral("look.Tpl"));
  chooser.answers = {path};
  ASSERT_NO_FATAL_FAILURE(trigger("TemplateSave"));
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_TRUE(chooser.requests[0].Save);
  EXPECT_EQ(chooser.requests[0].Title, QStringLiteral("Save Diagram Template"));
  EXPECT_EQ(chooser.requests[0].Filters, QStringList{QStringLiteral("Template files (*.Tpl)")});

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_EQ(bytes.size(), 456);
  EXPECT_EQ(uint8_t(bytes[0]), 3);
  EXPECT_EQ(bytes.mid(1, 11), QByteArray("\x0aVORNTmplte"));
  // FLDiagram's size, a 16-bit integer after its 32-byte name.
  EXPECT_EQ(uint8_t(bytes[12 + 32]), 15);
  EXPECT_EQ(uint8_t(bytes[12 + 33]), 0);
  TDiagramTemplateRecord source;
  std::memcpy(&source, bytes.constData(), sizeof source);

  const std::vector<TemplateDiagramBytes> before = TemplateDocumentState();
  const IntersectionBytes intersections = IntersectionBytesOf();
  ASSERT_NO_FATAL_FAILURE(focus(0));
  chooser.answers = {path};
  ASSERT_NO_FATAL_FAILURE(trigger("TemplateApplyAll"));
  EXPECT_EQ(chooser.requests.back().Title, QStringLiteral("Apply Diagram Template"));
  EXPECT_EQ(chooser.requests.back().AcceptLabel, QStringLiteral("Apply Template"));
  for (int d = 0; d < Diagrams().Count(); ++d) {
    SCOPED_TRACE(d);
    ExpectTemplateOf(Diagrams().At(d), source);
  }
  ASSERT_NO_FATAL_FAILURE(undo());
  EXPECT_TRUE(TemplateDocumentState() == before);
  EXPECT_EQ(FirstIntersectionDifference(IntersectionBytesOf(), intersections), "");
}

// A template of another version, or a file that is no template, is refused
// with its message and changes nothing; no undo step is left.
TEST_F(TemplateMainWindow, RefusedTemplatesChangeNothing) {
  TMemoryStream stream;
  SaveTemplateInStream(Diagrams().At(0), stream);
  QByteArray version2 = stream.Memory();
  version2[0] = 2;
  struct Case {
    const char* file;
    QByteArray bytes;
    const char* message;
  } cases[] = {
      {"v2.Tpl", version2, "Template file version not supported.\nTemplate not applied."},
      {"other.Tpl", QByteArray(456, 'x'), "Not a template file.\nTemplate not applied."},
  };
  restyle(0);
  const std::vector<TemplateDiagramBytes> before = TemplateDocumentState();
  const int undoCount = DocumentUndoList().Count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = dir.filePath(QString::fromLatin1(c.file));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.bytes);
    f.close();
    RecordingMessageSink sink;
    ScopedMessageSink scoped(&sink);
    ASSERT_NO_FATAL_FAILURE(focus(1));
    chooser.answers = {path};
    ASSERT_NO_FATAL_FAILURE(trigger("TemplateApplyOne"));
    ASSERT_EQ(sink.asked.size(), 1u);
    EXPECT_EQ(sink.asked[0].text, QString::fromLatin1(c.message));
    EXPECT_EQ(sink.asked[0].helpContext, 121);
    EXPECT_TRUE(TemplateDocumentState() == before);
    EXPECT_EQ(DocumentUndoList().Count(), undoCount);
  }
}

// A template cut short applies only the fields it holds whole: without its
// plot fonts (under 456 bytes) the plot fonts stay, without its page values
// (under 169 bytes) the page stays.
TEST_F(TemplateMainWindow, ShortTemplateAppliesOnlyWhatItHolds) {
  restyle(0);
  TMemoryStream stream;
  SaveTemplateInStream(Diagrams().At(0), stream);
  const TDiagramTemplateRecord source = MakeTemplate(*Diagrams().At(0));
  TDiagramRoute* target = Diagrams().At(1);
  ASSERT_NE(TemplateBytesOf(target->TripPlotCharFont), TemplateBytesOf(source.TripPlotFonts));
  struct Case {
    int bytes;
    bool page, plotFonts;
  } cases[] = {{300, true, false}, {160, false, false}, {456, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const TemplateDiagramBytes before = TemplateDiagramState(target);
    const float width = target->DiagramStatic.Width;
    ASSERT_TRUE(ApplyTemplate(stream.Memory().left(c.bytes), target));
    EXPECT_EQ(target->CharacterFont[FLSplit].Size, 13);
    EXPECT_EQ(target->DiagramStatic.Width, c.page ? source.Width : width);
    EXPECT_EQ(TemplateDiagramState(target).PlotFonts,
              c.plotFonts ? TemplateBytesOf(source.TripPlotFonts) : before.PlotFonts);
    ASSERT_NO_FATAL_FAILURE(undo());
    EXPECT_TRUE(TemplateDiagramState(target) == before);
  }
}

// A template whose values no editor gives (a font of thousands of points, a
// page or margin of any size) is refused from a file and from the clipboard,
// with the editor's message, and changes nothing: such values made the next
// drawing take gigabytes.
TEST_F(TemplateMainWindow, TemplateValuesOutsideTheEditorsRangesAreRefused) {
  restyle(0);
  const TDiagramTemplateRecord good = MakeTemplate(*Diagrams().At(0));
  struct Case {
    const char* name;
    void (*damage)(TDiagramTemplateRecord&);
    const char* message;
  } cases[] = {
      {"huge title font", [](TDiagramTemplateRecord& t) { t.Fonts[FLDiagram].Size = 30000; },
       "The size of the diagram title font (30000) must not exceed 72 points."},
      {"huge pixel height of the split font", [](TDiagramTemplateRecord& t) { t.Fonts[FLSplit].Size = -3000; },
       "The size of the split font (-3000) must not exceed 72 points."},
      {"huge plot font", [](TDiagramTemplateRecord& t) { t.TripPlotFonts[TFLegend].Size = 5000; },
       "The size of the trip-log plot legend font (5000) must not exceed 72 points."},
      {"huge width", [](TDiagramTemplateRecord& t) { t.Width = 1e30f; },
       "Width must be between 0.500 and 96.000 inch."},
      {"height not a number", [](TDiagramTemplateRecord& t) { t.Height = std::numeric_limits<float>::quiet_NaN(); },
       "Height must be between 0.500 and 96.000 inch."},
      {"tiny width", [](TDiagramTemplateRecord& t) { t.Width = 1e-30f; },
       "Width must be between 0.500 and 96.000 inch."},
      {"huge top margin",
       [](TDiagramTemplateRecord& t) {
         t.CenterDiagramOnPage = 0;
         t.TopMargin = 3e9f;
       },
       "Top Margin must be between 0.50 and 48.00 inch."},
      {"negative left margin",
       [](TDiagramTemplateRecord& t) {
         t.CenterDiagramOnPage = 0;
         t.LeftMargin = -7;
       },
       "Left Margin must be between 0.50 and 48.00 inch."},
  };
  const std::vector<TemplateDiagramBytes> before = TemplateDocumentState();
  const int undoCount = DocumentUndoList().Count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDiagramTemplateRecord t = good;
    c.damage(t);
    const QByteArray bytes(reinterpret_cast<const char*>(&t), sizeof t);
    const QString expected = QString::fromLatin1(c.message) + QStringLiteral("\nTemplate not applied.");
    // From a file through Template > Apply.
    const QString path = dir.filePath(QStringLiteral("damaged.Tpl"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    {
      RecordingMessageSink sink;
      ScopedMessageSink scoped(&sink);
      ASSERT_NO_FATAL_FAILURE(focus(1));
      chooser.answers = {path};
      ASSERT_NO_FATAL_FAILURE(trigger("TemplateApplyAll"));
      ASSERT_EQ(sink.asked.size(), 1u);
      EXPECT_EQ(sink.asked[0].text, expected);
      EXPECT_EQ(sink.asked[0].helpContext, 121);
    }
    EXPECT_TRUE(TemplateDocumentState() == before);
    EXPECT_EQ(DocumentUndoList().Count(), undoCount);
    // From the clipboard through Edit > Paste.
    {
      TClipboardStream clip;
      clip.WriteBuffer(&t, sizeof t);
      clip.WriteToClipboard(kClipboardFormatTemplate);
      RecordingMessageSink sink;
      ScopedMessageSink scoped(&sink);
      ASSERT_NO_FATAL_FAILURE(focus(1));
      ASSERT_NO_FATAL_FAILURE(trigger("EditPaste"));
      ASSERT_EQ(sink.asked.size(), 1u);
      EXPECT_EQ(sink.asked[0].text, expected);
    }
    EXPECT_TRUE(TemplateDocumentState() == before);
    EXPECT_EQ(DocumentUndoList().Count(), undoCount);
  }
}
