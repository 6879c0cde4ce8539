#pragma once
// Reading settings with fallback to an older program's key: after an upgrade
// the current key is missing or incomplete, and the user's settings still sit
// under the previous version's key or the former product's key. Writers
// always write to the current key, so the first save moves them forward.
#include <QString>

#include "platform/Registry.h"

// Key of the product under its former name.
inline const QString kFormerProductKey = QStringLiteral("\\Software\\Halvetor\\Version 8.0");

// The key of the previous major version: the number just before the last "."
// lowered by one ("...\11.0" -> "...\10.0", "...\10.0" -> "...\9.0"). Empty
// when the key has no "." preceded by a number, or the number is 0.
QString PreviousVersionKey(const QString& key);

// Opens, read-only, the key to read dataName from: the current key (with
// "\" + keySubFolder appended when given) when it holds dataName; else the
// previous version's key when it exists, whether or not it holds the value;
// else, only when that one is missing, the former product's key; else the
// current key without the value. Returns whether a key is open; false leaves
// reg with no key open. The caller still tests the value itself.
bool OpenRegistryKeyReadOnlyWithData(TRegistry& reg, const QString& keySubFolder, const QString& dataName);
