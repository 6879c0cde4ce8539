#pragma once
// The units the program converts between, each under one name.

// Time
inline constexpr double kSecondsPerHour = 3600.0;
inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kMSecsPerDay = 86400000.0;

// Length: the international foot and mile; network distances are in feet.
inline constexpr double kMetresPerFoot = 0.3048;
inline constexpr double kFeetPerMile = 5280.0;
inline constexpr double kKilometresPerMile = 1.609344;
inline constexpr double kMetresPerNauticalMile = 1852.0;

// Speed
inline constexpr double kMetresPerSecondPerMph = 0.44704;
inline constexpr double kFeetPerSecondPerMph = kFeetPerMile / kSecondsPerHour;
inline constexpr double kMphPerFootPerSecond = kSecondsPerHour / kFeetPerMile;
inline constexpr double kMetresPerSecondPerKnot = kMetresPerNauticalMile / kSecondsPerHour;

// Shortened forms that some figures have always been computed with; their
// results stay as they were.
inline constexpr double kMphPerFootPerSecondEightDigits = 0.68181818;
inline constexpr double kFeetPerSecondPerMphSevenDigits = 1.4666667;
