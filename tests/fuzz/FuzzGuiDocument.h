// What the fuzz targets that work on a document shown on a screen share: an
// offscreen application (for fonts and the clipboard), a message sink that
// never waits for a user, and the sample network built anew for each input.
#pragma once

#include <QGuiApplication>

#include "diagram/DiagramSetup.h"
#include "documents/AgencyLogo.h"
#include "network/Annotation.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tools/SampleNetwork.h"
#include "triplog/TripLogCollection.h"

namespace fuzzing {

class GuiSilentSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

// Once per run, after a QApplication when the target shows windows.
inline void startOffscreenApplication() {
  static GuiSilentSink sink;
  static std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  SettingsStore::setGlobal(settings.get());  // never the user's settings
  setMessageSink(&sink);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);  // a target may have made a QApplication
  InstallDiagramDrawing();
  InstallTripLogCollection();
  InstallAnnotations();
}

inline void buildSampleDocument() {
  DocumentAgencyLogoSet().Clear();
  TripLogCollection().Clear();
  ClearNetworkAnnotationList();
  samplenet::BuildSampleNetwork();
}

}  // namespace fuzzing
