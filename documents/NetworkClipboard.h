#pragma once
// Copying intersections and diagrams to the clipboard and pasting them back,
// in this program or another one: an intersection travels as its chunk group
// ("VORNA Intersection"), a diagram as a diagram stream ("VORNA Diagram").
// A block that is not one of ours, or is cut short, is refused with a
// message before anything in the document changes.
//
// Templates and coordinate text come with later subsystems; their pastes go
// through ClipboardPasteServices() and say they are not available while
// their hooks are empty.
#include <functional>
#include <memory>

#include <QString>

class QMimeData;
class TDiagramRoute;
class TStream;
class TUndoOperation;
struct IntersectionLink;

struct ClipboardPasteHooks {
  // Applies the template stream to route (the first diagram when nullptr).
  std::function<void(TStream& stream, TDiagramRoute* route)> PasteTemplate;
  // Plain text: coordinates to build arteries from (insubstantial document)
  // or geographic coordinates for the document's intersections.
  std::function<void(const QString& text, bool insubstantialDocument)> PasteText;

  // Every slot by name, for the start-up check of installed hooks.
  static constexpr int kSlotCount = 2;
  template <class V>
  void ForEachSlot(V&& v) const {
    v("PasteTemplate", PasteTemplate);
    v("PasteText", PasteText);
  }
};
ClipboardPasteHooks& ClipboardPasteServices();

struct ClipboardCopyHooks {
  // Adds the pictures of route (bitmap and vector forms, for other
  // programs) to the data of a copied diagram.
  std::function<void(TDiagramRoute& route, QMimeData& data)> AddDiagramPictures;

  static constexpr int kSlotCount = 1;
  template <class V>
  void ForEachSlot(V&& v) const {
    v("AddDiagramPictures", AddDiagramPictures);
  }
};
ClipboardCopyHooks& ClipboardCopyServices();

inline constexpr const char* kNoArteryForPasteMessage = "Cannot paste intersection.\r\nNo artery/diagram selected.";
inline constexpr const char* kNotAnIntersectionMessage =
    "Cannot paste intersection.\r\nThe clipboard does not hold an intersection.";
inline constexpr const char* kDamagedIntersectionMessage =
    "Cannot paste intersection.\r\nThe intersection on the clipboard is damaged or cut short.";
inline constexpr const char* kNotADiagramMessage = "Cannot paste diagram.\r\nThe clipboard does not hold a diagram.";
inline constexpr const char* kDamagedDiagramMessage =
    "Cannot paste diagram.\r\nThe diagram on the clipboard is damaged or cut short.";

// Puts node (of route) on the clipboard as "VORNA Intersection"; false
// without a node or a clipboard.
bool CopyIntersectionToClipboard(TDiagramRoute* route, IntersectionLink* node);
// Puts route on the clipboard as "VORNA Diagram", without its links to
// other diagrams, together with its pictures (ClipboardCopyServices()).
// The document is left as it was.
bool CopyDiagramToClipboard(TDiagramRoute* route);

// Inserts the intersection held by stream (one intersection group) after
// `after` (nullptr: first) in route, turned to the artery's orientation,
// unlinked and unplaced. False, with a message and nothing changed, when
// there is no route or the stream holds no sound intersection.
bool PasteIntersection(TStream& stream, TDiagramRoute* route, IntersectionLink* after, bool makeUndoOperation);

// Pastes the first of "VORNA Diagram", "VORNA Template", "VORNA
// Intersection" and plain text the clipboard holds (route and node: where an
// intersection goes).
void PasteFromClipboard(TDiagramRoute* route, IntersectionLink* node);
