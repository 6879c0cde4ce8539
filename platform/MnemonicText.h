#pragma once
// Text from a document (an intersection's name, a diagram's caption, a file
// name) put into a caption that is read for a mnemonic: every "&" doubled, so
// the name shows as typed and never underlines a key.
#include <QString>

inline QString LiteralMnemonicText(const QString& text) {
  return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
