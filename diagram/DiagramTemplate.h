#pragma once
// Diagram templates (".Tpl" files and the "VORNA Template" clipboard
// format): the page look of one diagram (its four fonts, page size and
// margins, centring, and the seven trip-log plot fonts) in one 456-byte
// record, applied to one diagram or to every diagram of the document.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "appbase/NetworkRecords.h"
#include "platform/ShortString.h"

class TDiagramRoute;
class TStream;

#pragma pack(push, 1)
struct TTemplateFontRecord {
  ShortString<31> Name = {};
  int16_t Size = 0;  // points
  uint8_t Style = 0;
};
static_assert(sizeof(TTemplateFontRecord) == 35);

struct TDiagramTemplateRecord {
  uint8_t Version = 0;
  ShortString<10> Magic = {};
  TTemplateFontRecord Fonts[kFontLocationCount] = {};
  uint8_t CenterDiagramOnPage = 0;
  float Height = 0;  // of the diagram's current timing plan, inches
  float Width = 0;
  float TopMargin = 0;  // of the current timing plan
  float LeftMargin = 0;
  TColorFontRecord TripPlotFonts[kTripPlotFontLocationCount] = {};
};
#pragma pack(pop)
static_assert(sizeof(TDiagramTemplateRecord) == 456);
static_assert(offsetof(TDiagramTemplateRecord, Magic) == 1);
static_assert(offsetof(TDiagramTemplateRecord, Fonts) == 12);
static_assert(offsetof(TDiagramTemplateRecord, CenterDiagramOnPage) == 152);
static_assert(offsetof(TDiagramTemplateRecord, Height) == 153);
static_assert(offsetof(TDiagramTemplateRecord, Width) == 157);
static_assert(offsetof(TDiagramTemplateRecord, TopMargin) == 161);
static_assert(offsetof(TDiagramTemplateRecord, LeftMargin) == 165);
static_assert(offsetof(TDiagramTemplateRecord, TripPlotFonts) == 169);

inline constexpr uint8_t kTemplateVersion = 3;
inline constexpr int kTemplateSize = int(sizeof(TDiagramTemplateRecord));
inline constexpr int kTemplateHelpContext = 121;

// The record of a diagram.
TDiagramTemplateRecord MakeTemplate(const TDiagramRoute& route);
// Writes the 456 bytes of route's template; nothing for nullptr.
void SaveTemplateInStream(const TDiagramRoute* route, TStream& stream);

// Whether the bytes are a template of version 3; otherwise shows why
// ("Not a template file." or "Template file version not supported.", each
// followed by "\nTemplate not applied.") and returns false.
bool CheckTemplateStream(const QByteArray& bytes);

// Applies the template in bytes to route, or to every diagram when route is
// nullptr: fonts, page size and margins of every timing plan, the scales
// recomputed, the windows redrawn. A template cut short applies only the
// fields it holds whole (the plot fonts only when all 456 bytes are there).
// Returns false, changing nothing, when there is no diagram, the bytes are
// no version-3 template, or a font size, the page size or a margin lies
// outside the range the editors allow (each said so).
bool ReadTemplateStream(const QByteArray& bytes, TDiagramRoute* route);
