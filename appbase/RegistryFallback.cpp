#include "appbase/RegistryFallback.h"

QString PreviousVersionKey(const QString& key) {
  const qsizetype dot = key.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  qsizetype start = dot;
  while (start > 0 && key.at(start - 1).isDigit() && key.at(start - 1).unicode() < 128) --start;
  if (start == dot) return {};
  // Worked out as a number, so that "10.0" goes back to "9.0" rather than to
  // the character below "0".
  bool ok = false;
  const qlonglong major = key.mid(start, dot - start).toLongLong(&ok);
  if (!ok || major <= 0) return {};
  return key.left(start) + QString::number(major - 1) + key.mid(dot);
}

bool OpenRegistryKeyReadOnlyWithData(TRegistry& reg, const QString& keySubFolder, const QString& dataName) {
  const QString suffix = keySubFolder.isEmpty() ? QString() : QLatin1Char('\\') + keySubFolder;
  reg.CloseKey();  // "false" must mean no key is open, whatever the caller had open
  const bool currentOpen = reg.OpenKeyReadOnly(kProgramKey + suffix);
  if (currentOpen && reg.ValueExists(dataName)) return true;

  // The version number is taken from the program key itself, so a sub folder
  // holding a "." cannot be mistaken for it.
  const QString previous = PreviousVersionKey(kProgramKey);
  QString older = previous.isEmpty() ? QString() : previous + suffix;
  if (older.isEmpty() || !reg.KeyExists(older)) older = kFormerProductKey + suffix;
  if (!reg.KeyExists(older)) return currentOpen;

  reg.CloseKey();
  return reg.OpenKeyReadOnly(older);
}
