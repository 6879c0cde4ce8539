#pragma once
// The application data module: the first object of the program. It reads
// "-LOGSTARTUP", finds the files that lie beside the program (manual, tutorial
// program), names the clipboard formats and keeps every window's place under
// "Desktop". The position text and its screen clamp are plain functions so
// they can be checked without a window.
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

#include "appbase/NetworkRecords.h"  // TWindowState
#include "diagram/windows/WindowPositions.h"

class QWidget;

// Clipboard formats of the shell's copy commands, used as MIME types.
inline const QString kCF_VORNAINT = QStringLiteral("VORNA Intersection");
inline const QString kCF_VORNADGM = QStringLiteral("VORNA Diagram");
inline const QString kCF_VORNATPL = QStringLiteral("VORNA Template");

inline const QString kUsersManualFileName = QStringLiteral("Users Manual 11.0.pdf");
inline const QString kLessonaryFileName = QStringLiteral("Lessonary.Exe");
inline const QString kDesktopSubKey = QStringLiteral("Desktop");

// ---------------------------------------------------------------------------
// Window positions

struct WindowPlacement {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int State = wsNormal;
  bool operator==(const WindowPlacement&) const = default;
};

// "L=%d,T=%d,W=%d,H=%d,State=%d" followed by ",A%d=%d" per extra value.
QString FormatWindowPosition(const WindowPlacement& p, const std::vector<int>& extras);

// Reads the text leniently: each number is what follows the next "=" (an
// optional sign and digits; labels are not checked). A number that cannot be
// read keeps the value already in `p` or `extras`. Returns extras.size() plus
// the numbers found beyond them.
int ParseWindowPosition(const QString& text, WindowPlacement& p, std::vector<int>& extras);

// What the position rules need of the desktop. The default reads the primary
// screen and the style; tests install a fixed one.
struct ScreenMetrics {
  QRect Screen;          // the primary screen
  QRect WorkArea;        // the primary screen without task bars
  QList<QRect> Screens;  // every screen of the desktop
  int SizingFrameWidth = 4;
  int SizingFrameHeight = 4;
  int CaptionHeight = 23;
  int VScrollWidth = 17;
};
ScreenMetrics CurrentScreenMetrics();
// Replaces the desktop the position rules see with `fixed`, read on each use
// and kept by the caller (nullptr: the real one).
void SetScreenMetricsProvider(const ScreenMetrics* fixed);

// Pulls a stored origin back onto the desktop: an origin that lies on one of
// the screens is kept; otherwise a left (top) at or beyond the primary
// screen's width (height) becomes 3/4 of it and a negative one becomes 0.
void ClampWindowOrigin(int& Left, int& Top, const ScreenMetrics& m);

// ---------------------------------------------------------------------------

// Which copy of the manual to use: the one beside the program, unless the
// one in "Docs/" exists and the first is missing or strictly older.
QString ChooseUsersManual(const QString& exeFolder);

class TApplicationDataModule : public QObject {
  Q_OBJECT
 public:
  // `arguments` as the program received them (program name first);
  // `exeFolder` is where the manual and the tutorial program are looked for.
  TApplicationDataModule(const QStringList& arguments, const QString& exeFolder, QObject* parent = nullptr);
  ~TApplicationDataModule() override;

  // Restores Form from the value WindowIdent under "Desktop"; fills AValues
  // with the stored extras. Returns AValues.size() plus further stored
  // extras, or 0 when nothing is stored.
  int GetWindowPosition(const QString& WindowIdent, QWidget* Form, std::vector<int>& AValues, int SuggestedWidth = 0,
                        int SuggestedHeight = 0);
  void SaveWindowPosition(const QString& WindowIdent, QWidget* Form, const std::vector<int>& AValues = {});
  // Whether a position is stored for WindowIdent (a first start has none).
  bool HasWindowPosition(const QString& WindowIdent) const;

  const QStringList Arguments;
  const QString ExeFolder;
  QString UsersManualFullName;
  bool UsersManualVisible = false;  // the "User's Manual" command
  QString LessonaryFullName;
  bool LessonaryVisible = false;  // the "&Lessonary" command
  int DirtyFileSaveImageIndex = 68;
  int NormalFileSaveImageIndex = -1;
  QString CF_VORNAINT, CF_VORNADGM, CF_VORNATPL;
  int FileCommandLineArgNum = 1;
};

// The one instance while it exists.
extern TApplicationDataModule* ApplicationDataModule;

// Seams for objects of later parts of the shell; none installed: nothing.
// The windows' positions as the module keeps them, for the windows of the
// libraries below the shell; nothing is placed or kept while there is no
// module.
class TDataModuleWindowPositions : public IWindowPositions {
 public:
  using IWindowPositions::Restore;
  void Restore(QWidget& form, const QString& ident, std::vector<int>& values, int width, int height) override;
  void Save(QWidget& form, const QString& ident, const std::vector<int>& values) override;
};

// The tutorial program as the module meets it: one interface the shell
// installs at start-up; until then the null object does nothing.
class IApplicationDataModuleHost {
 public:
  virtual ~IApplicationDataModuleHost() = default;
  // Starts the tutorial script-list thread (only when the tutorial program exists).
  virtual void StartTutorialScriptListThread() {}
  // Asks a running tutorial program to close (posted, not waited for).
  virtual void CloseTutorialProgram() {}
};
IApplicationDataModuleHost& ApplicationDataModuleHost();
// nullptr puts the null object back.
void SetApplicationDataModuleHost(IApplicationDataModuleHost* host);
bool ApplicationDataModuleHostInstalled();
