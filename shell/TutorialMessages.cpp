/*
 * Converts tutorial messages between structs and bytes and examines incoming frames before they
 * are used. A receiver collects socket data in a buffer, calls TakeTutorialFrame until it answers
 * Incomplete, and passes each frame to CheckTutorialFrame before decoding its payload. A sender
 * builds a payload with one of the encoders and wraps it with EncodeTutorialFrame. The functions
 * keep no state of their own; the caller's buffer is what carries over from one call to the next.
 */
#include "shell/TutorialMessages.h"

#include <QtEndian>
#include <cstring>

namespace {

// A zero-terminated UTF-16 field of `units` units at `at`; without a
// terminator the field's end is the string's end.
QString readName(const QByteArray& bytes, int at, int units) {
  // No bounds are tested here, so the callers first make sure that bytes has the full record size.
  const char* p = bytes.constData() + at;
  QString s;
  for (int i = 0; i < units; ++i) {
    const char16_t u = qFromLittleEndian<quint16>(p + 2 * i);
    if (u == 0) break;
    s.append(QChar(u));
  }
  return s;
}

void writeName(QByteArray& bytes, int at, int units, const QString& text) {
  // Writes at most units - 1 characters and no terminator: the callers pass a zero-filled array,
  // so the unit after the text is already 0. A 300-unit name in a 256-unit field keeps its first
  // 255.
  const int n = std::min<int>(int(text.size()), units - 1);
  for (int i = 0; i < n; ++i) qToLittleEndian<quint16>(text.at(i).unicode(), bytes.data() + at + 2 * i);
}

// Fills why only when it answers false. A JumpToLink passes here on its size alone;
// CheckTutorialFrame looks for the terminator afterwards.
bool isLengthOk(uint32_t code, qsizetype size, QString& why) {
  using namespace TutorialMessage;
  switch (code) {
    case Hello:
      if (size == 0 || size == 4) return true;
      why = QStringLiteral("a hello carries at most its window number");
      return false;
    case CloseBalloon:
    case Ended:
    case ReferenceX:
    case ReferenceY:
    case ClearHighlights:
      if (size == 0) return true;
      why = QStringLiteral("this message carries no data");
      return false;
    case GetStepForm:
    case GetStepControl:
      if (size == kControlIdentSize) return true;
      why = QStringLiteral("a step record is %1 bytes, not %2").arg(kControlIdentSize).arg(size);
      return false;
    case Highlight:
      if (size == kHighlightParamsSize) return true;
      why = QStringLiteral("a highlight record is %1 bytes, not %2").arg(kHighlightParamsSize).arg(size);
      return false;
    case JumpToLink:
      if (size >= 2 && size % 2 == 0) return true;
      why = QStringLiteral("a link target is UTF-16 text with its terminator");
      return false;
    default:
      // Codes meant for the other direction, such as OpenScript, also end here and are refused.
      why = QStringLiteral("unknown message %1").arg(code);
      return false;
  }
}

}  // namespace

std::optional<TControlIdent> DecodeControlIdent(const QByteArray& bytes) {
  if (bytes.size() != kControlIdentSize) return std::nullopt;
  TControlIdent r;
  // Each string takes 512 bytes. The flag at 1024 is followed by an unused byte, so CaptionName
  // runs from 1026 to 1538; two more unused bytes put TheForm at 1540, a multiple of four.
  r.TheControlName = readName(bytes, 0, kTutorialNameUnits);
  r.FormName = readName(bytes, 512, kTutorialNameUnits);
  r.SpecifiedByCaptionName = bytes.at(1024) != 0;
  r.CaptionName = readName(bytes, 1026, kTutorialNameUnits);
  r.TheForm = qFromLittleEndian<quint32>(bytes.constData() + 1540);
  r.IsCommentStep = bytes.at(1544) != 0;
  r.IsOptionalStep = bytes.at(1545) != 0;
  return r;
}

QByteArray EncodeControlIdent(const TControlIdent& ident) {
  // Zero filling supplies the string terminators and the unused bytes. The offsets below must stay
  // equal to those in DecodeControlIdent.
  QByteArray b(kControlIdentSize, '\0');
  writeName(b, 0, kTutorialNameUnits, ident.TheControlName);
  writeName(b, 512, kTutorialNameUnits, ident.FormName);
  b[1024] = ident.SpecifiedByCaptionName ? 1 : 0;
  writeName(b, 1026, kTutorialNameUnits, ident.CaptionName);
  qToLittleEndian<quint32>(ident.TheForm, b.data() + 1540);
  b[1544] = ident.IsCommentStep ? 1 : 0;
  b[1545] = ident.IsOptionalStep ? 1 : 0;
  return b;
}

