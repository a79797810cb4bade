// A fast hash of a name or path that ignores the case of ASCII letters, for
// the sets of names a walk tests every entry against.
#pragma once

#include <cstdint>
#include <cstring>

#include "batch/native_text.h"

namespace varnel {

namespace caseless_detail {

constexpr uint64_t kOnes = 0x0101010101010101ull;

// Eight bytes with every a..z upper-cased at once: a byte's high bit marks
// where its low seven bits lie in a..z (and the byte is ASCII), and that
// bit, moved down to 0x20, takes the letter to upper case.
constexpr uint64_t UpperAsciiBytes(uint64_t bytes) {
  const uint64_t low = bytes & (0x7F * kOnes);
  const uint64_t fromA = low + (0x80 - 'a') * kOnes;
  const uint64_t pastZ = low + (0x80 - 'z' - 1) * kOnes;
  const uint64_t lower = fromA & ~pastZ & ~bytes & (0x80 * kOnes);
  return bytes ^ (lower >> 2);
}

constexpr uint64_t Mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
  return hash ^ (hash >> 29);
}

}  // namespace caseless_detail

// Never 0, so that 0 can mark a free place in a table of hashes.
inline uint64_t CaselessHash(NativeView text) {
  using namespace caseless_detail;
  uint64_t hash = 0x243F6A8885A308D3ull ^ text.size();
  const char* bytes = reinterpret_cast<const char*>(text.data());
  size_t left = text.size() * sizeof(NativeChar);
  if constexpr (sizeof(NativeChar) == 1) {
    for (; left >= 8; bytes += 8, left -= 8) {
      uint64_t word;
      std::memcpy(&word, bytes, 8);
      hash = Mix(hash, UpperAsciiBytes(word));
    }
    if (left > 0) {
      uint64_t word = 0;
      std::memcpy(&word, bytes, left);
      hash = Mix(hash, UpperAsciiBytes(word));
    }
  } else {
    for (const NativeChar c : text) {
      const NativeChar upper = c >= 'a' && c <= 'z' ? static_cast<NativeChar>(c - 'a' + 'A') : c;
      hash = Mix(hash, static_cast<uint64_t>(upper));
    }
  }
  return hash | 1;
}

}  // namespace varnel
