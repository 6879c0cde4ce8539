#pragma once
// The stored choices of the trip-log movie: compressor, quality, source
// window options and playback speed, kept as one 20-byte settings value and
// in configuration files.
#include <QString>
#include <cstdint>

class SettingsStore;

#pragma pack(push, 1)
struct TAVIMovieCompressorSettings {
  uint8_t CompressorCode[6];  // length byte and at most 5 characters (UTF-8); empty: uncompressed
  int32_t CompressionQuality;
  uint8_t CompressOnTheFly;
  uint8_t MovieOptions;  // bit 0 window border, bit 1 maximize, bit 2 playback palette
  int32_t PlaybackSpeedNumerator;
  int32_t PlaybackSpeedDenominator;
};
#pragma pack(pop)
static_assert(sizeof(TAVIMovieCompressorSettings) == 20);

enum TMovieOption : uint8_t { moWindowBorder = 1, moMaximizeWindow = 2, moShowPlaybackPalette = 4 };

inline constexpr const char* kVideoCompressorOptionsValue = "VideoCompressorOptions";

// The program's one record, with its defaults until loaded.
TAVIMovieCompressorSettings& AVIMovieSettings();
void SetAVIMovieSettingsToDefaults(TAVIMovieCompressorSettings& s);

// The compressor's four-character code kept in the record.
QString AVICompressorCode(const TAVIMovieCompressorSettings& s);
void SetAVICompressorCode(TAVIMovieCompressorSettings& s, const QString& code);

// Reads the value of the program key into the record; a missing value (or
// one of another type) leaves it as it is. A longer value (a later layout)
// gives its first 20 bytes.
void LoadAVICompressorSettings(SettingsStore* store = nullptr);
bool SaveAVICompressorSettings(SettingsStore* store = nullptr);

// The speed list's texts: "%d x", or "%d/%d x (Slo Mo)" below real time.
QString PlaybackSpeedText(int numerator, int denominator);
// Numerator and denominator of a speed text: the numbers before and after
// "/" in its first word, each 1 when missing or not a number.
void ParsePlaybackSpeedText(const QString& text, int& numerator, int& denominator);
// A movie frame's duration: the playback interval scaled by the speed.
int MovieFrameTimeMs(int intervalMs, int numerator, int denominator);
