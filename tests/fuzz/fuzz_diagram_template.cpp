// libFuzzer target: arbitrary bytes as a diagram template, as Apply Template
// reads a template file and a paste applies the clipboard's template: to
// the first diagram of the sample network or (first byte odd) to every
// diagram, each diagram then drawn as a picture. A template is applied or
// refused; nothing may crash, hang or hold memory out of proportion.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "FuzzGuiDocument.h"
#include "diagram/DiagramTemplate.h"
#include "diagram/PictureExport.h"
#include "model/Diagrams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (fuzzing::startOffscreenApplication(), true);
  (void)started;
  if (size < 1) return 0;
  fuzzing::buildSampleDocument();
  // Apply Template reads at most a template's size from the file.
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                         qsizetype(std::min<size_t>(size - 1, size_t(kTemplateSize))));
  TDiagramRoute* route = (data[0] & 1) ? nullptr : Diagrams().At(0);
  const bool applied = ReadTemplateStream(bytes, route);
  if (applied && !CheckTemplateStream(bytes)) __builtin_trap();  // applied only what it accepts
  for (int d = 0; d < Diagrams().Count(); ++d) RenderDiagramImage(*Diagrams().At(d), PictureSize{320, 240});
  return 0;
}
