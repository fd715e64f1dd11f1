#include "platform/hls/hls.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace lumtra::hls {
namespace {

constexpr std::string_view kHeader = "#EXTM3U";

constexpr std::array<std::string_view, 5> kMasterTags = {"EXT-X-STREAM-INF",
                                                         "EXT-X-I-FRAME-STREAM-INF", "EXT-X-MEDIA",
                                                         "EXT-X-SESSION-KEY", "EXT-X-SESSION-DATA"};

constexpr std::array<std::string_view, 13> kMediaTags = {"EXT-X-TARGETDURATION",
                                                         "EXT-X-MEDIA-SEQUENCE",
                                                         "EXT-X-DISCONTINUITY-SEQUENCE",
                                                         "EXT-X-ENDLIST",
                                                         "EXT-X-PLAYLIST-TYPE",
                                                         "EXT-X-I-FRAMES-ONLY",
                                                         "EXTINF",
                                                         "EXT-X-BYTERANGE",
                                                         "EXT-X-DISCONTINUITY",
                                                         "EXT-X-KEY",
                                                         "EXT-X-MAP",
                                                         "EXT-X-PROGRAM-DATE-TIME",
                                                         "EXT-X-DATERANGE"};

// Tags that describe a media playlist as a whole rather than the segment that follows them.
constexpr std::array<std::string_view, 8> kMediaPlaylistTags = {"EXT-X-VERSION",
                                                                "EXT-X-TARGETDURATION",
                                                                "EXT-X-MEDIA-SEQUENCE",
                                                                "EXT-X-DISCONTINUITY-SEQUENCE",
                                                                "EXT-X-PLAYLIST-TYPE",
                                                                "EXT-X-I-FRAMES-ONLY",
                                                                "EXT-X-INDEPENDENT-SEGMENTS",
                                                                "EXT-X-START"};

// Segment tags whose value is an attribute list, checked so a malformed one is refused.
constexpr std::array<std::string_view, 3> kSegmentAttributeTags = {"EXT-X-KEY", "EXT-X-MAP",
                                                                   "EXT-X-DATERANGE"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

enum class Kind { Neither, Master, Media };

template <std::size_t N>
bool begins_with_one_of(std::string_view line, const std::array<std::string_view, N>& names) {
  if (!line.starts_with('#')) return false;
  line.remove_prefix(1);
  return std::any_of(names.begin(), names.end(),
                     [line](std::string_view name) { return line.starts_with(name); });
}

// The kind of playlist a line marks when it begins with a tag only that kind carries. Media tags
// are looked at first: EXT-X-MEDIA-SEQUENCE begins with the master tag EXT-X-MEDIA.
Kind line_kind(std::string_view line) {
  if (begins_with_one_of(line, kMediaTags)) return Kind::Media;
  if (begins_with_one_of(line, kMasterTags)) return Kind::Master;
  return Kind::Neither;
}

Kind tag_kind(const Tag& tag) { return line_kind("#" + tag.name); }

ReadError failure(std::string kind) {
  return ReadError{ReadError::Outcome::Failure, std::move(kind), std::nullopt};
}

ReadError incomplete() { return ReadError{ReadError::Outcome::Incomplete, "", std::nullopt}; }

std::string_view trim_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

// The lines after the "#EXTM3U" line, blank lines left out.
std::vector<std::string_view> body_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = text.find('\n');
  while (start != std::string_view::npos) {
    ++start;
    std::size_t end = text.find('\n', start);
    std::string_view line = trim_end(text.substr(start, end - start));
    if (!line.empty()) lines.push_back(line);
    start = end;
  }
  return lines;
}

bool is_tag(std::string_view line) { return line.starts_with("#EXT"); }

Tag read_tag(std::string_view line) {
  line.remove_prefix(1);
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return Tag{std::string(line), std::nullopt};
  return Tag{std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))};
}

std::string_view tag_name(std::string_view line) {
  line.remove_prefix(1);
  return line.substr(0, line.find(':'));
}

