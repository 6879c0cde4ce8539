#pragma once
// Small diagram files of the record-based versions, put together byte by byte
// from the published layouts (not by the program's writer): one diagram of
// two intersections each. The values are exact in binary so that a file read
// and written again can be compared byte for byte.
//
//   v13, v12, v11   one stream of fixed records
//   v10             header + intersection records of 288 bytes
//   v9              records of 260 bytes (versions 8 and 9)
//   v7              records of 257 bytes (versions 5 to 7)
//   v4              records of 236 bytes (versions 4 and below)
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>

namespace oldfix {

// A record under construction.
struct Bytes {
  QByteArray b;
  explicit Bytes(int size) : b(size, '\0') {}
  template <class T>
  void put(int at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
  }
  void u8(int at, int v) { b[at] = char(uint8_t(v)); }
  void u16(int at, int v) { put<uint16_t>(at, uint16_t(v)); }
  void i16(int at, int v) { put<int16_t>(at, int16_t(v)); }
  void i32(int at, int32_t v) { put<int32_t>(at, v); }
  void f(int at, float v) { put<float>(at, v); }
  // S[n]: length byte, the characters, zeros.
  void s(int at, const char* text) {
    const int n = int(std::strlen(text));
    b[at] = char(n);
    std::memcpy(b.data() + at + 1, text, size_t(n));
  }
};

inline QByteArray magic(int version) {
  Bytes m(12);
  m.u8(0, 1);
  char digits[11];
  std::snprintf(digits, sizeof digits, "VORNAgm%03d", version);
  m.s(1, digits);
  return m.b;
}

// ---------------------------------------------------------------------------
// Versions 11 to 13

// The values the fixtures hold (the tests compare the document with them).
inline constexpr float kCycle = 80.0f;
inline constexpr float kDistance2 = 1320.0f;
inline constexpr float kOffset1 = 12.5f;
inline constexpr float kOffset2 = 37.5f;
inline constexpr int kId1 = 101, kId2 = 102;
inline constexpr float kYellow = 4.0f, kAllRed = 1.5f, kClearance = 3.5f;  // green extension 2
inline constexpr float kDesignSpeed = 35.0f;
inline constexpr uint16_t kVolume = 640, kSatFlow = 1900;
inline constexpr float kBandWidth = 20.0f;

// Intersection record of versions 11 to 13 (1408 bytes; version 11 keeps 1388).
inline QByteArray intersection13(int n, int version) {
  Bytes r(1408);
  r.s(0, n == 1 ? "Main & 1st" : "Main & 2nd");
  r.s(61, n == 1 ? "first notes" : "");
  r.u8(122, n == 1 ? 0 : 2);  // offset reference
  r.u8(123, n == 1 ? 0 : 1);  // adjusted cycle: Half
  r.f(124, n == 1 ? 100.0f : kDistance2);
  r.f(128, n == 1 ? 500.0f : 1820.0f);  // X
  r.f(132, 250.0f);                     // Y
  r.f(136, n == 1 ? kOffset1 : kOffset2);
  r.i32(140, n == 1 ? kId1 : kId2);
  for (int k = 0; k < 3; ++k) {  // LTEverything, LTTimings, LTOffsetOnly: itself
    r.u16(144 + 4 * k, 1);
    r.u16(146 + 4 * k, n);
  }
  for (int a = 0; a < 4; ++a) {
    const int at = 156 + 284 * a;
    r.u8(at, a == 0 ? 1 : a == 1 ? 2 : 0);  // LeftPhaseSeq: Lead, Lag, None, None
    r.u8(at + 1, 0);
    r.u8(at + 2, a >= 2 ? 1 : 0);  // permitted left turn
    r.u8(at + 3, a == 2 ? 1 : 0);  // RTOR
    for (int m = 0; m < 4; ++m) {
      const int mo = at + 4 + 32 * m;
      const bool used = m != 2;  // no lagging left turn
      r.f(mo, used ? (m == 0 ? 40.0f : m == 1 ? 12.5f : 25.0f) : 0.0f);
      r.f(mo + 4, m == 0 ? 10.0f : 0.0f);
      r.f(mo + 8, m == 3 ? 7.0f : 0.0f);
      r.f(mo + 12, kYellow);
      r.f(mo + 16, kAllRed);
      r.f(mo + 20, 2.0f);
      r.f(mo + 24, kClearance);
      r.u8(mo + 28, m == 1 ? 1 : 0);  // the left turn's split fixed
      const int phases[4][4] = {{2, 5, 13, 10}, {6, 1, 9, 10}, {8, 3, 11, 12}, {4, 7, 15, 12}};
      r.u8(mo + 29, phases[a][m]);
    }
    r.f(at + 132, kDesignSpeed);
    for (int g = 0; g < 3; ++g) {
      const int lo = at + 136 + 48 * g;
      r.u16(lo, g == 0 ? kVolume : 80);
      r.u16(lo + 2, g == 0 ? 30 : 0);
      r.u16(lo + 4, kSatFlow);
      r.u16(lo + 6, g == 0 ? 2 : 1);
      r.u8(lo + 8, g == 2 ? 1 : 0);
      r.u8(lo + 9, 0);
      r.f(lo + 12, 1.0f);
      r.f(lo + 16, 0.875f);
      r.f(lo + 20, 12.0f);
      r.f(lo + 24, 2.0f);
      r.f(lo + 28, 0.0f);
      r.f(lo + 32, 0.0f);
      r.f(lo + 36, 1.0f);
      r.f(lo + 40, 0.0f);
      r.u8(lo + 44, 1);
      r.u8(lo + 45, 0);
    }
    r.u16(at + 280, 1800);
    r.u8(at + 282, 3);
    r.u8(at + 283, version >= 13 && a == 0 && n == 2 ? 1 : 0);
  }
  for (int d = 0; d < 2; ++d)
    for (int s = 0; s < 4; ++s) {
      const int bo = 1292 + 48 * d + 12 * s;
      r.f(bo, s == 0 ? 25.0f : 0.0f);
      r.f(bo + 4, s == 0 ? kBandWidth : 0.0f);
      // The first of each direction starts its through band, the others continue.
      const bool first = (d == 0 && n == 1) || (d == 1 && n == 2);
      r.u8(bo + 8, s == 0 ? (first ? 1 : 0) : 2);
    }
  r.u8(1388, 0);
  r.u8(1389, version >= 13 && n == 2 ? 5 : 0);  // LocalOrientationOfRight South
  r.u8(1390, version >= 13 && n == 1 ? 1 : 0);  // EndOfOptimizeSection
  return r.b.left(version == 11 ? 1388 : 1408);
}

inline QByteArray gpsMeasurement() {
  Bytes g(56);
  g.s(0, "survey");
  g.put<double>(32, 0.75);
  g.put<double>(40, -1.5);
  g.put<double>(48, 120.0);
  return g.b;
}

inline QByteArray stream13(int version) {
  QByteArray out = magic(version);
  Bytes net(28);
  net.i32(0, 1);
  net.f(4, kCycle);
  net.u8(8, 0);
  net.u8(9, 0);
  net.u8(10, version >= 13 ? 3 : 0);
  net.u8(11, version >= 13 ? 2 : 0);
  for (int k = 0; k < 4; ++k) net.i32(12 + 4 * k, version >= 13 ? 10 * (k + 1) : 0);
  out += net.b.left(version == 11 ? 12 : 28);
  if (version >= 12) {
    Bytes plan(36);
    plan.put<double>(0, 45000.5);
    plan.u8(8, 2);   // SynchedStartPhase
    plan.u8(9, 1);   // SynchedMovement
    plan.u8(10, 4);  // North
    plan.u8(11, version >= 13 ? 1 : 0);
    plan.i32(12, 1);
    plan.i32(16, 0);
    plan.f(20, 60.0f);
    plan.f(24, 120.0f);
    plan.u8(28, 1);
    out += plan.b;
    out += QByteArray(4, '\0');  // no trip logs
  }
  Bytes window(20);
  window.i32(0, 30);
  window.i32(4, 40);
  window.i32(8, 640);
  window.i32(12, 480);
  window.u8(16, 0);
  out += window.b;
  Bytes dgm(212);
  dgm.u8(0, 1);  // platoon progression
  dgm.u8(1, version >= 13 ? 1 : 0);
  const char* fonts[4] = {"Arial", "Times New Roman", "Arial", "Courier New"};
  for (int f = 0; f < 4; ++f) {
    dgm.s(4 + 40 * f, fonts[f]);
    dgm.i32(4 + 40 * f + 32, 8 + f);
    dgm.u8(4 + 40 * f + 36, f == 1 ? 1 : 0);
  }
  dgm.u8(164, 1);
  dgm.f(168, 6.5f);
  dgm.f(172, 9.0f);
  dgm.f(176, 1.0f);
  dgm.f(180, 0.75f);
  dgm.f(184, 50.0f);
  dgm.f(188, 600.0f);
  dgm.u8(192, 0);  // vertical scale locked
  dgm.u8(193, 0);
  dgm.u8(194, 4);
  out += dgm.b.left(version == 11 ? 196 : 212);
  if (version >= 12) out += QByteArray(2, '\0');  // no annotations
  Bytes art(160);
  art.s(0, "Main Street");
  art.s(61, "Arterial notes");
  art.u8(122, 6);  // East
  art.u8(123, 0);
  art.u8(124, 2);  // two-way
  art.u16(125, version >= 13 ? 2 : 0);
  art.u8(127, version >= 13 ? 1 : 0);
  art.f(128, 25.0f);
  art.f(132, 0.25f);
  art.f(136, 20.0f);
  for (int d = 0; d < 4; ++d) {
    art.u8(140 + d, d < 2 ? 1 : 0);
    art.u8(144 + d, version >= 13 && d == 0 ? 1 : 0);
  }
  art.u8(148, version >= 13 ? 1 : 0);
  art.u16(149, version >= 13 ? 6 : 10);
  out += art.b.left(version == 11 ? 144 : 160);
  Bytes count(2);
  count.u16(0, 2);
  out += count.b;
  for (int n = 1; n <= 2; ++n) {
    out += intersection13(n, version);
    if (version >= 12) {
      Bytes g(2);
      g.u16(0, n == 1 ? 1 : 0);
      out += g.b;
      if (n == 1) out += gpsMeasurement();
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Version 10

inline constexpr float kHeaderStartUp = 2.0f;
inline constexpr float kHeaderClearance = 4.0f;

inline QByteArray header10(const char* name) {
  Bytes h(288);
  h.b.replace(0, 12, magic(10));
  h.f(12, kCycle);
  h.u8(16, 0);
  h.u8(17, 0);
  h.u8(18, 0);  // time-space
  h.u8(19, 0);  // window normal
  const char* fonts[3] = {"Arial", "Times New Roman", "Arial"};
  for (int f = 0; f < 3; ++f) {
    h.s(20 + 35 * f, fonts[f]);
    h.i16(20 + 35 * f + 32, 9 + f);
    h.u8(20 + 35 * f + 34, 0);
  }
  h.u8(125, 1);
  h.f(126, 6.5f);
  h.f(130, 9.0f);
  h.f(134, 1.0f);
  h.f(138, 0.75f);
  h.f(142, 50.0f);
  h.f(146, 600.0f);
  h.u8(150, 0);
  h.u8(151, 0);
  h.u8(152, 2);  // old zoom numbering
  h.s(153, name);
  h.u8(214, 6);
  h.u8(215, 0);
  h.f(216, 25.0f);
  h.f(220, kHeaderStartUp);
  h.f(224, kHeaderClearance);
  h.f(228, 0.25f);
  h.f(232, 20.0f);
  h.f(236, 25.0f);  // band offsets right, left
  h.f(240, 50.0f);
  h.f(252, kDesignSpeed);  // band speeds: two-way
  h.f(256, kDesignSpeed);
  h.f(268, kBandWidth);
  h.f(272, kBandWidth);
  h.u8(284, 1);
  h.u8(285, 1);
  return h.b;
}

inline QByteArray intersection10(int n) {
  Bytes r(288);
  r.u8(0, 0);
  r.s(1, n == 1 ? "Main & 1st" : "Main & 2nd");
  r.u8(62, 0);
  r.u8(63, n == 1 ? 0 : 1);
  r.f(64, n == 1 ? 100.0f : kDistance2);
  r.f(68, n == 1 ? 500.0f : 1820.0f);
  r.f(72, 250.0f);
  r.f(76, n == 1 ? kOffset1 : kOffset2);
  r.u8(80, 1);
  r.u8(81, n);
  r.u8(82, 1);
  r.u8(83, n);
  for (int a = 0; a < 4; ++a) {
    r.u8(84 + a, a == 0 ? 1 : a == 1 ? 2 : 0);
    r.u8(88 + a, 0);
    r.f(92 + 12 * a, 40.0f);
    r.f(96 + 12 * a, a < 2 ? 12.5f : 0.0f);
    r.f(100 + 12 * a, 25.0f);
    r.u8(140 + a, a == 2 ? 1 : 0);
    r.f(176 + 4 * a, kDesignSpeed);
    for (int g = 0; g < 3; ++g) {
      r.u16(196 + 6 * a + 2 * g, g == 0 ? kVolume : (a < 2 || g == 2 ? 80 : 0));
      r.u16(220 + 6 * a + 2 * g, kSatFlow);
      r.u16(252 + 6 * a + 2 * g, g == 0 ? 2 : 1);
    }
    r.u16(244 + 2 * a, 1800);
    r.u8(276 + a, 4);  // right turn shared
    r.u8(282 + a, 2);  // left-turn split fixed
  }
  for (int k = 0; k < 4; ++k) {
    r.f(144 + 4 * k, k < 2 ? 25.0f + 25.0f * k : 0.0f);
    r.f(160 + 4 * k, k < 2 ? kBandWidth : 0.0f);
    r.u8(192 + k, k < 2 ? 0 : 2);  // through continue, left turns stop
  }
  r.u8(280, 3);
  r.u8(281, 3);
  return r.b;
}

inline QByteArray file10() { return header10("Main Street") + intersection10(1) + intersection10(2); }

// ---------------------------------------------------------------------------
// Versions 8 and 9 (260 bytes)

inline QByteArray header9(int kind, int version = 9) {
  Bytes h(260);
  h.b.replace(0, 12, magic(version));
  h.f(12, kCycle);
  h.u8(17, 1);     // SyncVScales
  h.u8(18, 0);     // SyncHScales
  h.u8(19, kind);  // 0 stops the left-turn bands, 2 platoon progression
  h.u8(20, 1);     // window normal
  const int fonts[3][2] = {{0, 9}, {1, 10}, {0, 11}};
  for (int f = 0; f < 3; ++f) {
    h.u8(21 + 3 * f, fonts[f][0]);
    h.u8(22 + 3 * f, fonts[f][1]);
  }
  h.u8(30, 1);
  h.f(31, 6.5f);
  h.f(35, 9.0f);
  h.f(39, 1.0f);
  h.f(43, 0.75f);
  h.f(47, 50.0f);
  h.f(51, 600.0f);
  h.u8(55, 0);
  h.u8(56, 0);
  h.s(57, "Old Street");
  h.u8(118, 4);  // North
  h.u8(119, 0);
  h.f(120, 25.0f);
  h.f(124, kHeaderStartUp);
  h.f(128, kHeaderClearance);
  h.f(132, 0.25f);
  h.f(136, 20.0f);
  h.f(140, 25.0f);
  h.f(144, 50.0f);
  h.f(156, kDesignSpeed);
  h.f(160, 0.0f);  // one-way: no left-bound band
  h.f(172, kBandWidth);
  h.f(176, kBandWidth);
  h.u8(188, 1);
  h.u8(189, 2);
  return h.b;
}

// volumes {through, left, right} per approach, old saturation flows and lane count.
// offsetLink: the intersection number of its offset-only link (0: itself).
inline QByteArray intersection9(int n, int offsetLink = 0, uint16_t leftVolume = 80) {
  Bytes r(260);
  r.s(1, n == 1 ? "Old & 1st" : "Old & 2nd");
  r.u8(62, 0);
  r.u8(63, 0);
  r.f(64, n == 1 ? 100.0f : kDistance2);
  r.f(68, n == 1 ? kOffset1 : kOffset2);
  r.u8(72, 1);
  r.u8(73, n);
  r.u8(74, 1);
  r.u8(75, offsetLink > 0 ? offsetLink : n);
  for (int a = 0; a < 4; ++a) {
    r.u8(76 + a, 0);
    r.u8(80 + a, 0);
    r.f(84 + 12 * a, 40.0f);
    r.f(88 + 12 * a, 10.0f);
    r.f(92 + 12 * a, 0.0f);
    r.f(168 + 4 * a, kDesignSpeed);
    r.u16(188 + 6 * a, kVolume);
    r.u16(190 + 6 * a, leftVolume);
    r.u16(192 + 6 * a, 0);
    r.u16(212 + 6 * a, 3400);
    r.u16(214 + 6 * a, 1600);
    r.u16(216 + 6 * a, 0);
    r.f(236 + 4 * a, 2.0f);
    r.u16(252 + 2 * a, 1700);
  }
  for (int k = 0; k < 2; ++k) {
    r.f(136 + 4 * k, 25.0f);
    r.f(152 + 4 * k, kBandWidth);
  }
  return r.b;
}

inline QByteArray file9(int kind = 0) { return header9(kind) + intersection9(1) + intersection9(2); }

// Intersection 2 names 1 as its offset-only successor, 1 names itself: an
// open ring that version 8 closes.
inline QByteArray file8Ring(int version) { return header9(0, version) + intersection9(1) + intersection9(2, 1); }

// ---------------------------------------------------------------------------
// Versions 5 to 7 (257 bytes)

inline QByteArray header7(int version) {
  Bytes h(257);
  h.b.replace(0, 12, magic(version));
  h.u8(12, 1);  // diagram kind 1: platoon progression
  h.u8(13, 1);
  for (int f = 0; f < 3; ++f) {
    h.u8(14 + 3 * f, 0);
    h.u8(15 + 3 * f, 10);
  }
  h.u8(23, 1);
  h.f(24, 6.5f);
  h.f(28, 9.0f);
  h.f(32, 1.0f);
  h.f(36, 0.75f);
  h.f(40, 50.0f);
  h.f(44, 600.0f);
  h.u8(48, 0);
  h.u8(49, 0);
  h.s(50, "Seven Street");
  h.u8(111, 4);
  h.u8(112, 4);  // old EndGreen numbering: becomes 5
  h.f(114, kCycle);
  h.f(118, 25.0f);
  h.f(122, kHeaderStartUp);
  h.f(126, kHeaderClearance);
  h.f(130, 0.25f);
  h.f(134, 25.0f);
  h.f(138, 50.0f);
  h.f(150, kDesignSpeed);
  h.f(154, kDesignSpeed);
  h.f(166, kBandWidth);
  h.f(170, kBandWidth);
  h.u8(182, 2);  // flow shown on no cycles in the old numbering
  h.u8(183, 1);
  return h.b;
}

inline QByteArray intersection7(int n, int linkedToPrevious) {
  Bytes r(257);
  r.s(1, n == 1 ? "Seven & 1st" : n == 2 ? "Seven & 2nd" : "Seven & 3rd");
  r.u8(62, 0);
  r.u8(63, 0);
  r.f(64, n == 1 ? 100.0f : kDistance2);
  r.f(68, 10.0f * n);
  r.u8(72, linkedToPrevious);
  for (int a = 0; a < 4; ++a) {
    r.f(81 + 12 * a, 50.0f);
    r.f(165 + 4 * a, kDesignSpeed);
    r.u16(185 + 6 * a, kVolume);
    r.u16(209 + 6 * a, 3400);
    r.f(233 + 4 * a, 2.0f);
  }
  return r.b;
}

// Intersection 2 offset-linked with 1, 3 alone.
inline QByteArray file7(int version) {
  return header7(version) + intersection7(1, 0) + intersection7(2, 1) + intersection7(3, 0);
}

// ---------------------------------------------------------------------------
// Versions 4 and below (236 bytes)

// The header's band speeds, which the ends of the artery take.
inline constexpr float kHeaderSpeedRight = 40.0f;
inline constexpr float kHeaderSpeedLeft = 30.0f;

inline QByteArray header4(int version, float vScale = 50.0f) {
  Bytes h(236);
  h.b.replace(0, 12, magic(version));
  h.s(12, "Four Street");
  h.u8(73, 0);  // diagram kind 0
  h.u8(74, 4);  // North
  h.u8(75, 0);
  h.f(77, vScale);
  h.f(81, 600.0f);
  h.f(85, kCycle);
  h.f(89, 25.0f);
  h.f(93, kHeaderStartUp);
  h.f(97, kHeaderClearance);
  h.f(101, 0.25f);
  h.f(105, 25.0f);
  h.f(109, 50.0f);
  h.f(121, kHeaderSpeedRight);
  h.f(125, kHeaderSpeedLeft);
  h.f(137, kBandWidth);
  h.f(141, kBandWidth);
  h.u8(153, 1);
  h.u8(154, 1);
  h.u8(157, 0);
  h.u8(158, 0);
  return h.b;
}

inline QByteArray intersection4(int n) {
  Bytes r(236);
  r.s(1, n == 1 ? "Four & 1st" : "Four & 2nd");
  r.f(64, n == 1 ? 100.0f : kDistance2);
  r.f(68, n == 1 ? kOffset1 : kOffset2);
  for (int a = 0; a < 4; ++a) {
    r.u8(72 + a, 0);
    r.f(76 + 8 * a, 45.0f);
    r.f(80 + 8 * a, 5.0f);
    r.f(144 + 4 * a, kDesignSpeed);
    r.u16(164 + 6 * a, kVolume);
    r.u16(188 + 6 * a, 3400);
    r.f(212 + 4 * a, 2.0f);
  }
  r.u16(228, 1700);
  return r.b;
}

inline QByteArray file4(int version, float vScale = 50.0f) {
  return header4(version, vScale) + intersection4(1) + intersection4(2);
}

}  // namespace oldfix
