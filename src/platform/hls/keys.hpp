// The keys and the initialization section a media segment plays under, and the tags that restore
// them for a kept segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/hls/hls.hpp"

namespace lumtra::hls::detail {

// Tags that set what the segments after them play under.
bool sets_in_force(const Tag& tag);

// An EXT-X-KEY tag of the playlist, its attributes read once.
struct Key {
  Tag tag;
  std::size_t order = 0;  // among the playlist's keys: restored keys are written in this order
  std::string format;     // KEYFORMAT, "identity" when absent
  bool none = false;      // METHOD=NONE ends every key
  bool takes_sequence = false;  // no IV and the identity format: the sequence number is its IV
};

Key read_key(const Tag& tag, std::size_t order);

// A key in force, with the media sequence number it is written with as its IV, if any.
struct KeyInForce {
  const Key* key;
  std::optional<uint64_t> iv;
  bool operator==(const KeyInForce& other) const {
    return iv == other.iv && (key == other.key || key->tag == other.key->tag);
  }
};

// One key per key format, ordered by format; a METHOD=NONE key stands alone.
using Keys = std::vector<KeyInForce>;

// What a media segment plays under besides its own tags: the keys, the initialization section and
// the bit rate set by tags before it.
struct InForce {
  Keys keys;
  std::optional<Tag> map;
  Keys map_keys;  // the keys in force where the map was declared: they decrypt it
  std::optional<Tag> bitrate;
  bool operator==(const InForce&) const = default;
};

// Applies a segment's tags; `keys` are the segment's EXT-X-KEY tags as read.
void apply_tags(InForce& state, const std::vector<Tag>& tags, const Key* keys);

// A key without an IV decrypts a segment with its media sequence number, which the segments
// removed before it lower: such a key is written with the number the segment had.
Keys with_sequence_iv(Keys keys, uint64_t sequence);

// After a segment that set no key and no map, the keys written differ from those wanted at most in
// the sequence number that the identity key takes as its IV: that key is written again with it.
void write_sequence_key(Keys& written, uint64_t sequence, std::vector<Tag>& out);

// The tags that take a written playlist from `written` to `wanted`; a map is declared under the
// keys it was declared under.
std::vector<Tag> restoring_tags(const InForce& written, const InForce& wanted);

}  // namespace lumtra::hls::detail