std::expected<AttributeList, ReadError> read_attributes(std::string_view text) {
  AttributeList attributes;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eq = text.find('=', pos);
    if (eq == std::string_view::npos) return std::unexpected(failure("Attribute"));
    std::string_view name = text.substr(pos, eq - pos);
    if (name.empty() || name.find_first_of(",\"") != std::string_view::npos) {
      return std::unexpected(failure("Attribute"));
    }
    pos = eq + 1;
    std::size_t end;
    if (pos < text.size() && text[pos] == '"') {
      std::size_t close = text.find('"', pos + 1);
      if (close == std::string_view::npos) return std::unexpected(failure("Attribute"));
      end = close + 1;
    } else {
      end = std::min(text.find(',', pos), text.size());
    }
    attributes.push_back({std::string(name), std::string(text.substr(pos, end - pos))});
    pos = end;
    if (pos < text.size()) {
      if (text[pos] != ',') return std::unexpected(failure("Attribute"));
      ++pos;
    }
  }
  return attributes;
}

std::expected<AttributeList, ReadError> read_tag_attributes(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return AttributeList{};
  return read_attributes(line.substr(colon + 1));
}

bool is_master(const std::vector<std::string_view>& lines) {
  for (std::string_view line : lines) {
    Kind kind = line_kind(line);
    if (kind != Kind::Neither) return kind == Kind::Master;
  }
  return false;
}

std::expected<MasterPlaylist, ReadError> read_master(const std::vector<std::string_view>& lines) {
  MasterPlaylist playlist;
  std::optional<AttributeList> pending_stream;
  for (std::string_view line : lines) {
    if (!is_tag(line)) {
      if (line.starts_with('#')) continue;  // a comment
      if (!pending_stream) return std::unexpected(failure("Uri"));
      playlist.variants.push_back({false, std::move(*pending_stream), std::string(line)});
      pending_stream.reset();
      continue;
    }
    std::string_view name = tag_name(line);
    if (name == "EXT-X-MEDIA" || name == "EXT-X-STREAM-INF" || name == "EXT-X-I-FRAME-STREAM-INF" ||
        name == "EXT-X-SESSION-DATA" || name == "EXT-X-SESSION-KEY") {
      auto attributes = read_tag_attributes(line);
      if (!attributes) return std::unexpected(attributes.error());
      if (name == "EXT-X-MEDIA") {
        playlist.renditions.push_back({std::move(*attributes)});
      } else if (name == "EXT-X-STREAM-INF") {
        if (pending_stream) return std::unexpected(failure("Uri"));
        pending_stream = std::move(*attributes);
      } else if (name == "EXT-X-I-FRAME-STREAM-INF") {
        if (!find_attribute(*attributes, "URI")) return std::unexpected(failure("Uri"));
        playlist.variants.push_back({true, std::move(*attributes), ""});
      } else if (name == "EXT-X-SESSION-DATA") {
        playlist.session_data.push_back(std::move(*attributes));
      } else {
        playlist.session_keys.push_back(std::move(*attributes));
      }
    } else if (name != "EXTM3U") {
      playlist.tags.push_back(read_tag(line));
    }
  }
  if (pending_stream) return std::unexpected(incomplete());
  return playlist;
}

std::expected<MediaPlaylist, ReadError> read_media(const std::vector<std::string_view>& lines) {
  MediaPlaylist playlist;
  std::vector<Tag> pending;
  for (std::string_view line : lines) {
    if (!is_tag(line)) {
      if (line.starts_with('#')) continue;  // a comment
      playlist.segments.push_back({std::move(pending), std::string(line)});
      pending.clear();
      continue;
    }
    std::string_view name = tag_name(line);
    if (name == "EXTM3U") continue;
    if (name == "EXT-X-ENDLIST") {
      playlist.end_list = true;
    } else if (contains(kMediaPlaylistTags, name)) {
      playlist.tags.push_back(read_tag(line));
    } else if (!contains(kMediaTags, name) && playlist.segments.empty() && pending.empty()) {
      playlist.tags.push_back(read_tag(line));  // an unknown tag in the playlist's head
    } else {
      if (contains(kSegmentAttributeTags, name)) {
        auto attributes = read_tag_attributes(line);
        if (!attributes) return std::unexpected(attributes.error());
      }
      pending.push_back(read_tag(line));
    }
  }
  bool waiting_for_uri =
      std::any_of(pending.begin(), pending.end(), [](const Tag& t) { return t.name == "EXTINF"; });
  if (waiting_for_uri) return std::unexpected(incomplete());
  playlist.trailing_tags = std::move(pending);
  return playlist;
}

