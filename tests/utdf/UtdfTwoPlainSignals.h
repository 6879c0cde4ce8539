#pragma once
// The lane, timing and phase tables of two plain two-phase signals (#1 and
// #2, 80 s, offsets 0 and 20 s), the part of a combined file that the trip
// tests' shapes share after their own nodes and links, and the links of the
// external nodes at the ends of their streets.
#include <QString>
#include <QStringList>

namespace utdfshape {

// The [Links] rows of the external nodes 11 to 16 at the ends of Main Street
// (#1 west, #2 east) and of First (#1) and Second Avenue (#2), each node's
// one link toward its signal: of that distance, at the speed of its street.
inline QString TwoPlainSignalsEndLinks(const QString& distance, const QString& arterySpeed,
                                       const QString& avenueSpeed) {
  const struct {
    int id, to, column;  // column: 0 NB, 1 SB, 2 EB, 3 WB
    const char* name;
    bool artery;
  } ends[] = {{11, 1, 3, "Main Street", true},    {12, 2, 2, "Main Street", true},
              {13, 1, 1, "First Avenue", false},  {14, 1, 0, "First Avenue", false},
              {15, 2, 1, "Second Avenue", false}, {16, 2, 0, "Second Avenue", false}};
  QString t;
  for (const auto& e : ends) {
    const auto row = [&e](const char* record, const QString& v) {
      QStringList cells(8);
      cells[e.column] = v;
      return QString::fromLatin1(record) + QStringLiteral(",%1,").arg(e.id) + cells.join(QLatin1Char(',')) +
             QStringLiteral("\r\n");
    };
    t += row("Up ID", QString::number(e.to)) + row("Name", QString::fromLatin1(e.name)) + row("Distance", distance) +
         row("Speed", e.artery ? arterySpeed : avenueSpeed);
  }
  return t;
}

inline QString TwoPlainSignalsTables() {
  QString t;
  t += QStringLiteral("\r\n[Lanes]\r\nLane Group Data\r\n"
                      "RECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  for (int n : {1, 2})
    t += QStringLiteral("Lanes,%1,,1,,,1,,,2,,,2,,,\r\nPhase1,%1,,4,,,4,,,2,,,2,,,\r\n"
                        "Volume,%1,,150,,,140,,,600,,,520,,,\r\n")
             .arg(n);
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (int n : {1, 2})
    t += QStringLiteral("Control Type,%1,0\r\nCycle Length,%1,80.0\r\nReferenced To,%1,0\r\nReference Phase,%1,202\r\n"
                        "Offset,%1,%2\r\nNode 0,%1,%1\r\nNode 1,%1,0\r\n")
             .arg(n)
             .arg(n == 1 ? QStringLiteral("0.0") : QStringLiteral("20.0"));
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D2,D4\r\n");
  for (int n : {1, 2}) {
    const int start = n == 1 ? 0 : 20;
    t += QStringLiteral("BRP,%1,111,211\r\nMaxGreen,%1,45,25\r\nYellow,%1,4,4\r\nAllRed,%1,1,1\r\n"
                        "MinSplit,%1,10,10\r\nStart,%1,%2,%3\r\nEnd,%1,%3,%2\r\n")
             .arg(n)
             .arg(start)
             .arg((start + 50) % 80);
  }
  return t;
}

}  // namespace utdfshape
