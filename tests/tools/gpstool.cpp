// Test tool for GPS data.
//   gpstool decode FILE            replays an NMEA text file through the NMEA
//                                  receiver and prints one line per fix it raises
//                                  as a position event (what the program
//                                  records): UTC (ISO 8601), latitude, longitude
//                                  (degrees), speed (m/s), heading (degrees),
//                                  satellites, fix quality; then on stderr the
//                                  sentences read and those skipped as damaged
//   gpstool drive DIAGRAM OUT [START [PLAN [SHARES [REACTION]]]]
//                                  writes the NMEA sentences of a vehicle driving
//                                  the first artery of a diagram file right-bound
//                                  at its band speeds, stopping at red in the
//                                  current timing plan (or plan number PLAN,
//                                  from 1); START (ISO 8601 UTC, such as
//                                  2026-06-16T07:30:00Z) is when the receiver
//                                  starts reporting; SHARES (such as
//                                  0.95,1.04,0.9) the speed on each link as
//                                  a share of its band speed; REACTION
//                                  (such as 1.5,3,2) the seconds a stopped
//                                  drive moves off after the green, at each
//                                  intersection
// Exit 0 on success, 2 on a refused file (the reason on stderr), 1 on a usage error.
#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include "appbase/ErrorMsgUtils.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "tests/tools/GpsDrive.h"

namespace {

int refused(const QString& why) {
  std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
  return 2;
}

int decode(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return refused(name + QStringLiteral(": ") + file.errorString());
  TNMEAStatistics st;
  size_t fixes = 0;
  if (!WriteRecordedNmeaFixes(file, stdout, fixes, &st))
    return refused(name + QStringLiteral(": ") + file.errorString());
  std::fprintf(stderr,
               "%llu sentences, %zu fixes; skipped: %llu checksum errors, %llu fields no number, %llu fields out of "
               "range, %llu cut off, %llu overlong\n",
               (unsigned long long)st.Sentences, fixes, (unsigned long long)st.ChecksumErrors,
               (unsigned long long)st.ConversionErrors, (unsigned long long)st.RangeErrors,
               (unsigned long long)st.CutOffSentences, (unsigned long long)st.OverlongSentences);
  return 0;
}

int drive(const QString& diagram, const QString& out, const QString& start, const QString& planNumber,
          const QString& shares, const QString& reaction) {
  QFile in(diagram);
  if (!in.open(QIODevice::ReadOnly)) return refused(diagram + QStringLiteral(": ") + in.errorString());
  TDiagramLoadingParser parser;
  if (!ReadDiagramFileBytes(in.readAll(), parser, diagram)) return refused(GetGlobalPlainErrorMsg());
  if (Diagrams().Count() < 1) return refused(diagram + QStringLiteral(": no diagram"));
  DriveOptions options;
  if (!start.isEmpty()) {
    options.start = QDateTime::fromString(start, Qt::ISODate).toUTC();
    if (!options.start.isValid()) return refused(start + QStringLiteral(": no date and time"));
  }
  for (const QString& share : shares.split(u',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const double v = share.toDouble(&ok);
    if (!ok || !(v >= 0.2 && v <= 5)) return refused(share + QStringLiteral(": no speed share (0.2 to 5)"));
    options.speedShares.push_back(v);
  }
  for (const QString& seconds : reaction.split(u',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const double v = seconds.toDouble(&ok);
    if (!ok || !(v >= 0 && v <= 60)) return refused(seconds + QStringLiteral(": no reaction time (0 to 60 s)"));
    options.reactionSeconds.push_back(v);
  }
  int plan = DocumentContext::instance().currentTimingPlanIndex();
  if (!planNumber.isEmpty()) {
    bool ok = false;
    plan = planNumber.toInt(&ok) - 1;
    if (!ok || plan < 0 || plan >= DocumentContext::instance().timingPlanCount())
      return refused(planNumber + QStringLiteral(": no such timing plan"));
  }
  QString error;
  const std::vector<DrivePoint> points = SimulateDrive(*Diagrams().At(0), plan, options, &error);
  if (points.empty()) return refused(error);
  QSaveFile file(out);
  const QByteArray bytes = DriveSentences(points);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    return refused(out + QStringLiteral(": ") + file.errorString());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == QLatin1String("decode")) return decode(args[2]);
  if (args.size() >= 4 && args.size() <= 8 && args[1] == QLatin1String("drive"))
    return drive(args[2], args[3], args.value(4), args.value(5), args.value(6), args.value(7));
  std::fputs("usage: gpstool decode FILE | gpstool drive DIAGRAM OUT.nmea [START [PLAN [SHARES [REACTION]]]]\n",
             stderr);
  return 1;
}
