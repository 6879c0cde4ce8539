#pragma once
// Stored records are written and read as the bytes of packed structs, which
// are little-endian on every host we build for (x86-64 and arm64 alike).
// The helpers below are for code that picks single values out of byte
// buffers (headers, streams) instead of mapping a whole record.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "stored records are the bytes of packed structs in little-endian order; a big-endian host "
              "would need explicit byte swapping in every record reader and writer");

// Reads a T stored little-endian at p (p must hold sizeof(T) bytes).
template <typename T>
T readLE(const uint8_t* p) {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "integers, floats and enumerations only");
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Writes v little-endian at p (p must hold sizeof(T) bytes).
template <typename T>
void writeLE(uint8_t* p, T v) {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "integers, floats and enumerations only");
  std::memcpy(p, &v, sizeof v);
}

// Bounds-checked forms: false (and nothing read or written) when the value at
// `offset` does not lie wholly inside a buffer of `size` bytes.
template <typename T>
bool tryReadLE(const uint8_t* buffer, size_t size, size_t offset, T& value) {
  if (buffer == nullptr || offset > size || size - offset < sizeof(T)) return false;
  value = readLE<T>(buffer + offset);
  return true;
}

template <typename T>
bool tryWriteLE(uint8_t* buffer, size_t size, size_t offset, T value) {
  if (buffer == nullptr || offset > size || size - offset < sizeof(T)) return false;
  writeLE<T>(buffer + offset, value);
  return true;
}
