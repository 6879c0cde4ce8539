#include "tests/tools/ToolDocument.h"

#include <cstring>
#include <memory>

#include <QFileInfo>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/DiagramSetup.h"
#include "documents/FileDispatch.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/ProgramPreferences.h"
#include "network/Annotation.h"
#include "platform/Registry.h"
#include "triplog/CoordinateFiles.h"
#include "triplog/GeographUtils.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogTexts.h"
#include "utdf/DiagramTextFile.h"
#include "utdf/UtdfExchange.h"

namespace {

QString& settingsFile() {
  static QString name;
  return name;
}

}  // namespace

bool ToolTakeSettingsOption(int& argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--settings") != 0) continue;
    if (i + 1 >= argc) return false;
    settingsFile() = QString::fromLocal8Bit(argv[i + 1]);
    for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
    argc -= 2;
    return true;
  }
  return true;
}

void ToolPrepareAsProgram() {
  static bool done = false;
  if (done) return;
  done = true;
  // Never the user's own settings: a fresh start's defaults, or the file named.
  ResetPreferences();
  if (!settingsFile().isEmpty()) {
    std::unique_ptr<SettingsStore> store = makeFileSettingsStore(settingsFile());
    LoadConfiguration(Preferences(), store.get());
  }
  DocumentContext::instance().LeftHandDrive = Preferences().LayoutParams.LeftHandDrive();
  InstallProgramModelPreferences();
  InstallDiagramDrawing();
  InstallAnnotations();
  InstallGeographUtils();
  InstallTripLogCollection();
  InstallTripLogFiles();
  InstallCoordinateFiles();
  InstallUtdfExchange();
  InstallDiagramTextFiles();
}

bool ToolOpenDocument(const QString& fileName, QString& error) {
  ToolPrepareAsProgram();
  Diagrams().Clear();
  DocumentContext::instance().reset();
  // The drive rule is the preferences', as the program's window takes it at
  // start-up; the reset above clears it.
  DocumentContext::instance().LeftHandDrive = Preferences().LayoutParams.LeftHandDrive();
  ResetGlobalErrorStore();
  if (!ReadUnknownFile(fileName, true, false)) {
    error = GetGlobalPlainErrorMsg();
    if (error.isEmpty()) error = QStringLiteral("Cannot read \"%1\"").arg(fileName);
    return false;
  }
  // The name File > Open gives the document: headers and footers show it.
  DocumentContext::instance().DocumentFileName = QFileInfo(fileName).absoluteFilePath();
  return true;
}