std::optional<THighlightParams> DecodeHighlightParams(const QByteArray& bytes) {
  if (bytes.size() != kHighlightParamsSize) return std::nullopt;
  THighlightParams r;
  // 32 targets of 4 bytes fill the first 128 bytes; the text after them ends at 640, the record
  // size.
  for (int i = 0; i < kHighlightTargets; ++i) r.AComponent[i] = qFromLittleEndian<quint32>(bytes.constData() + 4 * i);
  r.ShortInstructions = readName(bytes, 128, kTutorialNameUnits);
  return r;
}

QByteArray EncodeHighlightParams(const THighlightParams& params) {
  QByteArray b(kHighlightParamsSize, '\0');
  for (int i = 0; i < kHighlightTargets; ++i) qToLittleEndian<quint32>(params.AComponent[i], b.data() + 4 * i);
  writeName(b, 128, kTutorialNameUnits, params.ShortInstructions);
  return b;
}

QByteArray EncodeTutorialText(const QString& text) {
  // The extra unit stays zero as the terminator: a text of two units takes 6 bytes, an empty one
  // 2.
  QByteArray b((text.size() + 1) * 2, '\0');
  for (qsizetype i = 0; i < text.size(); ++i) qToLittleEndian<quint16>(text.at(i).unicode(), b.data() + 2 * i);
  return b;
}

std::optional<QString> DecodeTutorialText(const QByteArray& bytes) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::nullopt;
  const int units = int(bytes.size() / 2);
  QString s;
  for (int i = 0; i < units; ++i) {
    const char16_t u = qFromLittleEndian<quint16>(bytes.constData() + 2 * i);
    // Units after the first zero are ignored. A zero at the very start gives an empty string,
    // which is a valid result and differs from no value.
    if (u == 0) return s;
    s.append(QChar(u));
  }
  return std::nullopt;  // no terminator
}

QByteArray EncodeTutorialFrame(uint32_t code, const QByteArray& payload) {
  QByteArray b(kTutorialFrameHeader, '\0');
  qToLittleEndian<quint32>(code, b.data());
  qToLittleEndian<quint32>(quint32(payload.size()), b.data() + 4);
  return b + payload;
}

QByteArray EncodeTutorialResult(uint32_t code, int32_t result) {
  // The result is signed and takes 4 bytes, so the whole frame has 12.
  QByteArray payload(4, '\0');
  qToLittleEndian<qint32>(result, payload.data());
  return EncodeTutorialFrame(code, payload);
}

FrameRead TakeTutorialFrame(QByteArray& buffer, TutorialFrame& frame) {
  // Incomplete leaves buffer and frame untouched, so the caller can append more data and call
  // again.
  if (buffer.size() < kTutorialFrameHeader) return FrameRead::Incomplete;
  const quint32 length = qFromLittleEndian<quint32>(buffer.constData() + 4);
  // Tested before waiting for the payload, so a header announcing 5000 bytes is refused at once
  // instead of letting the buffer grow.
  if (length > kMaxTutorialPayload) return FrameRead::TooLong;
  if (buffer.size() < kTutorialFrameHeader + qsizetype(length)) return FrameRead::Incomplete;
  frame.Code = qFromLittleEndian<quint32>(buffer.constData());
  frame.Payload = buffer.mid(kTutorialFrameHeader, length);
  // Removes this frame only. With 20 bytes waiting, a frame with a 4-byte payload takes 12, and
  // the next call finds the remaining 8 as a frame without payload if its length is 0.
  buffer.remove(0, kTutorialFrameHeader + length);
  return FrameRead::Frame;
}

QString CheckTutorialFrame(const TutorialFrame& frame) {
  QString why;
  if (!isLengthOk(frame.Code, frame.Payload.size(), why)) return why;
  // An even length does not prove a terminator: two non-zero bytes pass isLengthOk and are refused
  // here.
  if (frame.Code == TutorialMessage::JumpToLink && !DecodeTutorialText(frame.Payload))
    return QStringLiteral("a link target without its terminator");
  return QString();
}
