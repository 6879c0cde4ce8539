// libFuzzer target: arbitrary bytes as the coordinates file Wayfarel's
// window is pointed at, as the user picks it with Browse, followed by one
// marked spot. The file's lines show in the window, and the file written
// with the spot holds every non-blank line it held before (trimmed, as
// plain text shows it), in order, and then the spot.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "fuzz/FuzzScratchFolder.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/common/DialogAnswers.h"
#include "wayfarel/GSPModule.h"
#include "wayfarel/WayfarelRules.h"
#include "wayfarel/windows/WayfarelForm.h"

namespace {

class WayfarelSilentSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

// The file is read in text mode, which drops every CR; the window shows the
// lines as plain text, which ends a line also at the Unicode line and
// paragraph separators and shows a no-break space as a space.
QStringList nonBlankLines(QByteArray bytes) {
  bytes.replace("\r", "");
  QString text = QString::fromUtf8(bytes);
  for (const QChar end : {QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
    text.replace(end, QLatin1Char('\n'));
  text.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
  QStringList lines;
  for (const QString& line : text.split(QLatin1Char('\n')))
    if (!line.trimmed().isEmpty()) lines << line.trimmed();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static WayfarelSilentSink sink;
  static std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  static TWayfarelForm* form = [] {
    SettingsStore::setGlobal(settings.get());  // never the user's settings
    setMessageSink(&sink);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    auto* module = new TGSPModule();
    return new TWayfarelForm(*module);
  }();
  const QString file = fuzzing::scratchFolder("wayfarel") + QStringLiteral("/Spots.txt");
  fuzzing::writeScratchFile(file, reinterpret_cast<const char*>(data), size);
  AnswerFileDialogs([&file](QFileDialog&) { return file; });
  form->BrowseFileBtnClick();

  const QStringList expected =
      nonBlankLines(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)))
      << CoordinateLine(0.7, -1.4);
  form->AddPoint(0.7, -1.4);
  QFile written(file);
  if (!written.open(QIODevice::ReadOnly)) std::abort();
  if (nonBlankLines(written.readAll()) != expected) std::abort();

  // Away from the file, so that the next input's file is read anew.
  AnswerFileDialogs([](QFileDialog&) { return QStringLiteral(" "); });
  form->BrowseFileBtnClick();
  return 0;
}
