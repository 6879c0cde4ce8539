/*
 * Finds the manual and tutorial program at start-up, names the clipboard formats and keeps the
 * windows' places in the registry. Saving turns a form's geometry, state and extra numbers into
 * one line of text; restoring parses that line over the form's present values, pulls the origin
 * back onto a screen and applies the result. TDataModuleWindowPositions forwards to the global
 * module pointer, which the constructor sets, and does nothing while it is null.
 */
#include "shell/ApplicationDataModule.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <limits>

#include "appbase/ServiceSlot.h"
#include "platform/Registry.h"
#include "shell/StartupSteps.h"
#include "shell/VoDataModule.h"

TApplicationDataModule* ApplicationDataModule = nullptr;

namespace {

const ScreenMetrics* fixedScreen = nullptr;

ScreenMetrics realScreenMetrics() {
  ScreenMetrics m;
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    m.Screen = primary->geometry();
    m.WorkArea = primary->availableGeometry();
  }
  for (QScreen* s : QGuiApplication::screens()) m.Screens << s->geometry();
  if (QStyle* style = QApplication::style()) {
    m.SizingFrameWidth = m.SizingFrameHeight = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    m.CaptionHeight = style->pixelMetric(QStyle::PM_TitleBarHeight);
    m.VScrollWidth = style->pixelMetric(QStyle::PM_ScrollBarExtent);
  }
  return m;
}

// The number after the next "=" from `pos`: an optional sign, then digits.
// Moves `pos` past that "="; false when there is no "=" left. `ok` says
// whether a number could be read there.
bool nextNumber(const QString& text, qsizetype& pos, int& value, bool& ok) {
  const qsizetype eq = text.indexOf(QLatin1Char('='), pos);
  if (eq < 0) return false;
  qsizetype i = eq + 1;
  // The position moves on before the digits are read, so an unreadable number cannot hold the
  // caller at the same "=" for ever.
  pos = i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  qint64 n = 0;
  qsizetype digits = 0;
  while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
    n = n * 10 + (text[i].unicode() - '0');
    ++i;
    // Stopping at the eleventh digit keeps the sum within 64 bits; ten digits, at most 9999999999,
    // still get the exact range test below.
    if (++digits > 10) break;  // beyond any int: unreadable
  }
  if (negative) n = -n;
  ok = digits > 0 && digits <= 10 && n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
  if (ok) value = int(n);
  return true;
}

bool isSizeable(const QWidget* form) {
  if (form->windowType() == Qt::Tool) return false;
  if (form->windowFlags() & Qt::MSWindowsFixedSizeDialogHint) return false;
  return form->minimumSize() != form->maximumSize();
}

// Minimized is tested first because a Qt window can carry the minimized and maximized flags
// together.
int stateOf(const QWidget* form) {
  if (form->isMinimized()) return wsMinimized;
  if (form->isMaximized()) return wsMaximized;
  return wsNormal;
}

}  // namespace

// One extra of 7 adds ",A0=7" at the end. The parser goes by order alone, so a new field put
// before the extras would shift the later numbers.
QString FormatWindowPosition(const WindowPlacement& p, const std::vector<int>& extras) {
  QString text =
      QStringLiteral("L=%1,T=%2,W=%3,H=%4,State=%5").arg(p.Left).arg(p.Top).arg(p.Width).arg(p.Height).arg(p.State);
  for (size_t i = 0; i < extras.size(); ++i) text += QStringLiteral(",A%1=%2").arg(i).arg(extras[i]);
  return text;
}

// From "L=10,T=x,W=300" Left becomes 10, Top keeps its value, Width becomes 300, and the missing
// height ends the read with extras.size() as the result.
int ParseWindowPosition(const QString& text, WindowPlacement& p, std::vector<int>& extras) {
  qsizetype pos = 0;
  int* fields[] = {&p.Left, &p.Top, &p.Width, &p.Height, &p.State};
  int value = 0;
  bool ok = false;
  for (int* field : fields) {
    if (!nextNumber(text, pos, value, ok)) return int(extras.size());
    if (ok) *field = value;
  }
  for (int& extra : extras) {
    if (!nextNumber(text, pos, value, ok)) return int(extras.size());
    if (ok) extra = value;
  }
  // Numbers beyond the caller's extras are counted but dropped, which tells the caller that the
  // text holds more than it asked for.
  int further = 0;
  while (nextNumber(text, pos, value, ok))
    if (ok) ++further;
  return int(extras.size()) + further;
}

