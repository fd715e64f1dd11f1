// What a kept segment keeps when the segments around it are removed.
#include <algorithm>
#include <array>

#include "platform/hls/hls.hpp"
#include "platform/hls/keys.hpp"
#include "platform/hls/text.hpp"
#include "platform/hls/time.hpp"

namespace lumtra::hls {
namespace {

using namespace detail;

// ---- Numbering ----

// Tags that describe the playlist or its time line rather than the segment they stand before.
constexpr std::array<std::string_view, 7> kStayingTags = {
    "EXT-X-DEFINE",       "EXT-X-SERVER-CONTROL",   "EXT-X-PART-INF", "EXT-X-DATERANGE",
    "EXT-X-PRELOAD-HINT", "EXT-X-RENDITION-REPORT", "EXT-X-SKIP"};

bool stays(const Tag& tag) {
  return contains(kStayingTags, tag.name) || contains(kMediaPlaylistTags, tag.name);
}

// Moves the tags of a removed segment that stay in the playlist to the end of `carried`.
void carry_staying_tags(Segment& segment, std::vector<Tag>& carried) {
  for (Tag& tag : segment.tags) {
    if (stays(tag)) carried.push_back(std::move(tag));
  }
}

std::optional<uint64_t> whole_number(std::string_view text) {
  std::size_t pos = 0;
  uint64_t number = 0;
  if (!read_number(text, pos, number) || pos != text.size()) return std::nullopt;
  return number;
}

// The number the playlist tag `name` gives, 0 when there is none; none when it is no number.
std::optional<uint64_t> playlist_number(const std::vector<Tag>& tags, std::string_view name) {
  auto tag =
      std::find_if(tags.begin(), tags.end(), [name](const Tag& t) { return t.name == name; });
  if (tag == tags.end()) return 0;
  return whole_number(tag->value.value_or(""));
}

// Sets the playlist tag `name` to `number`; a new one follows the version, target duration and
// media sequence tags.
void set_playlist_number(std::vector<Tag>& tags, std::string_view name, uint64_t number) {
  auto tag =
      std::find_if(tags.begin(), tags.end(), [name](const Tag& t) { return t.name == name; });
  if (tag != tags.end()) {
    tag->value = std::to_string(number);
    return;
  }
  auto after = std::find_if(tags.rbegin(), tags.rend(), [](const Tag& t) {
    return t.name == "EXT-X-VERSION" || t.name == "EXT-X-TARGETDURATION" ||
           t.name == "EXT-X-MEDIA-SEQUENCE";
  });
  tags.insert(after.base(), Tag{std::string(name), std::to_string(number)});
}

// The segments an EXT-X-SKIP among `tags` leaves out of a delta update: they are numbered before
// the segments after it.
uint64_t skipped_segments(const std::vector<Tag>& tags) {
  uint64_t skipped = 0;
  for (const Tag& tag : tags) {
    if (tag.name != "EXT-X-SKIP") continue;
    skipped += whole_number(tag_attribute(tag, "SKIPPED-SEGMENTS").value_or("")).value_or(0);
  }
  return skipped;
}

// How far the numbers at the head of the playlist rise: the removed segments before the first kept
// one, and their discontinuities. A number that cannot be raised stays, and the removed segments
// then renumber what follows as a removal in the middle does.
struct HeadShift {
  uint64_t segments = 0;
  uint64_t discontinuities = 0;
};

HeadShift head_shift(const MediaPlaylist& playlist, std::size_t head) {
  HeadShift shift;
  for (std::size_t i = 0; i < head; ++i) {
    shift.discontinuities += has_tag(playlist.segments[i], "EXT-X-DISCONTINUITY");
  }
  uint64_t raised;
  auto sequence = playlist_number(playlist.tags, "EXT-X-MEDIA-SEQUENCE");
  if (sequence && !__builtin_add_overflow(*sequence, head, &raised)) shift.segments = head;
  auto discontinuity = playlist_number(playlist.tags, "EXT-X-DISCONTINUITY-SEQUENCE");
  if (!discontinuity || __builtin_add_overflow(*discontinuity, shift.discontinuities, &raised)) {
    shift.discontinuities = 0;
  }
  return shift;
}

void raise_head_numbers(std::vector<Tag>& tags, const HeadShift& shift) {
  if (shift.segments > 0) {
    set_playlist_number(tags, "EXT-X-MEDIA-SEQUENCE",
                        *playlist_number(tags, "EXT-X-MEDIA-SEQUENCE") + shift.segments);
  }
  if (shift.discontinuities > 0) {
    set_playlist_number(
        tags, "EXT-X-DISCONTINUITY-SEQUENCE",
        *playlist_number(tags, "EXT-X-DISCONTINUITY-SEQUENCE") + shift.discontinuities);
  }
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

// ---- Start point ----

// Where the instant `at` of the original time line lies in the written one: in the same segment,
// or at the start of the next kept segment when its own was removed (of the last kept segment when
// none follows). `kept` is not empty.
int64_t written_instant(int64_t at, const std::vector<std::size_t>& kept,
                        const std::vector<int64_t>& durations) {
  int64_t start = 0, written_start = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < durations.size(); ++i) {
    if (next < kept.size() && kept[next] == i) {
      if (at < start + durations[i]) return written_start + std::max<int64_t>(at - start, 0);
      written_start += durations[i];
      ++next;
    }
    start += durations[i];
  }
  if (at >= start) return written_start;  // the end, or past it
  return written_start - durations[kept.back()];
}

// The durations of all segments; none when one cannot be read or their sum overflows.
std::optional<std::vector<int64_t>> known_durations(
    const std::vector<std::optional<int64_t>>& durations) {
  std::vector<int64_t> known;
  int64_t total = 0;
  for (const auto& duration : durations) {
    if (!duration || *duration < 0 || __builtin_add_overflow(total, *duration, &total)) {
      return std::nullopt;
    }
    known.push_back(*duration);
  }
  return known;
}

// "[-]digits[.digits]", the form of a signed decimal number.
bool is_decimal(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  const std::size_t point = std::min(text.find('.'), text.size());
  auto digits = [](std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(text.substr(0, point)) && (point == text.size() || digits(text.substr(point + 1)));
}

// EXT-X-START with its TIME-OFFSET (from the start, or from the end when negative) moved to the
// same instant of the kept media.
void move_start(Tag& tag, const std::vector<std::size_t>& kept,
                const std::vector<int64_t>& durations) {
  auto attributes = read_attributes(tag.value.value_or(""));
  if (!attributes) return;
  auto offset = std::find_if(attributes->begin(), attributes->end(),
                             [](const Attribute& a) { return a.name == "TIME-OFFSET"; });
  if (offset == attributes->end()) return;
  const std::optional<int64_t> seconds = read_seconds(offset->value);
  if (!seconds || !is_decimal(offset->value)) return;
  const bool from_end = offset->value.starts_with('-');
  int64_t total = 0, written_total = 0;
  for (int64_t duration : durations) total += duration;
  for (std::size_t i : kept) written_total += durations[i];
  const int64_t at = std::clamp<int64_t>(from_end ? total + *seconds : *seconds, 0, total);
  const int64_t moved = written_instant(at, kept, durations) - (from_end ? written_total : 0);
  if (moved == *seconds) return;
  offset->value = seconds_like(offset->value, moved);
  std::string value;
  for (const Attribute& attribute : *attributes) {
    if (!value.empty()) value += ',';
    value += attribute.name + "=" + attribute.value;
  }
  tag.value = std::move(value);
}

void move_start_points(std::vector<Tag>& tags, const std::vector<std::size_t>& kept,
                       const std::vector<std::optional<int64_t>>& durations) {
  if (kept.empty() || kept.size() == durations.size()) return;
  auto known = known_durations(durations);
  if (!known) return;
  for (Tag& tag : tags) {
    if (tag.name == "EXT-X-START") move_start(tag, kept, *known);
  }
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
  const uint64_t first_sequence =
      playlist_number(playlist.tags, "EXT-X-MEDIA-SEQUENCE").value_or(0);
  std::vector<Segment>& segments = playlist.segments;
  const HeadShift shift = head_shift(playlist, kept.empty() ? segments.size() : kept.front());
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
  // How many segments set keys, maps or bit rates, up to the current one and up to the one
  // `written` follows.
  std::size_t original_changes = 0, written_changes = 0;
  Clock original_clock, written_clock;
  RangeTrack ranges;
  std::vector<Tag> carried;  // tags of removed segments that stay, for the next kept segment
  uint64_t skipped = skipped_segments(playlist.tags);
  bool discontinuity_removed = false;
  std::size_t next = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Segment& segment = segments[i];
    if (next == kept.size()) {
      carry_staying_tags(segment, carried);
      continue;
    }
    const Key* segment_keys = keys.data() + first_key[i];
    const Clock date = clock_at(segment, i, original_clock);
    original_clock = date;
    advance(original_clock, durations[i]);
    const std::optional<uint64_t> implied_offset = ranges.implied_offset(segment);
    skipped += skipped_segments(segment.tags);
    original_changes += std::any_of(segment.tags.begin(), segment.tags.end(), sets_in_force);
    if (kept[next] != i) {
      apply_tags(original, segment.tags, segment_keys);
      discontinuity_removed |= has_tag(segment, "EXT-X-DISCONTINUITY");
      carry_staying_tags(segment, carried);
      continue;
    }
    std::vector<Tag> tags = std::move(carried);
    carried.clear();
    if (out.empty() && shift.discontinuities > 0) discontinuity_removed = false;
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
    // The number the segment had, and whether the segments removed before it lower it.
    const uint64_t sequence = first_sequence + skipped + i;
    const bool renumbered = shift.segments + out.size() != i;
    if (written_changes == original_changes) {
      // Nothing set since the segment written last: comparing every key in force is not needed.
      if (renumbered) write_sequence_key(written.keys, sequence, tags);
    } else {
      InForce before = original;
      apply_tags(original, segment.tags, segment_keys);
      InForce wanted = original;
      if (renumbered) wanted.keys = with_sequence_iv(original.keys, sequence);
      if (wanted.keys != original.keys) {
        // The segment's own keys, map and bit rate are among the tags that set what it wants.
        std::erase_if(segment.tags, sets_in_force);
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
  playlist.trailing_tags.insert(playlist.trailing_tags.begin(), carried.begin(), carried.end());
  if (!kept.empty()) date_for_date_ranges(playlist, kept.front(), first, durations);
  raise_head_numbers(playlist.tags, shift);
  move_start_points(playlist.tags, kept, durations);
  raise_version(playlist);
  return playlist;
}

}  // namespace lumtra::hls
