/*
 * Turns a diagram's fonts, page size and margins into one packed record and applies such a record
 * to diagrams again. Reading runs in a fixed order: the bytes are identified by type and version,
 * copied into a default record, checked against the editors' ranges and only then applied, so a
 * refusal leaves the diagrams as they were. The number of bytes read travels with the record and
 * decides which groups of fields are checked and applied.
 */
#include "diagram/DiagramTemplate.h"

#include <QBuffer>
#include <algorithm>
#include <cstring>

#include "appbase/StreamRecords.h"
#include "diagram/ArterialDiagramParameters.h"
#include "diagram/Scales.h"
#include "documents/FileKinds.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/PageLimits.h"
#include "platform/MessageSink.h"

namespace {

constexpr const char* kTemplateMagic = "VORNTmplte";

void refuse(const QString& why) {
  MessageRequest r;
  r.text = why + QStringLiteral("\nTemplate not applied.");
  r.type = mtWarning;
  r.buttons = btn(mbOK) | btn(mbHelp);
  r.helpContext = kTemplateHelpContext;
  messageSink().ask(r);
}

// Works in three groups, each applied only if bytesRead covers it whole: the diagram fonts from
// 152 bytes, the page values from 169, the trip-log fonts at 456. A template of 160 bytes thus
// changes the fonts but leaves page size and margins alone.
void applyTo(TDiagramRoute& route, const TDiagramTemplateRecord& t, int bytesRead) {
  DocumentContext& doc = Doc();
  if (bytesRead >= int(offsetof(TDiagramTemplateRecord, CenterDiagramOnPage)))
    for (int i = 0; i < kFontLocationCount; ++i) {
      route.CharacterFont[i].Name = t.Fonts[i].Name;
      route.CharacterFont[i].Size = t.Fonts[i].Size;
      route.CharacterFont[i].Style = t.Fonts[i].Style;
    }
  if (bytesRead >= kTemplateSize) route.SetTripLogPlotsFonts(t.TripPlotFonts);
  const bool pageRead = bytesRead >= int(offsetof(TDiagramTemplateRecord, TripPlotFonts));
  bool changed = false;
  if (pageRead) {
    // Compared before the assignments below replace the old values; afterwards both sides would be
    // equal.
    changed = route.DiagramStatic.Width != t.Width || route.CurrentPlanRecord().Height != t.Height;
    route.DiagramStatic.CenterDiagramOnPage = t.CenterDiagramOnPage ? 1 : 0;
    route.DiagramStatic.Width = t.Width;
    route.DiagramStatic.LeftMargin = t.LeftMargin;
    for (size_t p = 0; p < route.DiagramTimingPlan.size(); ++p) {
      TDiagramTimingPlanRecord& plan = route.DiagramTimingPlan[p];
      plan.Height = t.Height;
      plan.TopMargin = t.TopMargin;
    }
  }
  // New fonts change the room the labels take, so the scales follow either way.
  for (size_t p = 0; p < route.DiagramTimingPlan.size(); ++p) {
    TDiagramTimingPlanRecord& plan = route.DiagramTimingPlan[p];
    // A locked vertical scale stays as it is, and a plan without a counterpart in the document has
    // no cycle length to compute a scale from.
    if (plan.AutoVScale != AVLocked && p < doc.NetworkTimingPlan.size())
      ResetVScale(plan, route.CharacterFont, doc.NetworkTimingPlan[p].CycleLength);
  }
  if (route.DiagramStatic.AutoHScale) {
    ResetHScale(route, route.CharacterFont, route.DiagramStatic);
    ResetFirstDistance(route);
  }
  if (route.CurrentPlanRecord().AutoVScale != AVLocked || route.DiagramStatic.AutoHScale || changed) {
    route.DgmState |= kDgmStateLayoutChanged;
    route.RedrawDiagram();
  }
}

// What of the template's first bytesRead bytes lies outside the editors'
// ranges, one message per value; empty when it may be applied.
QStringList templateProblems(const TDiagramTemplateRecord& t, int bytesRead) {
  // Uses the same byte limits as applyTo, so exactly the values that would be applied are checked
  // and the unread remainder cannot cause a refusal. Keep the two in step when the record changes.
  QStringList problems;
  auto checkSize = [&](int size, const QString& what) {
    if (!FontSizeInRange(size))
      problems << QStringLiteral("The size of the %1 font (%2) must not exceed %3 points.")
                      .arg(what)
                      .arg(size)
                      .arg(kMaxFontPoints);
  };
  static const char* const kFontNames[kFontLocationCount] = {"diagram title", "intersection name", "band speed",
                                                             "split"};
  static const char* const kPlotFontNames[kTripPlotFontLocationCount] = {"trip-log plot title",
                                                                         "trip-log plot legend",
                                                                         "trip-log plot left axis title",
                                                                         "trip-log plot left axis",
                                                                         "trip-log plot bottom axis title",
                                                                         "trip-log plot bottom axis",
                                                                         "trip-log plot intersection"};
  if (bytesRead >= int(offsetof(TDiagramTemplateRecord, CenterDiagramOnPage)))
    for (int i = 0; i < kFontLocationCount; ++i) checkSize(t.Fonts[i].Size, QString::fromLatin1(kFontNames[i]));
  if (bytesRead >= int(offsetof(TDiagramTemplateRecord, TripPlotFonts)))
    problems << CheckDiagramPageValues(t.Height, t.Width, t.TopMargin, t.LeftMargin, t.CenterDiagramOnPage != 0,
                                       ArterialDiagramUnits::FromPreferences());
  if (bytesRead >= kTemplateSize)
    for (int i = 0; i < kTripPlotFontLocationCount; ++i)
      checkSize(t.TripPlotFonts[i].Size, QString::fromLatin1(kPlotFontNames[i]));
  return problems;
}

}  // namespace

