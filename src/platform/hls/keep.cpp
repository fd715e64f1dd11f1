// What a kept segment keeps when the segments around it are removed.
#include <algorithm>

#include "platform/hls/hls.hpp"
#include "platform/hls/keys.hpp"
#include "platform/hls/text.hpp"
#include "platform/hls/time.hpp"

namespace lumtra::hls {
namespace {

using namespace detail;

std::optional<uint64_t> media_sequence(const std::vector<Tag>& tags) {
  for (const Tag& tag : tags) {
    if (tag.name != "EXT-X-MEDIA-SEQUENCE" || !tag.value) continue;
    std::size_t pos = 0;
    uint64_t number = 0;
    if (read_number(*tag.value, pos, number) && pos == tag.value->size()) return number;
  }
  return std::nullopt;
}

// ---- Byte ranges ----

// EXT-X-BYTERANGE "<length>[@<offset>]".
struct ByteRange {
  uint64_t length = 0;
  std::optional<uint64_t> offset;
};

std::optional<ByteRange> read_byte_range(const Tag& tag) {
  const std::string text = tag.value.value_or("");
  ByteRange range;
  std::size_t pos = 0;
  if (!read_number(text, pos, range.length)) return std::nullopt;
  if (pos == text.size()) return range;
  uint64_t offset = 0;
  if (text[pos++] != '@' || !read_number(text, pos, offset) || pos != text.size()) {
    return std::nullopt;
  }
  range.offset = offset;
  return range;
}

// Follows the sub-ranges of the original playlist: a range without an offset begins where the
// range of the segment before it ended.
class RangeTrack {
 public:
  // The offset the segment's range begins at when the range does not give it.
  std::optional<uint64_t> implied_offset(const Segment& segment) {
    const Tag* tag = last_tag(segment, "EXT-X-BYTERANGE");
    auto range = tag ? read_byte_range(*tag) : std::nullopt;
    std::optional<uint64_t> implied;
    if (range && !range->offset) implied = end_;
    end_.reset();
    if (range) {
      if (auto begin = range->offset ? range->offset : implied) end_ = *begin + range->length;
    }
    return implied;
  }

 private:
  std::optional<uint64_t> end_;
};

// The segment's range with its offset written out, for a segment written after another one
// than the segment whose range it continued.
void write_range_offset(Segment& segment, uint64_t offset) {
  for (auto tag = segment.tags.rbegin(); tag != segment.tags.rend(); ++tag) {
    if (tag->name == "EXT-X-BYTERANGE") {
      *tag->value += "@" + std::to_string(offset);
      return;
    }
  }
}

bool has_tag_anywhere(const MediaPlaylist& playlist, std::string_view name) {
  auto in = [name](const std::vector<Tag>& tags) {
    return std::any_of(tags.begin(), tags.end(),
                       [name](const Tag& tag) { return tag.name == name; });
  };
  return in(playlist.tags) || in(playlist.trailing_tags) ||
         std::any_of(playlist.segments.begin(), playlist.segments.end(),
                     [&in](const Segment& segment) { return in(segment.tags); });
}

// The first program date of a playlist: the position of its segment and its text.
struct FirstDate {
  std::size_t position;
  std::string date;
};

std::optional<FirstDate> first_date(const std::vector<Segment>& segments) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (const Tag* date = last_tag(segments[i], "EXT-X-PROGRAM-DATE-TIME")) {
      return FirstDate{i, date->value.value_or("")};
    }
  }
  return std::nullopt;
}

// EXT-X-DATERANGE needs a program date in the playlist. When every date stood on removed segments
// after the kept ones, the first kept segment gets the date the first of them gives it: that date
// less the durations in between. `durations` are those of the original segments.
void date_for_date_ranges(MediaPlaylist& playlist, std::size_t first_kept,
                          const std::optional<FirstDate>& first,
                          const std::vector<std::optional<int64_t>>& durations) {
  if (playlist.segments.empty() || !first || first->position <= first_kept ||
      !has_tag_anywhere(playlist, "EXT-X-DATERANGE") ||
      has_tag_anywhere(playlist, "EXT-X-PROGRAM-DATE-TIME")) {
    return;
  }
  int64_t back = 0;
  for (std::size_t i = first_kept; i < first->position; ++i) {
    if (!durations[i] || __builtin_sub_overflow(back, *durations[i], &back)) return;
  }
  if (auto date = date_after(first->date, back)) {
    std::vector<Tag>& tags = playlist.segments.front().tags;
    tags.insert(tags.begin(), Tag{"EXT-X-PROGRAM-DATE-TIME", std::move(*date)});
  }
}

// The EXT-X-PROGRAM-DATE-TIME a kept segment gets when what is written before it no longer gives
// it `date`, the date it had; `written`, the clock of the written playlist, moves past it.
std::optional<Tag> restore_date(const Segment& segment, std::size_t position, const Clock& date,
                                std::optional<int64_t> duration, Clock& written) {
  Clock as_written = clock_at(segment, position, written);
  std::optional<Tag> tag;
  if (date.anchor && date.known && !(as_written == date)) {
    if (auto text = date_after(date.date, date.elapsed)) {
      tag = Tag{"EXT-X-PROGRAM-DATE-TIME", std::move(*text)};
      as_written = date;
    }
  }
  written = std::move(as_written);
  advance(written, duration);
  return tag;
}

// ---- Version ----