void write_tag(std::string& out, const Tag& tag) {
  out += '#';
  out += tag.name;
  if (tag.value) {
    out += ':';
    out += *tag.value;
  }
  out += '\n';
}

void write_attribute_tag(std::string& out, std::string_view name, const AttributeList& attributes) {
  out += '#';
  out += name;
  out += ':';
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (i > 0) out += ',';
    out += attributes[i].name;
    out += '=';
    out += attributes[i].value;
  }
  out += '\n';
}

// The kind marked by the first of a media playlist's tags that marks one, in written order.
Kind first_marked_kind(const MediaPlaylist& playlist) {
  auto first_in = [](const std::vector<Tag>& tags) {
    for (const Tag& tag : tags) {
      if (Kind kind = tag_kind(tag); kind != Kind::Neither) return kind;
    }
    return Kind::Neither;
  };
  if (Kind kind = first_in(playlist.tags); kind != Kind::Neither) return kind;
  for (const Segment& segment : playlist.segments) {
    if (Kind kind = first_in(segment.tags); kind != Kind::Neither) return kind;
  }
  return first_in(playlist.trailing_tags);
}

std::optional<std::string> tag_attribute(const Tag& tag, std::string_view name) {
  auto attributes = read_attributes(tag.value.value_or(""));
  if (!attributes) return std::nullopt;
  return find_attribute(*attributes, name);
}

bool has_tag(const Segment& segment, std::string_view name) {
  return std::any_of(segment.tags.begin(), segment.tags.end(),
                     [name](const Tag& tag) { return tag.name == name; });
}

// The last tag `name` among a segment's tags.
const Tag* last_tag(const Segment& segment, std::string_view name) {
  for (auto tag = segment.tags.rbegin(); tag != segment.tags.rend(); ++tag) {
    if (tag->name == name) return &*tag;
  }
  return nullptr;
}

// Reads the digits at `pos` into `number`; false when there are none or they overflow.
bool read_number(std::string_view text, std::size_t& pos, uint64_t& number) {
  const char* begin = text.data() + pos;
  auto [end, error] = std::from_chars(begin, text.data() + text.size(), number);
  if (error != std::errc() || end == begin) return false;
  pos += end - begin;
  return true;
}

std::optional<uint64_t> media_sequence(const std::vector<Tag>& tags) {
  for (const Tag& tag : tags) {
    if (tag.name != "EXT-X-MEDIA-SEQUENCE" || !tag.value) continue;
    std::size_t pos = 0;
    uint64_t number = 0;
    if (read_number(*tag.value, pos, number) && pos == tag.value->size()) return number;
  }
  return std::nullopt;
}

// ---- Keys and initialization sections ----

// An EXT-X-KEY tag of the playlist, its attributes read once.
struct Key {
  Tag tag;
  std::size_t order = 0;  // among the playlist's keys: restored keys are written in this order
  std::string format;     // KEYFORMAT, "identity" when absent
  bool none = false;      // METHOD=NONE ends every key
  bool takes_sequence = false;  // no IV and the identity format: the sequence number is its IV
};

Key read_key(const Tag& tag, std::size_t order) {
  auto attributes = read_attributes(tag.value.value_or("")).value_or(AttributeList{});
  auto method = find_attribute(attributes, "METHOD");
  Key key{tag, order, find_attribute(attributes, "KEYFORMAT").value_or("identity")};
  key.none = method == "NONE";
  key.takes_sequence =
      method && !key.none && key.format == "identity" && !find_attribute(attributes, "IV");
  return key;
}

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

Keys::const_iterator format_position(const Keys& keys, const std::string& format) {
  return std::lower_bound(
      keys.begin(), keys.end(), format,
      [](const KeyInForce& in_force, const std::string& f) { return in_force.key->format < f; });
}

// A key replaces the one of its key format; METHOD=NONE ends every key.
void apply_key(Keys& keys, const Key& key) {
  if (key.none) {
    keys = {{&key, std::nullopt}};
    return;
  }
  if (keys.size() == 1 && keys[0].key->none) keys.clear();
  auto at = keys.begin() + (format_position(keys, key.format) - keys.begin());
  if (at != keys.end() && at->key->format == key.format) {
    *at = {&key, std::nullopt};
  } else {
    keys.insert(at, {&key, std::nullopt});
  }
}