TDiagramTemplateRecord MakeTemplate(const TDiagramRoute& route) {
  TDiagramTemplateRecord t;
  t.Version = kTemplateVersion;
  t.Magic.set(QString::fromLatin1(kTemplateMagic));
  for (int i = 0; i < kFontLocationCount; ++i) {
    // The name is at most 31 characters in both records.
    t.Fonts[i].Name = route.CharacterFont[i].Name;
    // Keeps the low 16 bits, which is all the record has room for: 12 and -12 come through
    // unchanged, while 70000 would become 4464.
    t.Fonts[i].Size = int16_t(uint16_t(uint32_t(route.CharacterFont[i].Size) & 0xFFFFu));
    t.Fonts[i].Style = route.CharacterFont[i].Style;
  }
  t.CenterDiagramOnPage = route.DiagramStatic.CenterDiagramOnPage;
  TDiagramRoute& r = const_cast<TDiagramRoute&>(route);  // CurrentPlanRecord has no const form
  t.Height = r.CurrentPlanRecord().Height;
  t.Width = route.DiagramStatic.Width;
  t.TopMargin = r.CurrentPlanRecord().TopMargin;
  t.LeftMargin = route.DiagramStatic.LeftMargin;
  std::copy(std::begin(route.TripPlotCharFont), std::end(route.TripPlotCharFont), t.TripPlotFonts);
  return t;
}

void SaveTemplateInStream(const TDiagramRoute* route, TStream& stream) {
  if (!route) return;
  const TDiagramTemplateRecord t = MakeTemplate(*route);
  // The record is packed and its offsets are asserted in the header, so its memory image is the
  // file format itself.
  stream.WriteBuffer(&t, sizeof t);
}

bool CheckTemplateStream(const QByteArray& bytes) {
  // QBuffer takes a pointer to a non-const array, hence the copy.
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  uint16_t version = 0;
  FileTypeIndex kind = OtherFile;
  try {
    DetermineFileType(buffer, QString(), version, kind);
  } catch (const std::exception&) {
    // A parse that throws counts as an unknown type, so bad bytes lead to the message below and
    // not to an exception in the caller.
    kind = OtherFile;
  }
  if (kind != TplFile) {
    refuse(QStringLiteral("Not a template file."));
    return false;
  }
  if (version != kTemplateVersion) {
    refuse(QStringLiteral("Template file version not supported."));
    return false;
  }
  return true;
}

bool ReadTemplateStream(const QByteArray& bytes, TDiagramRoute* route) {
  DiagramList& list = Diagrams();
  if (list.IsEmpty() || !CheckTemplateStream(bytes)) return false;
  TDiagramTemplateRecord t;
  // Bytes past the record are ignored, and a shorter input leaves the rest of t at its defaults:
  // 200 bytes give n = 200, which covers the page values but not the trip-log fonts.
  const int n = int(std::min<qsizetype>(bytes.size(), kTemplateSize));
  std::memcpy(&t, bytes.constData(), size_t(n));
  // Values no editor gives would size the drawing without bound.
  if (const QStringList problems = templateProblems(t, n); !problems.isEmpty()) {
    refuse(problems.join(QLatin1Char('\n')));
    return false;
  }
  TDiagramRoute* first = route ? route : list.At(0);
  if (route) {
    applyTo(*route, t, n);
  } else {
    for (int d = 0; d < list.Count(); ++d) applyTo(*list.At(d), t, n);
  }
  // Runs once, after all diagrams have their new scales, starting from the given route or else the
  // document's first diagram.
  SynchronizeTheScales(first);
  // Any diagram changed is reason to save, not only the last one with
  // intersections.
  Doc().DocumentSaved = false;
  return true;
}
