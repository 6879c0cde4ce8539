#pragma once
// Copying intersections and diagrams to the clipboard and pasting them back,
// in this program or another one: an intersection travels as its chunk group
// ("VORNA Intersection"), a diagram as a diagram stream ("VORNA Diagram").
// A block that is not one of ours, or is cut short, is refused with a
// message before anything in the document changes.
//
// Templates and coordinate text come with later subsystems; their pastes go
// through ClipboardPasteShell() and say they are not available until one is
// installed.
#include <functional>
#include <memory>

#include <QString>

class QMimeData;
class TDiagramRoute;
class TStream;
class TUndoOperation;
struct IntersectionLink;

// The pastes of later subsystems: one interface the shell installs at
// start-up. The null object says each is not available.
class IClipboardPasteServices {
 public:
  virtual ~IClipboardPasteServices() = default;
  // Applies the template stream to route (the first diagram when nullptr);
  // true when the paste reached the document (the null object's does not).
  virtual bool PasteTemplate(TStream& stream, TDiagramRoute* route);
  // Plain text: coordinates to build arteries from (insubstantial document)
  // or geographic coordinates for the document's intersections.
  virtual void PasteText(const QString& text, bool insubstantialDocument);
};
IClipboardPasteServices& ClipboardPasteShell();
// nullptr puts the null object back.
void SetClipboardPasteShell(IClipboardPasteServices* services);
bool ClipboardPasteShellInstalled();

// What a copied diagram carries beside its stream, drawn by the diagram
// library (which installs it). The null object adds nothing.
class IClipboardCopyServices {
 public:
  virtual ~IClipboardCopyServices() = default;
  // Adds the pictures of route (bitmap and vector forms, for other
  // programs) to the data of a copied diagram.
  virtual void AddDiagramPictures(TDiagramRoute& route, QMimeData& data);
};
IClipboardCopyServices& ClipboardCopyServices();
// nullptr puts the null object back.
void SetClipboardCopyServices(IClipboardCopyServices* services);
bool ClipboardCopyServicesInstalled();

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
