// libFuzzer target: the RTF reader of annotations. Arbitrary bytes are read
// into a text document, written as RTF and read again; the second reading
// must give the same text, and writing it again the same bytes. Run it with
// limits: -rss_limit_mb=512 -malloc_limit_mb=256 -timeout=10.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QGuiApplication>
#include <QTextDocument>

#include "network/RichText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Fonts and text layout need the application (offscreen).
  static int argc = 1;
  static char name[] = "fuzz_rtf_text";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
  const QByteArray rtf(reinterpret_cast<const char*>(data), qsizetype(size));
  QTextDocument first;
  ReadRtfIntoDocument(rtf, first);
  const QByteArray written = WriteDocumentAsRtf(first);
  QTextDocument second;
  ReadRtfIntoDocument(written, second);
  if (second.toRawText() != first.toRawText()) std::abort();
  if (WriteDocumentAsRtf(second) != written) std::abort();
  return 0;
}
