#pragma once
// The one list of service slots that nobody installs yet: each waits
// for a named subsystem that will fill it. Every other slot is installed at
// start-up; CheckHookSlots tells the two apart after the program's set-up.
#include <QString>
#include <QStringList>
#include <vector>

struct SeamEntry {
  const char* Slot;       // "Owner.Member", as the slot lists itself
  const char* Subsystem;  // the folder of the library that will fill it
  const char* Reason;
};

// The seams of this version.
const std::vector<SeamEntry>& Seams();

// The subsystems a seam may name: network, utdf, gps, triplog, analysis, or a
// named later part of diagram, documents or shell ("shell: printing").
bool IsKnownSubsystem(const QString& subsystem);

// One line per fault, empty when every registered slot is either installed or
// listed in seams: a slot neither installed nor listed, a listed slot that is
// installed after all, an entry that names no slot or no known subsystem or
// gives no reason, a slot listed twice, and a source whose listing does not
// match its declared number of slots.
QStringList CheckHookSlots(const std::vector<SeamEntry>& seams = Seams());
