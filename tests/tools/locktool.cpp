// Test tool for diagram file locks: stands for one copy of the program that
// opens a file for editing.
//   locktool FILE    prints "ready", waits until its standard input ends
//                    (so that several copies start their attempt together),
//                    takes FILE's lock as File Open does and prints "held"
//                    when this copy holds it, else "refused"
// Exit 0 when it ran, 1 on a usage error.
#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QFile>

#include "appbase/PreferenceRecords.h"
#include "documents/FileLock.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"

namespace {

class QuietSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: locktool FILE\n");
    return 1;
  }
  // Never the user's settings.
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  SettingsStore::setGlobal(settings.get());
  QuietSink sink;
  setMessageSink(&sink);
  ResetPreferences();
  Preferences().DefaultParams.setFileLocking(true);
  std::printf("ready\n");
  std::fflush(stdout);
  QFile in;
  if (in.open(stdin, QIODevice::ReadOnly)) in.readAll();
  QString hint, message;
  LockFile(args[1], hint, message);
  QString again, againHint;
  const bool held = message.isEmpty() && GetFileLockStatus(args[1], again, againHint) == 1;
  std::printf(held ? "held\n" : "refused\n");
  return 0;
}
