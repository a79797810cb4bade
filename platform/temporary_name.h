// The names of the files a document is written into before it is put in
// place: ".varnel-" and six small letters or digits. No player takes that for
// a subtitle, and no movie rule for a movie (all after its one dot is
// "varnel-..."). A listing never returns such a name, and removes the files a
// killed run left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

inline constexpr std::string_view kTemporaryPrefix = ".varnel-";
inline constexpr size_t kTemporaryLetters = 6;

template <typename Char>
bool IsTemporaryName(std::basic_string_view<Char> name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryLetters) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const Char c = name[i];
    const bool fits = i < kTemporaryPrefix.size()
                          ? c == static_cast<Char>(kTemporaryPrefix[i])
                          : (c >= Char('a') && c <= Char('z')) || (c >= Char('0') && c <= Char('9'));
    if (!fits) return false;
  }
  return true;
}

// A temporary name from random bits.
template <typename Char>
std::basic_string<Char> TemporaryName(uint64_t bits) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::basic_string<Char> name(kTemporaryPrefix.begin(), kTemporaryPrefix.end());
  for (size_t i = 0; i < kTemporaryLetters; ++i, bits >>= 8) {
    name += static_cast<Char>(kLetters[(bits & 0xFF) % (sizeof kLetters - 1)]);
  }
  return name;
}

// Steps a splitmix64 state on and returns its next random bits.
inline uint64_t NextRandomBits(uint64_t& state) {
  state += 0x9E3779B97F4A7C15u;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

}  // namespace varnel
