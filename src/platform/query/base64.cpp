/*
 * Decodes URL-safe Base64 through a 256-entry table that maps each alphabet byte to its 6-bit
 * value and every other byte to -1, collecting bits and emitting a byte whenever eight are
 * available.
 */
#include "platform/query/base64.hpp"

#include <array>
#include <cstdint>

namespace lumtra::query {
namespace {

constexpr std::array<int8_t, 256> make_table() {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}

constexpr std::array<int8_t, 256> kValues = make_table();

}  // namespace

std::expected<std::string, std::string> decode_base64_url(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected("invalid Base64 length");
  // At most two "=" are stripped; a third stays in the data and fails as an invalid character.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string_view data = text.substr(0, text.size() - padding);
  std::string out;
  out.reserve(data.size() / 4 * 3 + 2);
  uint32_t bits = 0;
  int count = 0;
  // For "TQ==": T is 19 and Q is 16, so bits is 1232 with count 12; one byte (1232 >> 4) & 0xFF =
  // 77 is emitted, and the 4 leftover bits, 1232 & 15, are zero. High bits shifted out of the
  // 32-bit word are never needed again.
  for (char c : data) {
    int8_t value = kValues[static_cast<unsigned char>(c)];
    if (value < 0) return std::unexpected("invalid Base64 character");
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // A padded last group leaves 4 or 2 bits over, which canonical text sets to zero.
  if ((bits & ((1u << count) - 1)) != 0) return std::unexpected("invalid Base64 trailing bits");
  return out;
}

}  // namespace lumtra::query
