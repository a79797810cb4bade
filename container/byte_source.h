// A film's bytes as the container readers see them: read at an offset,
// through whatever holds the film (a file of the host, a buffer in a test).
// The readers never do I/O themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace varnel {

struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The film's size in bytes.
  virtual uint64_t Size() = 0;
  // Reads `out.size()` bytes at `offset` into `out`. Returns how many were
  // read: fewer only at the end of the film or when the read failed.
  virtual size_t ReadAt(uint64_t offset, std::span<char> out) = 0;
  // The ranges the reader is about to read, sorted by offset: a host may ask
  // the disk for all of them at once. Only a hint; reads come after it.
  virtual void WillRead(std::span<const ByteRange> ranges) { (void)ranges; }
};

// `ranges` sorted by offset, the empty ones left out, and those that start
// within 4 KiB of the end of the one before joined into one: what a reader
// announces (WillRead) and then reads, a few larger reads in place of many
// small ones a page apart.
inline std::vector<ByteRange> JoinedRanges(std::vector<ByteRange> ranges) {
  constexpr uint64_t kJoinGap = 4096;
  std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
  std::vector<ByteRange> joined;
  for (const ByteRange& range : ranges) {
    if (range.length == 0) continue;
    if (!joined.empty() && range.offset <= joined.back().offset + joined.back().length + kJoinGap) {
      ByteRange& last = joined.back();
      last.length = std::max(last.length, range.offset + range.length - last.offset);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

// A film held in memory, for tests and fuzzers.
class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, std::span<char> out) override {
    if (offset >= bytes_.size()) return 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(out.size(), bytes_.size() - offset));
    std::memcpy(out.data(), bytes_.data() + offset, count);
    bytesRead_ += count;
    return count;
  }
  uint64_t bytesRead() const { return bytesRead_; }

 private:
  std::string_view bytes_;
  uint64_t bytesRead_ = 0;
};

}  // namespace varnel
