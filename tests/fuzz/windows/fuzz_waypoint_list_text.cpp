// libFuzzer target: arbitrary bytes as text read into the "Assign
// Geographic Coordinates" window over the sample network, as a paste of
// coordinates does: KML and GPX directly, other text through the import
// window (confirmed at once with the preset the first byte picks). In the
// window every row is assigned to one intersection and OK is pressed (bit 3
// of the first byte: and the distances recalculated from the coordinates);
// the document then holds a measurement for each row, and Undo takes
// everything back. Nothing may crash, hang or hold memory out of
// proportion to the text.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>

#include "documents/UndoList.h"
#include "fuzz/FuzzGuiDocument.h"
#include "gps/WaypointList.h"
#include "model/IntersectionParameters.h"
#include "shell/SmallDialogs.h"
#include "shell/WaypointListForm.h"
#include "tests/common/DialogAnswers.h"
#include "triplog/CoordinateFiles.h"
#include "triplog/TripLogTextTable.h"

namespace {

int preset = 0;

// The import window, confirmed at once with the chosen preset.
struct ConfirmingImport : ICoordinateImportDialogs {
  bool ImportCoordinatesText(const QStringList& lines, const QString&) override {
    TTripLogTextImportTable table(true);
    table.LoadFromStrings(lines);
    if (preset > 0) table.ApplyPresetConfiguration(1 + (preset - 1) % std::max<int>(1, table.PresetNames().size()));
    ReadCoordinatesTable(table, QString::fromLatin1(kImportedFromCoordinateFile));
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
    fuzzing::startOffscreenApplication();
    static ConfirmingImport confirming;
    SetCoordinateImportDialogs(&confirming);
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  preset = data[0] % 8;
  fuzzing::buildSampleDocument();
  auto measurements = [] {
    size_t n = 0;
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* i = Diagrams().At(d)->FirstIntersect[0]; i; i = i->NextIntersect[0])
        n += i->IntersectionParameters->GPSPosition.size();
    return n;
  };
  const size_t had = measurements();
  TUndoList undo;
  int rows = -1;
  TestDialogs().On<TWaypointListForm>([&rows](TWaypointListForm& w) {
    rows = w.RowCount();
    w.WaypointList->selectAll();
    w.ChooseDiagram(1);
    w.ChooseIntersection(1);
    if (w.OKBtn->isEnabled()) w.OKBtn->click();
    return w.result();
  });
  // Bit 3: yes to recalculating every distance from the coordinates.
  TestDialogs().OnAny([yes = (data[0] & 8) != 0](QDialog&) { return yes ? QDialog::Accepted : QDialog::Rejected; });
  bool accepted = false;
  {
    TWaypointListForm form;
    form.UndoList = &undo;
    accepted =
        form.ReadCoordinatesString(QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
  }
  if (accepted) {
    if (rows <= 0 || measurements() < size_t(rows)) std::abort();  // every row a measurement
    while (undo.Count() > 0) undo.UndoLastOperation();
    if (measurements() != had) std::abort();
  }
  ClearWaypointArray();
  return 0;
}
