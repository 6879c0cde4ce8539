// libFuzzer target: arbitrary bytes as a line-oriented text file read with
// the column readers, every line asked for its first columns as numbers,
// integers and labels. A reader either gives a value or raises
// EColumnInvalid; a number is finite and a label at most 80 characters.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QBuffer>
#include <QByteArray>

#include "documents/DelimitedColumns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer f(&bytes);
  f.open(QIODevice::ReadOnly);
  QString line;
  for (bool more = true; more;) {
    more = GetLongString(f, line);
    for (int column = 0; column <= 6; ++column) {
      double v = 0;
      try {
        GetNumberFromColumn(line, column, v);
        if (!std::isfinite(v)) std::abort();
      } catch (const EColumnInvalid&) {
        if (v != 0) std::abort();
      }
      int n = 0;
      try {
        GetIntegerFromColumn(line, column, n);
      } catch (const EColumnInvalid&) {
      }
      QString label;
      try {
        GetLabelFromColumn(line, column, label);
        if (label.size() > kMaxColumnLabelLength) std::abort();
      } catch (const EColumnInvalid&) {
        if (!label.isEmpty()) std::abort();
      }
    }
  }
  return 0;
}
