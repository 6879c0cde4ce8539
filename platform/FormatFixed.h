#pragma once
// Format("%.*f", {Decimals, Value}, Settings) without a format to parse, for
// writers that put out many numbers.
#include <QByteArray>

#include "platform/Delphi.h"

QString FormatFixed(double Value, int Decimals, const FormatSettings& Settings = FormatSettings());
// FormatFixed's text appended to Out; a whole number (most numbers written)
// is put down without the decimal rounding and without a string of its own.
void AppendFixed(QString& Out, double Value, int Decimals, const FormatSettings& Settings = FormatSettings());

// The value FormatFixed shows: Value to 15 significant digits, then halves
// away from zero at Decimals (0 to 18). The one rule for every time or number
// shown with fewer decimals than it holds: an edit set to this value shows the
// digits the labels, tables and reports print for it. Non-finite values pass.
double DisplayRounded(double Value, int Decimals);

// The bytes QString::asprintf("%.*f", Decimals, Value) gives, appended to
// Out without a format to parse or a string of its own (for writers of many
// numbers). Its rules: exact halves rounded away from zero, negative zero
// and NaN without a sign.
void AppendAsprintfFixed(QByteArray& Out, double Value, int Decimals);
// QString::asprintf("%lld", Value) likewise.
void AppendAsprintfInt(QByteArray& Out, long long Value);

// The same bytes put at To, for layouts that make room once for many
// values; the byte after them. AsprintfFixedMaxChars(Decimals) bytes (sign,
// the 309 digits of the largest double, point, decimals) hold any value;
// Decimals above kAsprintfFixedMaxDecimals are written with that many.
inline constexpr int kAsprintfFixedMaxDecimals = 20;
constexpr int AsprintfFixedMaxChars(int Decimals) { return 311 + Decimals; }
char* PutAsprintfFixed(char* To, double Value, int Decimals);
inline constexpr int kAsprintfIntMaxChars = 20;
char* PutAsprintfInt(char* To, long long Value);
