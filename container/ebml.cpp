/*
 * Reads EBML from bytes already in memory. The leading zeros of a first byte give the length of
 * each variable-length integer. ParseHeader builds an ID with its marker bits and a size with the
 * marker removed. Children walks a body one element at a time and stays damaged from the first bad
 * header on.
 */
#include "container/ebml.h"

namespace varnel::ebml {

namespace {

// The length of a variable-length integer told by its first byte's leading
// zeros: 1 for 1xxxxxxx up to 8 for 00000001; 0 for a zero byte.
size_t VintLength(unsigned char first) {
  for (size_t length = 1; length <= 8; ++length) {
    if (first & (0x80u >> (length - 1))) return length;
  }
  return 0;
}

}  // namespace

// Example: 0x42 0x85 starts with the bits 01, so its length is 2. Masking the marker off 0x42
// leaves 0x02, and appending 0x85 gives 0x285, which is 645. A zero first byte, or fewer bytes
// than the length needs, gives nothing.
std::optional<Vint> ParseVint(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const size_t length = VintLength(static_cast<unsigned char>(bytes[0]));
  if (length == 0 || length > bytes.size()) return std::nullopt;
  uint64_t value = static_cast<unsigned char>(bytes[0]) & (0xFFu >> length);
  for (size_t i = 1; i < length; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return Vint{value, length};
}

std::optional<ElementHeader> ParseHeader(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const size_t idLength = VintLength(static_cast<unsigned char>(bytes[0]));
  if (idLength == 0 || idLength > 4 || idLength >= bytes.size()) return std::nullopt;
  ElementHeader header;
  for (size_t i = 0; i < idLength; ++i) header.id = (header.id << 8) | static_cast<unsigned char>(bytes[i]);
  const std::optional<Vint> size = ParseVint(bytes.substr(idLength));
  if (!size) return std::nullopt;
  // A size whose bits are all ones is the open size, whatever its length.
  const uint64_t allOnes = (size->length == 8) ? (uint64_t{1} << 56) - 1 : (uint64_t{1} << (7 * size->length)) - 1;
  header.size = size->value == allOnes ? kUnknownSize : size->value;
  header.headerSize = idLength + size->length;
  return header;
}

std::optional<uint64_t> ParseUnsigned(std::string_view body) {
  if (body.size() > 8) return std::nullopt;
  uint64_t value = 0;
  for (char c : body) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

std::string_view ParseString(std::string_view body) {
  const size_t end = body.find_last_not_of('\0');
  return end == std::string_view::npos ? std::string_view() : body.substr(0, end + 1);
}

bool Children::Next(uint32_t& id, std::string_view& body) {
  if (damaged_ || rest_.empty()) return false;
  const std::optional<ElementHeader> header = ParseHeader(rest_.substr(0, kMostHeaderBytes));
  // headerSize is never more than rest_.size(), because the header was parsed from at most that
  // many bytes, so the subtraction cannot wrap. Once damaged_ is set, every later call returns
  // false.
  if (!header || header->unknownSize() || header->size > rest_.size() - header->headerSize) {
    damaged_ = true;
    return false;
  }
  id = header->id;
  body = rest_.substr(header->headerSize, header->size);
  rest_.remove_prefix(header->headerSize + header->size);
  return true;
}

}  // namespace varnel::ebml
