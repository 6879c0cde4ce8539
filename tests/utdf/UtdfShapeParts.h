#pragma once
// Sections the small UTDF files of the shape tests share, as the other tool
// writes them: the network settings, and signals 1 and 2 on Main Street
// (1320 ft apart) with the external nodes 11 to 16 of Main Street, First
// Avenue (through 1) and Second Avenue (through 2).
#include <QString>

namespace utdfshape {

// The network settings with the yellow time given ("3.5").
inline QString Network(const char* yellow) {
  return QStringLiteral(
             "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,") +
         QLatin1String(yellow) +
         QStringLiteral(
             "\r\nallRedTime,1.0\r\nWalk,7.0\r\nDontWalk,11.0\r\nHV,0.02\r\nPHF,0.92\r\nDefWidth,12\r\nDefFlow,1900\r\n"
             "vehLength,25\r\n\r\n");
}

// The nodes: the two signals and the six external nodes.
inline QString TwoSignalNodes() {
  return QStringLiteral(
      "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle "
      "Speed\r\n"
      "1,0,1000,1000,0,,,,,,\r\n2,0,2320,1000,0,,,,,,\r\n11,1,300,1000,0,,,,,,\r\n12,1,3020,1000,0,,,,,,\r\n"
      "13,1,1000,300,0,,,,,,\r\n14,1,1000,1700,0,,,,,,\r\n15,1,2320,300,0,,,,,,\r\n16,1,2320,1700,0,,,,,,\r\n\r\n");
}

// The links of the external nodes 11 to 16 into the signals, ending the
// section.
inline QString ExternalLinks() {
  return QStringLiteral(
      "Up ID,11,,,,1,,,,\r\nName,11,,,,Main Street,,,,\r\nDistance,11,,,,700,,,,\r\nSpeed,11,,,,40,,,,\r\n"
      "Up ID,12,,,2,,,,,\r\nName,12,,,Main Street,,,,,\r\nDistance,12,,,700,,,,,\r\nSpeed,12,,,40,,,,,\r\n"
      "Up ID,13,1,,,,,,,\r\nName,13,First Avenue,,,,,,,\r\nDistance,13,700,,,,,,,\r\nSpeed,13,30,,,,,,,\r\n"
      "Up ID,14,,1,,,,,,\r\nName,14,,First Avenue,,,,,,\r\nDistance,14,,700,,,,,,\r\nSpeed,14,,30,,,,,,\r\n"
      "Up ID,15,2,,,,,,,\r\nName,15,Second Avenue,,,,,,,\r\nDistance,15,700,,,,,,,\r\nSpeed,15,30,,,,,,,\r\n"
      "Up ID,16,,2,,,,,,\r\nName,16,,Second Avenue,,,,,,\r\nDistance,16,,700,,,,,,\r\nSpeed,16,,30,,,,,,\r\n\r\n");
}

// The timing plan of signal id on its own controller, referenced to the
// start of its reference phase (206: 2 and 6).
inline QString Timeplan(int id, double cycle, double offset, int referencePhase) {
  return QStringLiteral(
             "Control Type,%1,0\r\nCycle Length,%1,%2\r\nLock Timings,%1,0\r\nReferenced To,%1,0\r\n"
             "Reference Phase,%1,%4\r\nOffset,%1,%3\r\nMaster,%1,0\r\nYield,%1,0\r\nNode 0,%1,%1\r\nNode 1,%1,0\r\n")
      .arg(id)
      .arg(QString::number(cycle, 'f', 1), QString::number(offset, 'f', 1))
      .arg(referencePhase);
}

// Their links, named, without lane counts: Main Street at 40 mph, the avenues
// at 30.
inline QString TwoSignalLinks() {
  return QStringLiteral(
             "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
             "Up ID,1,13,14,11,2,,,,\r\nName,1,First Avenue,First Avenue,Main Street,Main Street,,,,\r\n"
             "Distance,1,700,700,700,1320,,,,\r\nSpeed,1,30,30,40,40,,,,\r\n"
             "Up ID,2,15,16,1,12,,,,\r\nName,2,Second Avenue,Second Avenue,Main Street,Main Street,,,,\r\n"
             "Distance,2,700,700,1320,700,,,,\r\nSpeed,2,30,30,40,40,,,,\r\n") +
         ExternalLinks();
}

}  // namespace utdfshape