// What a media segment plays under besides its own tags: the keys and the initialization section
// set by tags before it.
struct InForce {
  Keys keys;
  std::optional<Tag> map;
  Keys map_keys;  // the keys in force where the map was declared: they decrypt it
  bool operator==(const InForce&) const = default;
};

// Applies a segment's tags; `keys` are the segment's EXT-X-KEY tags as read.
void apply_tags(InForce& state, const std::vector<Tag>& tags, const Key* keys) {
  for (const Tag& tag : tags) {
    if (tag.name == "EXT-X-KEY") {
      apply_key(state.keys, *keys++);
    } else if (tag.name == "EXT-X-MAP") {
      state.map = tag;
      state.map_keys = state.keys;
    }
  }
}

// A key without an IV decrypts a segment with its media sequence number, which the segments
// removed before it lower: such a key is written with the number the segment had.
Keys with_sequence_iv(Keys keys, uint64_t sequence) {
  for (KeyInForce& in_force : keys) {
    if (in_force.key->takes_sequence) in_force.iv = sequence;
  }
  return keys;
}

Tag key_tag(const KeyInForce& in_force) {
  Tag tag = in_force.key->tag;
  if (!in_force.iv) return tag;
  std::string value = tag.value.value_or("");
  if (!value.empty() && value.back() != ',') value += ',';  // a list may end with a comma
  char iv[40];
  std::snprintf(iv, sizeof iv, "IV=0x%032llX", static_cast<unsigned long long>(*in_force.iv));
  tag.value = value + iv;
  return tag;
}

// The keys of `to` that differ from the key of their format in `from`, walking both in format
// order; none when a key format of `from` has no key in `to`, since only METHOD=NONE ends it.
std::optional<Keys> changed_keys(const Keys& from, const Keys& to) {
  Keys changed;
  auto old = from.begin();
  for (const KeyInForce& in_force : to) {
    const std::string& format = in_force.key->format;
    for (; old != from.end() && (old->key->none || old->key->format < format); ++old) {
      if (!old->key->none) return std::nullopt;
    }
    const bool same = old != from.end() && (old->key == in_force.key || old->key->format == format);
    if (!same || !(*old == in_force)) changed.push_back(in_force);
    if (same) ++old;
  }
  for (; old != from.end(); ++old) {
    if (!old->key->none) return std::nullopt;
  }
  return changed;
}

// Tags that take the keys in force from `from` to `to`: the keys of `to` that differ, all of them
// after a METHOD=NONE when a key format must end.
void write_keys(const Keys& from, const Keys& to, std::vector<Tag>& out) {
  if (from == to) return;
  std::optional<Keys> changed;
  if (to.size() == 1 && to[0].key->none) {
    changed = to;
  } else {
    changed = changed_keys(from, to);
    if (!changed) {
      out.push_back(Tag{"EXT-X-KEY", "METHOD=NONE"});
      changed = to;
    }
  }
  std::sort(changed->begin(), changed->end(),
            [](const KeyInForce& a, const KeyInForce& b) { return a.key->order < b.key->order; });
  for (const KeyInForce& in_force : *changed) out.push_back(key_tag(in_force));
}

// After a segment that set no key and no map, the keys written differ from those wanted at most in
// the sequence number that the identity key takes as its IV: that key is written again with it.
void write_sequence_key(Keys& written, uint64_t sequence, std::vector<Tag>& out) {
  auto identity = written.begin() + (format_position(written, "identity") - written.begin());
  if (identity == written.end() || identity->key->format != "identity" ||
      !identity->key->takes_sequence || identity->iv == sequence) {
    return;
  }
  identity->iv = sequence;
  out.push_back(key_tag(*identity));
}

// The tags that take a written playlist from `written` to `wanted`; a map is declared under the
// keys it was declared under.
std::vector<Tag> restoring_tags(const InForce& written, const InForce& wanted) {
  std::vector<Tag> tags;
  const Keys* keys = &written.keys;
  if (wanted.map != written.map || wanted.map_keys != written.map_keys) {
    write_keys(*keys, wanted.map_keys, tags);
    keys = &wanted.map_keys;
    tags.push_back(*wanted.map);
  }
  write_keys(*keys, wanted.keys, tags);
  return tags;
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

// ---- Program dates ----

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// The decimals at `pos` (after a point) as nanoseconds, digits past the ninth dropped; answers
// how many digits there were.
int read_nanos(std::string_view text, std::size_t& pos, int64_t& nanos) {
  int digits = 0;
  nanos = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
    if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
  }
  for (int scaled = std::min(digits, 9); scaled < 9; ++scaled) nanos *= 10;
  return digits;
}