// EXT-X-KEY with an IV needs version 2.
bool needs_version_2(const MediaPlaylist& playlist) {
  auto has_iv = [](const std::vector<Tag>& tags) {
    return std::any_of(tags.begin(), tags.end(), [](const Tag& tag) {
      return tag.name == "EXT-X-KEY" && tag_attribute(tag, "IV");
    });
  };
  return has_iv(playlist.trailing_tags) ||
         std::any_of(playlist.segments.begin(), playlist.segments.end(),
                     [&has_iv](const Segment& segment) { return has_iv(segment.tags); });
}

// Raises EXT-X-VERSION to 2 when the written tags need it; a playlist without one is version 1.
void raise_version(MediaPlaylist& playlist) {
  if (!needs_version_2(playlist)) return;
  for (Tag& tag : playlist.tags) {
    if (tag.name != "EXT-X-VERSION") continue;
    std::size_t pos = 0;
    uint64_t version = 0;
    const std::string value = tag.value.value_or("");
    if (read_number(value, pos, version) && pos == value.size() && version < 2) tag.value = "2";
    return;
  }
  playlist.tags.insert(playlist.tags.begin(), Tag{"EXT-X-VERSION", "2"});
}

}  // namespace

MediaPlaylist keep_segments(MediaPlaylist playlist, const std::vector<std::size_t>& kept) {
  const uint64_t first_sequence = media_sequence(playlist.tags).value_or(0);
  std::vector<Segment>& segments = playlist.segments;
  // Every key tag read once; the keys of segment i are keys[first_key[i]] onwards.
  std::vector<Key> keys;
  std::vector<std::size_t> first_key;
  for (const Segment& segment : segments) {
    first_key.push_back(keys.size());
    for (const Tag& tag : segment.tags) {
      if (tag.name == "EXT-X-KEY") keys.push_back(read_key(tag, keys.size()));
    }
  }
  const std::optional<FirstDate> first = first_date(segments);
  std::vector<std::optional<int64_t>> durations;
  for (const Segment& segment : segments) durations.push_back(segment_duration(segment));
  std::vector<Segment> out;
  out.reserve(kept.size());
  InForce original;  // after each segment of the original playlist
  InForce written;   // after the last segment written
  // How many segments set keys or maps, up to the current one and up to the one `written` follows.
  std::size_t original_changes = 0, written_changes = 0;
  Clock original_clock, written_clock;
  RangeTrack ranges;
  bool discontinuity_removed = false;
  std::size_t next = 0;
  for (std::size_t i = 0; i < segments.size() && next < kept.size(); ++i) {
    Segment& segment = segments[i];
    const Key* segment_keys = keys.data() + first_key[i];
    const Clock date = clock_at(segment, i, original_clock);
    original_clock = date;
    advance(original_clock, durations[i]);
    const std::optional<uint64_t> implied_offset = ranges.implied_offset(segment);
    const bool sets_keys = has_tag(segment, "EXT-X-KEY") || has_tag(segment, "EXT-X-MAP");
    original_changes += sets_keys;
    if (kept[next] != i) {
      apply_tags(original, segment.tags, segment_keys);
      discontinuity_removed |= has_tag(segment, "EXT-X-DISCONTINUITY");
      continue;
    }
    std::vector<Tag> tags;
    if (discontinuity_removed && !has_tag(segment, "EXT-X-DISCONTINUITY")) {
      tags.push_back(Tag{"EXT-X-DISCONTINUITY", std::nullopt});
    }
    discontinuity_removed = false;
    if (auto tag = restore_date(segment, i, date, durations[i], written_clock)) {
      tags.push_back(std::move(*tag));
    }
    // A range continues the one of the segment before it, which may not be the one written before.
    const bool follows_its_predecessor = next > 0 && kept[next - 1] + 1 == i;
    if (implied_offset && !follows_its_predecessor) write_range_offset(segment, *implied_offset);
    if (written_changes == original_changes) {
      // Nothing set since the segment written last: comparing every key in force is not needed.
      if (out.size() != i) write_sequence_key(written.keys, first_sequence + i, tags);
    } else {
      InForce before = original;
      apply_tags(original, segment.tags, segment_keys);
      InForce wanted = original;
      if (out.size() != i) wanted.keys = with_sequence_iv(original.keys, first_sequence + i);
      if (wanted.keys != original.keys) {
        // The segment's own keys and map are among the tags that set what it wants.
        std::erase_if(segment.tags, [](const Tag& tag) {
          return tag.name == "EXT-X-KEY" || tag.name == "EXT-X-MAP";
        });
        std::vector<Tag> restoring = restoring_tags(written, wanted);
        tags.insert(tags.end(), restoring.begin(), restoring.end());
      } else {
        InForce as_written_keys = written;
        apply_tags(as_written_keys, segment.tags, segment_keys);
        if (as_written_keys != original) {
          std::vector<Tag> restoring = restoring_tags(written, before);
          tags.insert(tags.end(), restoring.begin(), restoring.end());
        }
      }
      written = std::move(wanted);
      written_changes = original_changes;
    }
    if (!tags.empty()) segment.tags.insert(segment.tags.begin(), tags.begin(), tags.end());
    out.push_back(std::move(segment));
    ++next;
  }
  segments = std::move(out);
  if (!kept.empty()) date_for_date_ranges(playlist, kept.front(), first, durations);
  raise_version(playlist);
  return playlist;
}

}  // namespace lumtra::hls
