#pragma once
// Shared fixtures for every test executable.
#include <QByteArray>
#include <QString>

namespace testsupport {

// The per-process temporary folder (also holds this process's settings file).
QString tempRoot();

// Reads a whole file; an empty array when it cannot be read.
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

}  // namespace testsupport