ScreenMetrics CurrentScreenMetrics() { return fixedScreen ? *fixedScreen : realScreenMetrics(); }

void SetScreenMetricsProvider(const ScreenMetrics* fixed) { fixedScreen = fixed; }

void ClampWindowOrigin(int& Left, int& Top, const ScreenMetrics& m) {
  // A window left on another monitor keeps its place as long as that monitor
  // is still there; the primary-screen rule would drag it onto the primary.
  for (const QRect& r : m.Screens)
    if (r.contains(Left, Top)) return;
  // The tests use the primary screen's width and height, not its edges: at a width of 1920, a left
  // of 2000 that lies on no screen becomes 1440. Left and top are corrected separately.
  if (Left >= m.Screen.width())
    Left = m.Screen.width() * 3 / 4;
  else if (Left < 0)
    Left = 0;
  if (Top >= m.Screen.height())
    Top = m.Screen.height() * 3 / 4;
  else if (Top < 0)
    Top = 0;
}

// With equal times the copy beside the program wins. When neither file exists that path is still
// returned, so the caller has to test for existence.
QString ChooseUsersManual(const QString& exeFolder) {
  const QString a = QDir(exeFolder).filePath(kUsersManualFileName);
  const QString b = QDir(QDir(exeFolder).filePath(QStringLiteral("Docs"))).filePath(kUsersManualFileName);
  const QFileInfo fa(a), fb(b);
  if (fb.exists() && (!fa.exists() || fa.lastModified() < fb.lastModified())) return b;
  return a;
}

namespace {
// Constant initialization makes the slot ready before the dynamic initializer below registers it.
constinit TServiceSlot<IApplicationDataModuleHost> g_applicationHost;
[[maybe_unused]] const bool kApplicationHostListed =
    g_applicationHost.Register("IApplicationDataModuleHost", {"StartTutorialScriptListThread", "CloseTutorialProgram"});
}  // namespace

IApplicationDataModuleHost& ApplicationDataModuleHost() { return g_applicationHost.Get(); }
void SetApplicationDataModuleHost(IApplicationDataModuleHost* host) { g_applicationHost.Set(host); }
bool ApplicationDataModuleHostInstalled() { return g_applicationHost.Installed(); }

TApplicationDataModule::TApplicationDataModule(const QStringList& arguments, const QString& exeFolder, QObject* parent)
    : QObject(parent), Arguments(arguments), ExeFolder(exeFolder) {
  setObjectName(QStringLiteral("ApplicationDataModule"));
  ApplicationDataModule = this;
  FileCommandLineArgNum = ReadLogStartupSwitch(arguments);
  TraceStartup(QStringLiteral("Arrived in TApplicationDataModule.DataModuleCreate."));

  UsersManualFullName = ChooseUsersManual(exeFolder);
  UsersManualVisible = QFileInfo::exists(UsersManualFullName);
  LessonaryFullName = QDir(exeFolder).filePath(kLessonaryFileName);
  LessonaryVisible = QFileInfo::exists(LessonaryFullName);
  // The call reaches the host installed at this moment; one set after construction does not get
  // this start request.
  if (LessonaryVisible) ApplicationDataModuleHost().StartTutorialScriptListThread();

  DirtyFileSaveImageIndex = 68;

  TraceStartup(QStringLiteral("Creating RegisterClipboardFormat."));
  CF_VORNAINT = kCF_VORNAINT;
  CF_VORNADGM = kCF_VORNADGM;
  CF_VORNATPL = kCF_VORNATPL;
  TraceStartup(QStringLiteral("Leaving TApplicationDataModule.DataModuleCreate."));
}

TApplicationDataModule::~TApplicationDataModule() {
  ApplicationDataModuleHost().CloseTutorialProgram();
  // A later instance may have taken over the pointer; then it must stay as it is.
  if (ApplicationDataModule == this) ApplicationDataModule = nullptr;
}

