#pragma once
// A Boolean that may not be known yet (receivers, the speech engine probe).
#include <cstdint>

enum TFuzzyBoolean : uint8_t { FB_DontKnow, FB_False, FB_True };
