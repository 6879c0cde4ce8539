#pragma once
// What the UTDF table kinds share beyond the frame: the file-name pattern of
// the separate tables, the 48 lane-group columns of the Lanes, Volume and
// count tables; lengths and speeds go through the units of platform/Units.h.
#include <QString>

#include "documents/UtdfServices.h"
#include "platform/Units.h"
#include "utdf/UtdfBasicTable.h"

inline constexpr const char* UtdfLaneGroupLabels[kApproachLaneGroupCount] = {"T", "L", "R", "L2", "R2", "U"};

// The table's own name from the configuration when it is not empty, else its
// default name.
inline QString GetUtdfTableFileName(const TUtdfBasicTable& Table, const QString& BaseName,
                                    const char (&Slot)[kUTDFFileNameSize]) {
  const QString own = GetUTDFFileName(Slot);
  return own.isEmpty() ? Table.ChooseUtdfFileName(BaseName) : own;
}

// The default name, stored in the configuration.
inline QString SetUtdfTableFileName(const TUtdfBasicTable& Table, const QString& BaseName,
                                    char (&Slot)[kUTDFFileNameSize]) {
  const QString name = Table.ChooseUtdfFileName(BaseName);
  SetUTDFFileName(Slot, name);
  return name;
}

// Appends the 48 lane-group columns, directions N to NW and within each the
// lane groups T to U: "NBT", "NBL", ..., "NET", ..., "NWU".
void AddUtdfLaneGroupColumns(TUTDFColumnRecordArray& Columns, int Width);

// One decimal always while metric units are on, none otherwise.
TDecimalPointIndex UtdfLengthDecimals();
