// libFuzzer target: the RTF reader of annotations. Arbitrary bytes are read
// into a text document, written as RTF and read again, twice: every reading
// must give the same text, and the second writing must be a fixed point
// (the first may still merge neighbouring runs whose formats write alike).
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256 -timeout=10.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QGuiApplication>
#include <QTextDocument>

#include "network/RichText.h"

// A text document is many small allocations: AddressSanitizer's quarantine of
// freed ones (256 MB by default) would count against the RSS limit as if
// it were held by the reader.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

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
  const QByteArray rewritten = WriteDocumentAsRtf(second);
  QTextDocument third;
  ReadRtfIntoDocument(rewritten, third);
  if (third.toRawText() != first.toRawText()) std::abort();
  if (WriteDocumentAsRtf(third) != rewritten) std::abort();
  return 0;
}
