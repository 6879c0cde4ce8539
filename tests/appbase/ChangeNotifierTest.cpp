#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QMetaMethod>
#include <QRegularExpression>

#include "appbase/ChangeNotifier.h"

namespace {

// The folders of the program's own libraries (tests and tools excluded).
const char* const kProductFolders[] = {"platform", "appbase", "model",    "documents", "diagram",  "network", "utdf",
                                       "gps",      "triplog", "analysis", "shell",     "brisklet", "wayfarel"};

// Every source and header of the product folders, read once.
const QStringList& ProductSources() {
  static const QStringList sources = [] {
    QStringList texts;
    for (const char* folder : kProductFolders) {
      QDirIterator it(QStringLiteral(CORVANTA_SOURCE_DIR "/") + QLatin1String(folder),
                      {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) texts.push_back(QString::fromUtf8(file.readAll()));
      }
    }
    return texts;
  }();
  return sources;
}

bool AnySourceMatches(const QRegularExpression& pattern) {
  for (const QString& text : ProductSources())
    if (pattern.match(text).hasMatch()) return true;
  return false;
}

}  // namespace

// A notice nobody sends is a window waiting for nothing; one nobody hears is
// a change no window shows. Every signal of the notifier has both in the
// program's own code.
TEST(ChangeNotifierSignals, EverySignalHasAnEmitterAndAReceiver) {
  ASSERT_GT(ProductSources().size(), 100) << "the sources were not found under " CORVANTA_SOURCE_DIR;
  const QMetaObject& meta = TChangeNotifier::staticMetaObject;
  int signalCount = 0;
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
    const QMetaMethod method = meta.method(i);
    if (method.methodType() != QMetaMethod::Signal) continue;
    ++signalCount;
    const QString name = QString::fromLatin1(method.name());
    SCOPED_TRACE(name.toStdString());
    // "emit ChangeNotifier().Name(" or a notifier reference emitting it.
    const QRegularExpression emitter(QStringLiteral(R"(\bChangeNotifier\(\)\s*\.\s*%1\s*\()").arg(name));
    const QRegularExpression receiver(QStringLiteral(R"(&TChangeNotifier::%1\b)").arg(name));
    EXPECT_TRUE(AnySourceMatches(emitter)) << "no library emits it";
    EXPECT_TRUE(AnySourceMatches(receiver)) << "no window connects to it";
  }
  EXPECT_GE(signalCount, 8);
}

// The walk sees a signal that is only declared as unheard and unsent.
TEST(ChangeNotifierSignals, TheScanTellsAMissingEmitter) {
  EXPECT_FALSE(
      AnySourceMatches(QRegularExpression(QStringLiteral(R"(\bChangeNotifier\(\)\s*\.\s*NoSuchNotice\s*\()"))));
  EXPECT_TRUE(AnySourceMatches(QRegularExpression(QStringLiteral(R"(&TChangeNotifier::DocumentChanged\b)"))));
}
