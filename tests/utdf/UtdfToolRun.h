#pragma once
// The command-line tool run as a user runs it, for the tests that take a file
// through import-utdf and utdf.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace utdftool {

// One run of dgmtool; false with what it said when it failed or hung.
inline bool dgmtool(const QStringList& args, QString* said) {
  QProcess tool;
  tool.start(QStringLiteral(CORVANTA_DGMTOOL), args);
  if (!tool.waitForFinished(120000)) {
    *said += QStringLiteral("dgmtool %1 did not finish\n").arg(args.join(QLatin1Char(' ')));
    tool.kill();
    tool.waitForFinished();
    return false;
  }
  *said += QString::fromLocal8Bit(tool.readAllStandardError());
  return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace utdftool
