/*
 * Builds the lane-group columns that tables append after their own, each tagged with direction and
 * lane group so that cells are stored without parsing labels, and picks the decimals of lengths
 * from the shared unit setting.
 */
#include "utdf/UtdfTableNames.h"

#include "utdf/UtdfState.h"

void AddUtdfLaneGroupColumns(TUTDFColumnRecordArray& Columns, int Width) {
  for (int d = 0; d < kApproachDirectionCount; ++d)
    for (int g = 0; g < kApproachLaneGroupCount; ++g) {
      TUTDFColumnRecord c;
      c.ColLabel =
          QStringLiteral("%1B%2").arg(QLatin1String(UtdfDirectionLabels[d]), QLatin1String(UtdfLaneGroupLabels[g]));
      AdjustLaneLabel(c.ColLabel);
      c.ColWidth = Width;
      c.ValidDirectionAndLane = true;
      c.ApproachDirection = ApproachDirectionIndex(d);
      c.ApproachLaneGroup = ApproachLaneGroupIndex(g);
      Columns.push_back(c);
    }
}

TDecimalPointIndex UtdfLengthDecimals() { return UtdfState().UtdfMetricUnits ? DPAlways : DPNever; }
