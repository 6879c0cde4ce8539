#pragma once
// A memory stream that carries chunk streams to and from the clipboard and
// the settings store.
#include <QByteArray>
#include <QString>
#include <memory>

#include "appbase/StreamRecords.h"

class QMimeData;
class TRegistry;

// Clipboard format names; each is used as the MIME type of its data.
inline const QString kClipboardFormatDiagram = QStringLiteral("VORNA Diagram");
inline const QString kClipboardFormatIntersection = QStringLiteral("VORNA Intersection");
inline const QString kClipboardFormatTemplate = QStringLiteral("VORNA Template");
inline const QString kClipboardFormatGPSPosition = QStringLiteral("VORNA GPS Position");
inline const QString kClipboardFormatTripLog = QStringLiteral("Corvanta Trip Log");
inline const QString kClipboardFormatReportExpression = QStringLiteral("VORNA Report Expression");

class TClipboardStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;

  // Puts the whole stream on the clipboard under the format as one block: a
  // u32 total length (payload + 4), then the payload. Nothing happens for an
  // empty stream or an empty format name. Raises EWriteError when there is
  // no clipboard (no GUI application) or the stream is too long for a u32.
  void WriteToClipboard(const QString& clipboardFormat);
  // The block WriteToClipboard puts there, for data that carries several
  // formats at once. Raises EWriteError when the stream is too long for a u32.
  QByteArray ClipboardBlock() const;
  // Replaces the clipboard's contents; EWriteError when there is no clipboard.
  static void SetClipboardData(std::unique_ptr<QMimeData> data);
  // Appends the clipboard's payload of that format and rewinds to 0. Returns
  // false, appending nothing, when the clipboard holds no such format or the
  // block's stored total is below 4 or beyond the block.
  bool ReadFromClipboard(const QString& clipboardFormat);
  // True when the clipboard holds data of the format.
  static bool ClipboardHasFormat(const QString& clipboardFormat);

  // The stream as one binary value of the open key; nothing for an empty
  // stream. False when the value could not be written (no key open, read-only).
  bool WriteToRegistry(TRegistry& reg, const QString& name);
  // Appends the binary value and rewinds; nothing (false) when it is missing
  // or empty.
  bool ReadFromRegistry(const TRegistry& reg, const QString& name);

 private:
  void Append(const QByteArray& bytes);
};
