/*
 * Moves a memory stream's bytes to and from the clipboard and binary registry values. Clipboard
 * data is framed by a little-endian length that counts itself, while a registry value holds the
 * bare bytes. Both readers check their source before they reach Append, so a refused read leaves
 * the stream and its position untouched.
 */
#include "documents/ClipboardStream.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>
#include <limits>

#include "platform/Registry.h"

namespace {

// Null under a plain QCoreApplication, since QGuiApplication::clipboard() needs a GUI application;
// writers turn that into an exception, readers into false.
QClipboard* clipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

// Earlier content stays in front of the new bytes, and reading restarts at the beginning of both.
void TClipboardStream::Append(const QByteArray& bytes) {
  Seek(0, soEnd);
  WriteBuffer(bytes.constData(), bytes.size());
  SetPosition(0);
}

QByteArray TClipboardStream::ClipboardBlock() const {
  // The length word counts itself, so a 10-byte stream gives a 14-byte block that starts with 14.
  if (Size() > int64_t(std::numeric_limits<uint32_t>::max()) - 4)
    throw EWriteError("Stream too long for the clipboard");
  QByteArray block(qsizetype(Size() + 4), Qt::Uninitialized);
  qToLittleEndian<uint32_t>(uint32_t(Size() + 4), block.data());
  std::memcpy(block.data() + 4, Memory().constData(), size_t(Size()));
  return block;
}

void TClipboardStream::WriteToClipboard(const QString& clipboardFormat) {
  if (Size() == 0 || clipboardFormat.isEmpty()) return;
  if (!clipboard()) throw EWriteError("No clipboard available");
  auto mime = std::make_unique<QMimeData>();
  mime->setData(clipboardFormat, ClipboardBlock());
  SetClipboardData(std::move(mime));
}

void TClipboardStream::SetClipboardData(std::unique_ptr<QMimeData> data) {
  QClipboard* board = clipboard();
  if (!board) throw EWriteError("No clipboard available");
  board->setMimeData(data.release());  // the clipboard owns it
}

bool TClipboardStream::ClipboardHasFormat(const QString& clipboardFormat) {
  const QClipboard* board = clipboard();
  const QMimeData* mime = board ? board->mimeData() : nullptr;
  return mime && !clipboardFormat.isEmpty() && mime->hasFormat(clipboardFormat);
}

bool TClipboardStream::ReadFromClipboard(const QString& clipboardFormat) {
  if (!ClipboardHasFormat(clipboardFormat)) return false;
  const QByteArray block = clipboard()->mimeData()->data(clipboardFormat);
  if (block.size() < 4) return false;
  const uint32_t total = qFromLittleEndian<uint32_t>(block.constData());
  // Another program may have put anything there: the total must lie within the block.
  if (total < 4 || int64_t(total) > block.size()) return false;
  // Bytes past the stored total are dropped: a 20-byte block with total 14 appends 10 bytes.
  Append(block.mid(4, qsizetype(total) - 4));
  return true;
}

bool TClipboardStream::WriteToRegistry(TRegistry& reg, const QString& name) {
  if (Size() == 0) return true;
  // Checked before the cast to int below, which could not hold a larger size.
  if (Size() > std::numeric_limits<int>::max()) return false;
  return reg.WriteBinaryData(name, Memory().constData(), int(Size()));
}

bool TClipboardStream::ReadFromRegistry(const TRegistry& reg, const QString& name) {
  if (reg.GetDataSize(name) <= 0) return false;
  const QByteArray value = reg.ReadBinary(name);
  if (value.isEmpty()) return false;
  Append(value);
  return true;
}
