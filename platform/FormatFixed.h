#pragma once
// Format("%.*f", {Decimals, Value}, Settings) without a format to parse, for
// writers that put out many numbers.
#include "platform/Delphi.h"

QString FormatFixed(double Value, int Decimals, const FormatSettings& Settings = FormatSettings());
// FormatFixed's text appended to Out; a whole number (most numbers written)
// is put down without the decimal rounding and without a string of its own.
void AppendFixed(QString& Out, double Value, int Decimals, const FormatSettings& Settings = FormatSettings());
