// libFuzzer target: arbitrary bytes on the clipboard, pasted into the
// sample network as Edit > Paste does. The first byte picks the format (a
// diagram, an intersection or a template) and whether the rest is the whole
// clipboard block (its stored length included) or the block's payload; a
// diagram payload may get the current file header put before it. A paste
// is done or refused with the document sound; nothing may crash, hang or
// hold memory out of proportion.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QByteArray>
#include <QMimeData>
#include <QtEndian>

#include "FuzzGuiDocument.h"
#include "appbase/StreamRecords.h"
#include "diagram/DiagramTemplate.h"
#include "documents/ClipboardStream.h"
#include "documents/DiagramFile.h"
#include "documents/NetworkClipboard.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    fuzzing::startOffscreenApplication();
    // As the program applies a pasted template.
    struct FuzzTemplatePaste : IClipboardPasteServices {
      bool PasteTemplate(TStream& stream, TDiagramRoute* route) override {
        stream.SetPosition(0);
        QByteArray bytes(qsizetype(std::min<int64_t>(stream.Size(), kTemplateSize)), '\0');
        stream.ReadBuffer(bytes.data(), bytes.size());
        ReadTemplateStream(bytes, route);
        return true;
      }
    };
    static FuzzTemplatePaste paste;
    SetClipboardPasteShell(&paste);
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  const uint8_t road = data[0];
  static const QString formats[] = {kClipboardFormatDiagram, kClipboardFormatIntersection, kClipboardFormatTemplate};
  const QString& format = formats[(road & 3) % 3];
  QByteArray payload(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  if ((road & 8) && format == kClipboardFormatDiagram) {
    TMemoryStream header;
    WriteDiagramFileHeader(header);
    payload.prepend(header.Memory());
  }
  QByteArray block;
  if (road & 4) {
    block = payload;
  } else {
    block.resize(4);
    qToLittleEndian<uint32_t>(uint32_t(payload.size() + 4), block.data());
    block += payload;
  }
  fuzzing::buildSampleDocument();
  auto mime = std::make_unique<QMimeData>();
  mime->setData(format, block);
  TClipboardStream::SetClipboardData(std::move(mime));

  TDiagramRoute* route = Diagrams().At((road >> 4) & 1);
  IntersectionLink* node = route ? route->FirstIntersect[0] : nullptr;
  if (road & 32) node = nullptr;  // before the first
  PasteFromClipboard(route, node);

  // Every diagram's intersections carry the network's plans, and the
  // diagrams' chains are whole.
  const size_t plans = DocumentContext::instance().NetworkTimingPlan.size();
  for (int d = 0; d < Diagrams().Count(); ++d) {
    const TDiagramRoute* r = Diagrams().At(d);
    if (r->DiagramTimingPlan.size() != plans) std::abort();
    int count = 0;
    for (const IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      if (n->IntersectionParameters->TimingPlan.size() != plans) std::abort();
      if (++count > 100000) std::abort();  // a cycle in the chain
    }
  }
  return 0;
}