// A decimal number of seconds ("10", "9.009", "-1") as nanoseconds; digits past the ninth
// decimal are dropped. Text after the number (a title, attributes) is ignored.
std::optional<int64_t> read_seconds(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  std::size_t pos = negative ? 1 : 0;
  uint64_t whole = 0;
  const bool has_whole = read_number(text, pos, whole);
  int64_t nanos = 0;
  int digits = 0;
  if (pos < text.size() && text[pos] == '.') digits = read_nanos(text, ++pos, nanos);
  if ((!has_whole && digits == 0) || whole > 9'000'000'000u) return std::nullopt;
  int64_t total = static_cast<int64_t>(whole) * kNanosPerSecond + nanos;
  return negative ? -total : total;
}

std::optional<int64_t> segment_duration(const Segment& segment) {
  const Tag* extinf = last_tag(segment, "EXTINF");
  if (!extinf || !extinf->value) return std::nullopt;
  return read_seconds(*extinf->value);
}

// A segment's date as the playlist gives it: the last EXT-X-PROGRAM-DATE-TIME at or before it
// (`anchor` is the position of its segment, `date` its text) plus the durations in between.
struct Clock {
  std::optional<std::size_t> anchor;
  std::string date;
  int64_t elapsed = 0;
  bool known = true;  // false once a duration in between could not be read
  bool operator==(const Clock& other) const {
    return anchor == other.anchor && elapsed == other.elapsed && known == other.known;
  }
};

// The clock at a segment, given the clock after the segment before it.
Clock clock_at(const Segment& segment, std::size_t position, const Clock& before) {
  const Tag* date = last_tag(segment, "EXT-X-PROGRAM-DATE-TIME");
  if (!date) return before;
  return Clock{position, date->value.value_or(""), 0, true};
}

// The clock after a segment of the given duration.
void advance(Clock& clock, std::optional<int64_t> duration) {
  if (!clock.anchor) return;
  if (!duration || __builtin_add_overflow(clock.elapsed, *duration, &clock.elapsed)) {
    clock.known = false;
  }
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int digits_value(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// `date` ("YYYY-MM-DDThh:mm:ss[.fraction][offset]") moved on by `elapsed` nanoseconds, written in
// the same form: the same separator, offset and number of decimals, more decimals only when the
// date needs them to be exact. None when `date` is not in that form.
std::optional<std::string> date_after(std::string_view date, int64_t elapsed) {
  namespace chr = std::chrono;
  if (date.size() < 19 || date[4] != '-' || date[7] != '-' || date[13] != ':' || date[16] != ':') {
    return std::nullopt;
  }
  for (std::size_t at : {0, 5, 8, 11, 14, 17}) {
    if (!all_digits(date.substr(at, at == 0 ? 4 : 2))) return std::nullopt;
  }
  const chr::year_month_day day{chr::year(digits_value(date.substr(0, 4))),
                                chr::month(digits_value(date.substr(5, 2))),
                                chr::day(digits_value(date.substr(8, 2)))};
  if (!day.ok()) return std::nullopt;
  std::size_t pos = 19;
  int decimals = 0;
  int64_t nanos = 0;
  if (pos < date.size() && date[pos] == '.') {
    decimals = read_nanos(date, ++pos, nanos);
    if (decimals == 0) return std::nullopt;
  }
  const std::string_view offset = date.substr(pos);
  const int64_t seconds_of_day = digits_value(date.substr(11, 2)) * 3600 +
                                 digits_value(date.substr(14, 2)) * 60 +
                                 digits_value(date.substr(17, 2));
  int64_t seconds = chr::sys_days(day).time_since_epoch().count() * 86400 + seconds_of_day +
                    elapsed / kNanosPerSecond;
  nanos += elapsed % kNanosPerSecond;
  if (nanos < 0) nanos += kNanosPerSecond, --seconds;
  if (nanos >= kNanosPerSecond) nanos -= kNanosPerSecond, ++seconds;
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const int64_t in_day = seconds - days * 86400;
  const chr::year_month_day moved{chr::sys_days(chr::days(days))};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u%c%02d:%02d:%02d", static_cast<int>(moved.year()),
                static_cast<unsigned>(moved.month()), static_cast<unsigned>(moved.day()), date[10],
                static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                static_cast<int>(in_day % 60));
  std::string out = text;
  char fraction[24];
  std::snprintf(fraction, sizeof fraction, "%09lld", static_cast<long long>(nanos));
  int needed = 9;
  while (needed > 0 && fraction[needed - 1] == '0') --needed;
  const int shown = std::max(decimals, needed);
  if (shown > 0) {
    out += '.';
    out.append(fraction, std::min(shown, 9));
    out.append(std::max(shown - 9, 0), '0');
  }
  out += offset;
  return out;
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

std::optional<std::string> find_attribute(const AttributeList& attributes, std::string_view name) {
  for (const Attribute& attribute : attributes) {
    if (attribute.name != name) continue;
    std::string_view value = attribute.value;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

std::string VariantStream::uri() const {
  if (!i_frame) return uri_line;
  return find_attribute(attributes, "URI").value_or("");
}

std::expected<Playlist, ReadError> read_playlist(std::string_view text) {
  if (!text.starts_with(kHeader)) {
    return std::unexpected(ReadError{ReadError::Outcome::Error, "Tag", std::nullopt});
  }
  std::vector<std::string_view> lines = body_lines(text);
  if (is_master(lines)) return read_master(lines);
  return read_media(lines);
}

// Tags of media playlists, kept because a master tag came before them, are written after the
// entries so the text still reads as a master playlist.
std::string write_playlist(const MasterPlaylist& playlist) {
  std::string out = "#EXTM3U\n";
  for (const Tag& tag : playlist.tags) {
    if (tag_kind(tag) != Kind::Media) write_tag(out, tag);
  }
  for (const auto& data : playlist.session_data)
    write_attribute_tag(out, "EXT-X-SESSION-DATA", data);
  for (const auto& key : playlist.session_keys) write_attribute_tag(out, "EXT-X-SESSION-KEY", key);
  for (const Rendition& rendition : playlist.renditions) {
    write_attribute_tag(out, "EXT-X-MEDIA", rendition.attributes);
  }
  for (const VariantStream& variant : playlist.variants) {
    if (variant.i_frame) {
      write_attribute_tag(out, "EXT-X-I-FRAME-STREAM-INF", variant.attributes);
    } else {
      write_attribute_tag(out, "EXT-X-STREAM-INF", variant.attributes);
      out += variant.uri_line;
      out += '\n';
    }
  }
  for (const Tag& tag : playlist.tags) {
    if (tag_kind(tag) == Kind::Media) write_tag(out, tag);
  }
  return out;
}

// When a master tag would be the first line to mark a kind, a media tag goes first so the text
// still reads as a media playlist: EXT-X-ENDLIST, which may stand anywhere, or else the
// playlist's EXT-X-MEDIA-SEQUENCE, written as its default 0 when it has none.
std::string write_playlist(const MediaPlaylist& playlist) {
  std::string out = "#EXTM3U\n";
  const bool master_first = first_marked_kind(playlist) == Kind::Master;
  const bool end_list_first = playlist.end_list && master_first;
  const bool sequence_first = master_first && !playlist.end_list;
  if (end_list_first) out += "#EXT-X-ENDLIST\n";
  if (sequence_first) {
    auto sequence = std::find_if(playlist.tags.begin(), playlist.tags.end(),
                                 [](const Tag& tag) { return tag.name == "EXT-X-MEDIA-SEQUENCE"; });
    write_tag(out, sequence != playlist.tags.end() ? *sequence : Tag{"EXT-X-MEDIA-SEQUENCE", "0"});
  }
  for (const Tag& tag : playlist.tags) {
    if (!sequence_first || tag.name != "EXT-X-MEDIA-SEQUENCE") write_tag(out, tag);
  }
  for (const Segment& segment : playlist.segments) {
    for (const Tag& tag : segment.tags) write_tag(out, tag);
    out += segment.uri;
    out += '\n';
  }
  for (const Tag& tag : playlist.trailing_tags) write_tag(out, tag);
  if (playlist.end_list && !end_list_first) out += "#EXT-X-ENDLIST\n";
  return out;
}

std::string write_playlist(const Playlist& playlist) {
  return std::visit([](const auto& p) { return write_playlist(p); }, playlist);
}

}  // namespace lumtra::hls
