#pragma once
// The lane, timing and phase tables of two plain two-phase signals (#1 and
// #2, 80 s, offsets 0 and 20 s), the part of a combined file that the trip
// tests' shapes share after their own nodes and links.
#include <QString>

namespace utdfshape {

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
