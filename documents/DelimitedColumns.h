#pragma once
// Column readers of the program's line-oriented text formats (the diagram
// text file, imports of intersection values and of trip logs): the n-th
// column of a line as a number or as a label, with one column syntax and
// one set of messages for every such format.
//
// Numbers are always read with "." as the decimal separator: "," separates
// columns, so a regional decimal comma could never be read back.
#include <QString>

#include "platform/Exceptions.h"

class QIODevice;

// A column that is missing or does not hold what was asked for. The readers
// of the formats catch it and report the line.
class EColumnInvalid : public ECorvantaError {
 public:
  using ECorvantaError::ECorvantaError;
};

// White space (space, tab, CR, LF, VT, FF) or ",".
bool IsColumnDelimiter(QChar ch);
// A character a line may start with that is not part of its first column:
// a blank, "*", "!" or "&".
bool IsIgnoredChar(QChar ch);

// Reads lines of f until one that is not empty and does not start with "*"
// (a comment), or the end; s is that line without its line end (empty when
// none). Returns whether the file has more after the read, so the last line
// comes with false: process s before testing the result. A line is UTF-8
// when it is valid UTF-8, else 8-bit (Latin-1).
bool GetLongString(QIODevice& f, QString& s);

// value := the number in column (1-based) of line. Fields are separated by
// blanks, with at most one "," between two fields; one ignored character
// may lead the line. A Fortran exponent ("1.5d3", "1.5D3") reads as "E".
// Column 0 leaves value unchanged. A missing column or a field that is not
// a number sets value to 0 and raises EColumnInvalid.
void GetNumberFromColumn(const QString& line, int column, double& value);
// The same for an integer column (the value rounded half to even); a number
// outside the 32-bit range raises EColumnInvalid.
void GetIntegerFromColumn(const QString& line, int column, int& value);

// label := the text of column (1-based) of line, where a column is a quoted
// label (by whichever of '"' or "'" comes first, up to the same quote or the
// end of the line) or a delimited field (by tabs when the line holds a tab,
// else by ","); at most 80 characters. A missing column empties label and
// raises EColumnInvalid.
void GetLabelFromColumn(const QString& line, int column, QString& label);

// The longest label GetLabelFromColumn gives.
inline constexpr int kMaxColumnLabelLength = 80;
