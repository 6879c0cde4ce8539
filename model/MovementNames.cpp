#include "model/MovementNames.h"

#include "model/DocumentContext.h"
#include "model/LinkedSync.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"

namespace {

bool matchesAt(const QString& text, qsizetype at, const QString& word) {
  return text.size() - at >= word.size() &&
         QStringView(text).mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// The replacement in the case of the occurrence it replaces: all lower or all
// upper case stay so, anything else takes the table's form.
QString inCaseOf(QStringView occurrence, const QString& replacement) {
  bool hasLower = false, hasUpper = false;
  for (QChar c : occurrence) {
    if (c.isLower()) hasLower = true;
    if (c.isUpper()) hasUpper = true;
  }
  if (hasLower && !hasUpper) return replacement.toLower();
  if (hasUpper && !hasLower) return replacement.toUpper();
  return replacement;
}

}  // namespace

QString LeftHandDriveString(const QString& Text, bool SwapLeftAndRight) {
  return LeftHandDriveString(Text, SwapLeftAndRight, DocumentContext::instance().LeftHandDrive);
}

QString LeftHandDriveString(const QString& Text, bool SwapLeftAndRight, bool LeftHandDrive) {
  if (!LeftHandDrive) return Text;

  // One pass that exchanges both turns (and, when asked, both sides) at once:
  // replacing one word after the other would turn "Left-Turn and Right-Turn"
  // into a text naming one turn twice. Sides are swapped only at the start of
  // a word, so that "Wright" or "Copyright" keep their spelling.
  const QString leftTurn = QString::fromLatin1(kLeftTurnWord), rightTurn = QString::fromLatin1(kRightTurnWord);
  const QString left = QString::fromLatin1(kLeftWord), right = QString::fromLatin1(kRightWord);
  QString result;
  result.reserve(Text.size() + 8);
  for (qsizetype i = 0; i < Text.size();) {
    const QString* from = nullptr;
    const QString* to = nullptr;
    if (matchesAt(Text, i, leftTurn)) {
      from = &leftTurn, to = &rightTurn;
    } else if (matchesAt(Text, i, rightTurn)) {
      from = &rightTurn, to = &leftTurn;
    } else if (SwapLeftAndRight && (i == 0 || !Text.at(i - 1).isLetter())) {
      if (matchesAt(Text, i, left))
        from = &left, to = &right;
      else if (matchesAt(Text, i, right))
        from = &right, to = &left;
    }
    if (from) {
      result += inCaseOf(QStringView(Text).mid(i, from->size()), *to);
      i += from->size();
    } else {
      result += Text.at(i);
      ++i;
    }
  }
  result.replace(QStringLiteral("L T R"), QStringLiteral("R T L"), Qt::CaseSensitive);
  result.replace(QStringLiteral("RTOR"), QStringLiteral("LTOR"), Qt::CaseSensitive);
  result.replace(QStringLiteral("RT&OR"), QStringLiteral("LT&OR"), Qt::CaseSensitive);
  return result;
}

QString ShortMovementName(MovementIndex Movement) {
  if (Movement >= kMovementCount) return QString();
  QString name = QString::fromLatin1(ShortMovementWords[Movement]);
  if (Movement == LeftTurn || Movement == LagLeftTurn) name += QString::fromLatin1(kTurnSuffix);
  return LeftHandDriveString(name, false);
}

QString FullMovementName(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static, DirectionIndex Direction,
                         MovementIndex Movement, bool WithPhaseNumber) {
  if (Direction >= kDirectionCount || Movement >= kMovementCount) return QString();
  const ArtOrientationIndex heading = CompassTable[ValidOrientationOfRightAt(Arterial, Static)][Direction];
  QString name = Format(QString::fromLatin1(kFullMovementNameFormat),
                        {QString::fromLatin1(HeadingWords[heading]), ShortMovementName(Movement)});
  if (WithPhaseNumber)
    name += Format(QString::fromLatin1(kPhaseNumberFormat),
                   {int(Static.ApproachData[Direction].MovementData[Movement].PhaseNumber)});
  return name;
}
