#pragma once
// The wire format between the program and the tutorial program: frames of a
// message code, a payload length and the payload, all little-endian, over a
// local socket. The two records keep their fixed layouts as payloads. Every
// frame is checked before anything acts on it.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace TutorialMessage {
// From the tutorial program.
inline constexpr uint32_t Hello = 1199;
inline constexpr uint32_t CloseBalloon = 1200;
inline constexpr uint32_t Ended = 1201;
inline constexpr uint32_t ReferenceX = 1210;
inline constexpr uint32_t ReferenceY = 1211;
inline constexpr uint32_t GetStepForm = 1195;
inline constexpr uint32_t GetStepControl = 1196;
inline constexpr uint32_t Highlight = 1197;
inline constexpr uint32_t ClearHighlights = 1198;
inline constexpr uint32_t JumpToLink = 1202;
// To the tutorial program.
inline constexpr uint32_t OpenScript = 1208;
inline constexpr uint32_t NextStep = 1206;
inline constexpr uint32_t PreviousStep = 1207;
inline constexpr uint32_t Close = 16;
}  // namespace TutorialMessage

inline constexpr int kControlIdentSize = 1548;
inline constexpr int kHighlightParamsSize = 640;
inline constexpr int kTutorialNameUnits = 256;
inline constexpr int kHighlightTargets = 32;
// No message is longer than a record; a link target is bounded likewise.
inline constexpr uint32_t kMaxTutorialPayload = 4096;
inline constexpr int kTutorialFrameHeader = 8;

struct TControlIdent {
  QString TheControlName;
  QString FormName;
  bool SpecifiedByCaptionName = false;
  QString CaptionName;
  uint32_t TheForm = 0;
  bool IsCommentStep = false;
  bool IsOptionalStep = false;
};

struct THighlightParams {
  std::array<uint32_t, kHighlightTargets> AComponent{};
  QString ShortInstructions;
};

// Record codecs. Decoding needs exactly the record's size; a string without
// a terminator ends at its array's end. Encoding cuts a string to 255 units.
std::optional<TControlIdent> DecodeControlIdent(const QByteArray& bytes);
QByteArray EncodeControlIdent(const TControlIdent& ident);
std::optional<THighlightParams> DecodeHighlightParams(const QByteArray& bytes);
QByteArray EncodeHighlightParams(const THighlightParams& params);

// UTF-16 text with its terminator, as the link and open-script messages
// carry it. Decoding needs an even length and a terminator.
QByteArray EncodeTutorialText(const QString& text);
std::optional<QString> DecodeTutorialText(const QByteArray& bytes);

struct TutorialFrame {
  uint32_t Code = 0;
  QByteArray Payload;
};
QByteArray EncodeTutorialFrame(uint32_t code, const QByteArray& payload = QByteArray());
QByteArray EncodeTutorialResult(uint32_t code, int32_t result);

// Takes whole frames off the front of `buffer`. A header announcing more
// than kMaxTutorialPayload is an error (the connection is dropped).
enum class FrameRead { Incomplete, Frame, TooLong };
FrameRead TakeTutorialFrame(QByteArray& buffer, TutorialFrame& frame);

// Why a frame from the tutorial program is refused ("" when it may be
// obeyed): an unknown code, or a payload of the wrong size or form.
QString CheckTutorialFrame(const TutorialFrame& frame);

// The link target of a tutorial page made into the open-script text: "%20"
// becomes a blank, a prefix up to the first ":" is dropped, the part before
// "#" is a tutorial title. Empty optional when the target is to be ignored
// (empty, or naming a title that `lookupTitle` does not know). `lookupTitle`
// answers the script file of a title, or none.
template <class Lookup>
std::optional<QString> TutorialLinkTarget(QString target, const Lookup& lookupTitle) {
  if (target.isEmpty()) return std::nullopt;
  target.replace(QStringLiteral("%20"), QStringLiteral(" "));
  const qsizetype colon = target.indexOf(QLatin1Char(':'));
  if (colon >= 0) target = target.mid(colon + 1);
  const qsizetype hash = target.indexOf(QLatin1Char('#'));
  const QString file = hash >= 0 ? target.left(hash) : target;
  const QString anchor = hash >= 0 ? target.mid(hash + 1) : QString();
  QString script;
  if (!file.isEmpty()) {
    const std::optional<QString> found = lookupTitle(file);
    if (!found) return std::nullopt;
    script = *found;
  }
  return script + QLatin1Char('#') + anchor;
}
