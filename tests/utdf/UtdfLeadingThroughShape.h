#pragma once
// A small combined UTDF file of two signals on Main Street whose first
// signal runs a through on across its barrier.
#include <QString>

#include "tests/utdf/UtdfShapeParts.h"

namespace utdfshape {

// Signal #1 on Main Street (east-west), one ring of four phases in a 100 s
// cycle: 1 (0-15 s, the eastbound left alone) and 2 (15-60 s, the westbound
// through) in the first barrier, 3 (60-75 s) and 4 (75-100 s, First Avenue)
// in the second. The eastbound through runs 1, 2 and 3 without a stop,
// across the barrier. First Avenue carries no traffic. Signal #2 east of it
// (Main Street in 2, Second Avenue in 4) makes the artery.
inline QString LeadingThroughShape(const QString& lanePhases = QString(), const QString& phases = QString()) {
  QString t = utdfshape::Network("4.0") + utdfshape::NodesHead() + QStringLiteral(
      "1,0,1000,1000,0,,,,,,\r\n2,0,1800,1000,0,,,,,,\r\n11,1,200,1000,0,,,,,,\r\n12,1,2600,1000,0,,,,,,\r\n"
      "13,1,1000,200,0,,,,,,\r\n14,1,1000,1800,0,,,,,,\r\n15,1,1800,200,0,,,,,,\r\n16,1,1800,1800,0,,,,,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
      "Up ID,1,13,14,11,2,,,,\r\nLanes,1,1,1,3,2,,,,\r\nName,1,First Avenue,First Avenue,Main Street,Main Street,,,,\r\n"
      "Distance,1,800,800,800,800,,,,\r\nSpeed,1,30,30,40,40,,,,\r\n"
      "Up ID,2,15,16,1,12,,,,\r\nLanes,2,1,1,2,2,,,,\r\n"
      "Name,2,Second Avenue,Second Avenue,Main Street,Main Street,,,,\r\n"
      "Distance,2,800,800,800,800,,,,\r\nSpeed,2,30,30,40,40,,,,\r\n"
      "Up ID,11,,,,1,,,,\r\nName,11,,,,Main Street,,,,\r\nDistance,11,,,,800,,,,\r\nSpeed,11,,,,40,,,,\r\n"
      "Up ID,12,,,2,,,,,\r\nName,12,,,Main Street,,,,,\r\nDistance,12,,,800,,,,,\r\nSpeed,12,,,40,,,,,\r\n"
      "Up ID,13,,1,,,,,,\r\nName,13,,First Avenue,,,,,,\r\nDistance,13,,800,,,,,,\r\nSpeed,13,,30,,,,,,\r\n"
      "Up ID,14,1,,,,,,,\r\nName,14,First Avenue,,,,,,,\r\nDistance,14,800,,,,,,,\r\nSpeed,14,30,,,,,,,\r\n"
      "Up ID,15,,2,,,,,,\r\nName,15,,Second Avenue,,,,,,\r\nDistance,15,,800,,,,,,\r\nSpeed,15,,30,,,,,,\r\n"
      "Up ID,16,2,,,,,,,\r\nName,16,Second Avenue,,,,,,,\r\nDistance,16,800,,,,,,,\r\nSpeed,16,30,,,,,,,\r\n\r\n"
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
      "Up Node,1,,13,,,14,,11,11,,,2,,,\r\n"
      "Lanes,1,,1,,,1,,1,2,,,2,,,\r\n"
      "Shared,1,,0,,,0,,0,0,,,0,,,\r\n"
      "");
  t += lanePhases.isEmpty() ? QStringLiteral("Phase1,1,,4,,,4,,1,1,,,2,,,\r\n"
                                             "Phase2,1,,,,,,,,2,,,,,,\r\n"
                                             "Phase3,1,,,,,,,,3,,,,,,\r\n")
                            : lanePhases;
  t += QStringLiteral(
      "Volume,1,,0,,,0,,240,760,,,430,,,\r\n"
      "PHF,1,,1,,,1,,1,1,,,1,,,\r\n");
  t += utdfshape::SecondAvenueCrossingLanes();
  t += QStringLiteral(
      "\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n"
      "Control Type,1,0\r\nCycle Length,1,100.0\r\nLock Timings,1,0\r\nReferenced To,1,0\r\nReference Phase,1,2\r\n"
      "Offset,1,15.0\r\nMaster,1,0\r\nYield,1,0\r\nNode 0,1,1\r\nNode 1,1,0\r\n"
      "Control Type,2,0\r\nCycle Length,2,100.0\r\nLock Timings,2,0\r\nReferenced To,2,0\r\nReference Phase,2,2\r\n"
      "Offset,2,40.0\r\nMaster,2,0\r\nYield,2,0\r\nNode 0,2,2\r\nNode 1,2,0\r\n\r\n"
      "[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n");
  t += phases.isEmpty() ? QStringLiteral(
                              "BRP,1,111,112,211,212,,,,\r\nMaxGreen,1,10,40,10,20,,,,\r\nYellow,1,4,4,4,4,,,,\r\n"
                              "AllRed,1,1,1,1,1,,,,\r\nMinSplit,1,10,12,10,12,,,,\r\nStart,1,0,15,60,75,,,,\r\n"
                              "End,1,15,60,75,0,,,,\r\n")
                        : phases;
  t += QStringLiteral(
      "BRP,2,,111,,211,,,,\r\nMaxGreen,2,,55,,35,,,,\r\nYellow,2,,4,,4,,,,\r\nAllRed,2,,1,,1,,,,\r\n"
      "MinSplit,2,,10,,10,,,,\r\nStart,2,,40,,0,,,,\r\nEnd,2,,0,,40,,,,\r\n\r\n");
  return t;
}

}  // namespace utdfshape
