// EBML, the binary layout of Matroska: elements of an ID, a size and a body,
// each nested in another. Pure: these read bytes already in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace varnel::ebml {

// The size of an element the muxer left open (a live stream's Segment or Cluster).
inline constexpr uint64_t kUnknownSize = ~uint64_t{0};

// The longest header: an ID of 4 bytes and a size of 8.
inline constexpr size_t kMostHeaderBytes = 12;

struct ElementHeader {
  uint32_t id = 0;          // with its length marker, as Matroska's tables name IDs (0x1A45DFA3)
  uint64_t size = 0;        // of the body; kUnknownSize when left open
  uint64_t headerSize = 0;  // bytes of the ID and the size together
  bool unknownSize() const { return size == kUnknownSize; }
};

// The header at the start of `bytes`; nothing when they do not hold a whole,
// valid one (an ID longer than 4 bytes, a size longer than 8).
std::optional<ElementHeader> ParseHeader(std::string_view bytes);

// A number stored as a variable-length integer (a block's track number):
// its value and length, marker bit taken off; nothing when damaged.
struct Vint {
  uint64_t value = 0;
  size_t length = 0;
};
std::optional<Vint> ParseVint(std::string_view bytes);

// An unsigned integer body (0 to 8 bytes, big-endian).
std::optional<uint64_t> ParseUnsigned(std::string_view body);

// A string body, without the zero bytes that may pad its end.
std::string_view ParseString(std::string_view body);

// The elements of one body, one after the other. Each must lie whole inside
// the body: an open size or one past the end makes the rest damaged.
class Children {
 public:
  explicit Children(std::string_view body) : rest_(body) {}
  // The next child; false at the end of the body, or when damaged().
  bool Next(uint32_t& id, std::string_view& body);
  bool damaged() const { return damaged_; }

 private:
  std::string_view rest_;
  bool damaged_ = false;
};

}  // namespace varnel::ebml
