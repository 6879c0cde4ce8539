#pragma once
// Base of the program's own exceptions: a UTF-8 message plus an optional help
// topic, which the error store prefers over the one its caller passes.
#include <QString>
#include <stdexcept>

class ECorvantaError : public std::runtime_error {
 public:
  explicit ECorvantaError(const QString& message, int helpContext = 0)
      : std::runtime_error(message.toStdString()), HelpContext(helpContext) {}
  QString message() const { return QString::fromUtf8(what()); }

  int HelpContext = 0;
};