int TApplicationDataModule::GetWindowPosition(const QString& WindowIdent, QWidget* Form, std::vector<int>& AValues,
                                              int SuggestedWidth, int SuggestedHeight) {
  if (!Form) return 0;
  // For a maximized or minimized window the normal geometry is taken, the one it returns to.
  const QRect start =
      Form->isWindow() && (Form->isMaximized() || Form->isMinimized()) ? Form->normalGeometry() : Form->geometry();
  // Starting from the form's own values gives a fallback to each field that the text lacks or
  // holds in unreadable form.
  WindowPlacement p{start.x(), start.y(), start.width(), start.height(), stateOf(Form)};
  const ScreenMetrics m = CurrentScreenMetrics();
  const bool sizeable = isSizeable(Form);

  TRegistry reg;
  QString text;
  bool exists = false;
  if (reg.OpenKeyReadOnly(kProgramKey + QLatin1Char('\\') + kDesktopSubKey) && reg.ValueExists(WindowIdent)) {
    text = reg.ReadString(WindowIdent);
    exists = true;
  }
  reg.CloseKey();

  int result = 0;
  if (exists) {
    result = ParseWindowPosition(text, p, AValues);
    ClampWindowOrigin(p.Left, p.Top, m);
    // A damaged size would give an invisible window: keep the designed one.
    const int width = p.Width > 0 ? std::max(p.Width, Form->minimumWidth()) : start.width();
    const int height = p.Height > 0 ? std::max(p.Height, Form->minimumHeight()) : start.height();
    if (sizeable) {
      // The normal geometry goes in before the state, so a window restored as maximized has this
      // rectangle to return to.
      Form->setGeometry(p.Left, p.Top, width, height);
      if (p.State == wsMaximized)
        Form->setWindowState(Form->windowState() | Qt::WindowMaximized);
      else if (p.State == wsMinimized)
        Form->setWindowState(Form->windowState() | Qt::WindowMinimized);
      else
        Form->setWindowState(Form->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    } else {
      Form->move(p.Left, p.Top);
    }
  } else if (sizeable) {
    // Nothing is stored yet: each dimension takes the suggested value, else a nonzero minimum,
    // else the present one. A form 400 high with a minimum height of 200 and no suggestion is thus
    // resized to 200. Its position is left alone.
    int height = start.height(), width = start.width();
    if (SuggestedHeight > 0)
      height = SuggestedHeight;
    else if (Form->minimumHeight() != 0)
      height = Form->minimumHeight();
    if (SuggestedWidth > 0)
      width = SuggestedWidth;
    else if (Form->minimumWidth() != 0)
      width = Form->minimumWidth();
    Form->resize(width, height);
  } else {
    // A form 400 wide in a work area 1920 wide is placed 760 from its left edge. The lower bound
    // of 0 keeps the top left corner of an oversized form in view.
    const QRect wa = m.WorkArea;
    Form->move(wa.left() + std::max(0, (wa.width() - Form->width()) / 2),
               wa.top() + std::max(0, (wa.height() - Form->height()) / 2));
  }
  if (VoDataModule) VoDataModule->SetTripLogInfoPoint(nullptr, QPoint());
  return result;
}

void TDataModuleWindowPositions::Restore(QWidget& form, const QString& ident, std::vector<int>& values, int width,
                                         int height) {
  if (ApplicationDataModule) ApplicationDataModule->GetWindowPosition(ident, &form, values, width, height);
}

void TDataModuleWindowPositions::Save(QWidget& form, const QString& ident, const std::vector<int>& values) {
  if (ApplicationDataModule) ApplicationDataModule->SaveWindowPosition(ident, &form, values);
}

bool TApplicationDataModule::HasWindowPosition(const QString& WindowIdent) const {
  TRegistry reg;
  return reg.OpenKeyReadOnly(kProgramKey + QLatin1Char('\\') + kDesktopSubKey) && reg.ValueExists(WindowIdent);
}

void TApplicationDataModule::SaveWindowPosition(const QString& WindowIdent, QWidget* Form,
                                                const std::vector<int>& AValues) {
  if (!Form) return;
  // Has to choose the rectangle as the restore does: storing the maximized one would leave the
  // window at full size after it is set back to normal.
  const QRect g =
      Form->isWindow() && (Form->isMaximized() || Form->isMinimized()) ? Form->normalGeometry() : Form->geometry();
  const WindowPlacement p{g.x(), g.y(), g.width(), g.height(), stateOf(Form)};
  TRegistry reg;
  // When the key cannot be opened nothing is written and the caller is not told.
  if (reg.OpenKey(kProgramKey + QLatin1Char('\\') + kDesktopSubKey, true))
    reg.WriteString(WindowIdent, FormatWindowPosition(p, AValues));
}
