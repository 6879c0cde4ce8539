#pragma once
// Format("%.*f", {Decimals, Value}, Settings) without a format to parse, for
// writers that put out many numbers.
#include "platform/Delphi.h"

QString FormatFixed(double Value, int Decimals, const FormatSettings& Settings = FormatSettings());
