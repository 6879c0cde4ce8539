// Wayfarel: collects intersection coordinates from a GPS receiver into the
// coordinates file that Corvanta imports. One window; no command line.
#include <QApplication>
#include <QDir>

#include "gps/GPSSounds.h"
#include "gps/wave/GPSWavePlayer.h"
#include "platform/MessageSink.h"
#include "platform/widgets/QtMessageSink.h"
#include "wayfarel/GSPModule.h"
#include "wayfarel/WayfarelSpeech.h"
#include "wayfarel/windows/WayfarelForm.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt needs this explicit call when a resource is compiled into a static library; otherwise its
  // icons may not be found.
  Q_INIT_RESOURCE(WayfarelIcons);
  QApplication::setApplicationName(QStringLiteral("Wayfarel"));
  QApplication::setApplicationDisplayName(QStringLiteral("Wayfarel"));
  setApplicationTitle(QStringLiteral("Wayfarel"));
  QtMessageSink sink;
  setMessageSink(&sink);
  GPSWavePlayer player(QCoreApplication::applicationDirPath());
  SetGPSSoundPlayer(&player);

  int rc = 0;
  {
    // Destruction runs form, speech, module, all while the sound player and message sink are still
    // installed.
    TGSPModule module;
    TWayfarelSpeech speech(module);
    module.SetSpeech(&speech);
    TWayfarelForm form(module);
    form.show();
    rc = app.exec();
    // The module outlives the speech object, so its pointer is dropped before that object is
    // destroyed.
    module.SetSpeech(nullptr);
  }
  // Both objects are locals of main, so they are uninstalled before they go out of scope.
  SetGPSSoundPlayer(nullptr);
  setMessageSink(nullptr);
  return rc;
}
