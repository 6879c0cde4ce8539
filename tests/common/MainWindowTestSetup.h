#pragma once
// The real main window, offscreen, on a copy of the sample: the set-up of the
// tests that drive it. Header-only, for the test programs that link the shell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <memory>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "shell/AboutBox.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/StartupTrace.h"

// Empties the error store, preferences and document and fixes the screen at
// 1920 x 1080.
inline void ResetForMainWindowTest() {
  ResetGlobalErrorStore();
  ResetPreferences();
  DocumentContext::instance().reset();
  Diagrams().reset();
  static ScreenMetrics fixedScreen;
  fixedScreen = [] {
    ScreenMetrics m;
    m.Screen = m.WorkArea = QRect(0, 0, 1920, 1080);
    m.Screens = {m.Screen};
    return m;
  }();
  SetScreenMetricsProvider(&fixedScreen);
}

// Shows the started program's windows as a start shows them, the splash
// among them, and runs the loop until the file named on its command line has
// opened; the splash and the About command then left as the other tests
// find them.
inline void ShowAsStarted(CorvantaStartup& startup) {
  SplashScreenShown = false;
  ShowCorvanta(startup);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  SplashScreenShown = true;
  HelpAboutCommandEnabled = true;
}

// Starts the program in dir with nothing open and shows its window at size.
// Check with ASSERT_NO_FATAL_FAILURE.
inline void StartEmpty(const QTemporaryDir& dir, QSize size, std::unique_ptr<CorvantaStartup>& startup,
                       TCorvantaMainForm*& form) {
  ASSERT_TRUE(dir.isValid());
  startup = std::make_unique<CorvantaStartup>(StartCorvanta({QStringLiteral("corvanta")}, dir.path()));
  form = startup->MainForm.get();
  form->resize(size);
  form->show();
}

// Starts the program in dir, shows its window at size and opens a copy of
// the sample there. Check with ASSERT_NO_FATAL_FAILURE.
inline void StartOnSample(const QTemporaryDir& dir, QSize size, std::unique_ptr<CorvantaStartup>& startup,
                          TCorvantaMainForm*& form, const char* sample = "Sample.Dgm") {
  ASSERT_NO_FATAL_FAILURE(StartEmpty(dir, size, startup, form));
  const QString file = dir.filePath(QString::fromLatin1(sample));
  ASSERT_TRUE(
      QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/") + QString::fromLatin1(sample), file));
  ASSERT_TRUE(form->OpenDocumentFile(file)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
}

// The dock that dock's tab group shows in form, the page on top (Qt parks
// the others outside the window; a floating dock keeps a place among the
// tabs it left); null when none is shown docked.
inline QDockWidget* PageOnTop(const TCorvantaMainForm& form, QDockWidget* dock) {
  auto inside = [&form](QDockWidget* d) {
    return !d->isHidden() && !d->isFloating() && form.rect().contains(d->geometry().center());
  };
  if (inside(dock)) return dock;
  for (QDockWidget* other : form.tabifiedDockWidgets(dock))
    if (inside(other)) return other;
  return nullptr;
}
