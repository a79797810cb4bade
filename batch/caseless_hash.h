// A fast hash of a name or path for the sets of names a walk tests every
// entry against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "batch/native_text.h"

namespace varnel {

// A hash of a name or path that takes ASCII letters in either case for one:
// every byte is hashed with its 0x20 bit set, the one bit in which a..z and
// A..Z differ. Some other pairs of characters hash alike that way too ("@"
// and "`", "[" and "{"): the sets built on it hold possible matches only,
// and the callers compare or look again. Never 0, so that 0 can mark a free
// place in a table of hashes.
inline uint64_t CaselessHash(NativeView text) {
  constexpr uint64_t kFold = 0x2020202020202020ull;
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t hash = 0x243F6A8885A308D3ull ^ text.size();
  const char* bytes = reinterpret_cast<const char*>(text.data());
  size_t left = text.size() * sizeof(NativeChar);
  if (left >= 8) {
    const char* const end = bytes + left;
    for (; bytes + 8 <= end; bytes += 8) {
      uint64_t word;
      std::memcpy(&word, bytes, 8);
      hash = (hash ^ (word | kFold)) * kMultiplier;
    }
    // The last bytes, taken as the last eight (overlapping the word before).
    if (bytes != end) {
      uint64_t word;
      std::memcpy(&word, end - 8, 8);
      hash = (hash ^ (word | kFold)) * kMultiplier;
    }
  } else {
    uint64_t word = 0;
    for (size_t i = 0; i < left; ++i) word |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    hash = (hash ^ (word | kFold)) * kMultiplier;
  }
  hash ^= hash >> 29;
  return hash | 1;
}

// A set of such hashes: an open table kept at most half full, 0 marking a
// free place. It holds possible matches only (see CaselessHash).
class HashSet {
 public:
  void Add(uint64_t hash) {
    if (2 * (count_ + 1) > table_.size()) {
      std::vector<uint64_t> old(table_.empty() ? 128 : 2 * table_.size(), 0);
      old.swap(table_);
      count_ = 0;
      for (const uint64_t kept : old) {
        if (kept != 0) Place(kept);
      }
    }
    Place(hash);
  }
  bool Has(uint64_t hash) const {
    if (count_ == 0) return false;
    const size_t mask = table_.size() - 1;
    for (size_t place = hash & mask;; place = (place + 1) & mask) {
      if (table_[place] == hash) return true;
      if (table_[place] == 0) return false;
    }
  }
  void Clear() {
    if (count_ == 0) return;
    std::fill(table_.begin(), table_.end(), 0);
    count_ = 0;
  }

 private:
  void Place(uint64_t hash) {
    const size_t mask = table_.size() - 1;
    size_t place = hash & mask;
    while (table_[place] != 0 && table_[place] != hash) place = (place + 1) & mask;
    if (table_[place] == 0) ++count_;
    table_[place] = hash;
  }
  std::vector<uint64_t> table_;
  size_t count_ = 0;
};

}  // namespace varnel
