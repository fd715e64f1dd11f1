/*
 * Converts decimal seconds text to signed nanoseconds and back, and moves program dates forward.
 * Durations come from a segment's last EXTINF through read_seconds. clock_at resets a Clock at
 * each segment that carries EXT-X-PROGRAM-DATE-TIME, and advance moves it on by each duration, so
 * the caller calls clock_at and then advance for every segment in order. date_after writes the
 * anchor date plus the elapsed time in the form it was read in, using fraction_text for the
 * decimals.
 */
#include "platform/hls/time.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/hls/text.hpp"

namespace lumtra::hls::detail {
namespace {

// The decimals at `pos` (after a point) as nanoseconds, digits past the ninth dropped; answers
// how many digits there were.
int read_nanos(std::string_view text, std::size_t& pos, int64_t& nanos) {
  int digits = 0;
  nanos = 0;
  // Digits past the ninth are still consumed, so the position ends after the whole number.
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
    if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
  }
  // Pads the value to nine places: "5" is read as 1 digit and becomes 500000000.
  for (int scaled = std::min(digits, 9); scaled < 9; ++scaled) nanos *= 10;
  return digits;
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

// The decimals of `nanos` (0 to 999999999) as text, `decimals` of them or more when the number
// needs them to be exact; answers "" for none.
std::string fraction_text(int64_t nanos, int decimals) {
  char fraction[24];
  std::snprintf(fraction, sizeof fraction, "%09lld", static_cast<long long>(nanos));
  // needed counts the digits up to the last nonzero one. Example: nanos 500000000 gives ".500"
  // with decimals 3 and ".5" with decimals 0. Nanos 0 with decimals 0 gives "".
  int needed = 9;
  while (needed > 0 && fraction[needed - 1] == '0') --needed;
  const int shown = std::max(decimals, needed);
  if (shown == 0) return "";
  std::string out = ".";
  out.append(fraction, std::min(shown, 9));
  out.append(std::max(shown - 9, 0), '0');
  return out;
}

}  // namespace

std::string seconds_like(std::string_view like, int64_t nanos) {
  const bool negative = like.starts_with('-');
  // Taking the magnitude through unsigned arithmetic keeps the most negative value from
  // overflowing. The sign written comes from `like` alone.
  const uint64_t magnitude = nanos < 0 ? 0 - static_cast<uint64_t>(nanos) : nanos;
  const std::size_t point = like.find('.');
  int decimals = 0;
  // Counts the digits after the point in `like`, stopping at the first non-digit.
  if (point != std::string_view::npos) {
    while (point + 1 + decimals < like.size() && like[point + 1 + decimals] >= '0' &&
           like[point + 1 + decimals] <= '9') {
      ++decimals;
    }
  }
  return (negative ? "-" : "") + std::to_string(magnitude / kNanosPerSecond) +
         fraction_text(static_cast<int64_t>(magnitude % kNanosPerSecond), decimals);
}

std::optional<int64_t> read_seconds(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  std::size_t pos = negative ? 1 : 0;
  uint64_t whole = 0;
  const bool has_whole = read_number(text, pos, whole);
  int64_t nanos = 0;
  int digits = 0;
  if (pos < text.size() && text[pos] == '.') digits = read_nanos(text, ++pos, nanos);
  // A lone "." is refused, while ".5" is accepted. The cap keeps whole * 10^9 below the int64
  // limit. Example: "9.009" gives 9 and 9000000 nanoseconds, so 9009000000.
  if ((!has_whole && digits == 0) || whole > 9'000'000'000u) return std::nullopt;
  int64_t total = static_cast<int64_t>(whole) * kNanosPerSecond + nanos;
  return negative ? -total : total;
}

std::optional<int64_t> segment_duration(const Segment& segment) {
  const Tag* extinf = last_tag(segment, "EXTINF");
  if (!extinf || !extinf->value) return std::nullopt;
  return read_seconds(*extinf->value);
}

Clock clock_at(const Segment& segment, std::size_t position, const Clock& before) {
  const Tag* date = last_tag(segment, "EXT-X-PROGRAM-DATE-TIME");
  // A date on this segment moves the anchor here with nothing elapsed; otherwise the earlier clock
  // carries over.
  if (!date) return before;
  return Clock{position, date->value.value_or(""), 0, true};
}

void advance(Clock& clock, std::optional<int64_t> duration) {
  // With no anchor yet there is nothing to move. An unreadable duration or a sum past int64 marks
  // the clock unknown, and only a new anchor from clock_at makes it known again.
  if (!clock.anchor) return;
  if (!duration || __builtin_add_overflow(clock.elapsed, *duration, &clock.elapsed)) {
    clock.known = false;
  }
}

std::optional<std::string> date_after(std::string_view date, int64_t elapsed) {
  namespace chr = std::chrono;
  // Only the layout is checked: separators at fixed places and digits in each field. The character
  // at index 10 is copied through as the separator.
  if (date.size() < 19 || date[4] != '-' || date[7] != '-' || date[13] != ':' || date[16] != ':') {
    return std::nullopt;
  }
  for (std::size_t at : {0, 5, 8, 11, 14, 17}) {
    if (!all_digits(date.substr(at, at == 0 ? 4 : 2))) return std::nullopt;
  }
  const chr::year_month_day day{chr::year(digits_value(date.substr(0, 4))),
                                chr::month(digits_value(date.substr(5, 2))),
                                chr::day(digits_value(date.substr(8, 2)))};
  // Refuses dates that do not exist, such as February 30.
  if (!day.ok()) return std::nullopt;
  std::size_t pos = 19;
  int decimals = 0;
  int64_t nanos = 0;
  if (pos < date.size() && date[pos] == '.') {
    decimals = read_nanos(date, ++pos, nanos);
    // A point must be followed by at least one digit.
    if (decimals == 0) return std::nullopt;
  }
  const std::string_view offset = date.substr(pos);
  const int64_t seconds_of_day = digits_value(date.substr(11, 2)) * 3600 +
                                 digits_value(date.substr(14, 2)) * 60 +
                                 digits_value(date.substr(17, 2));
  // Whole seconds since the epoch. The elapsed time is split into whole seconds and a fraction,
  // and the fraction carries into the seconds below.
  int64_t seconds = chr::sys_days(day).time_since_epoch().count() * 86400 + seconds_of_day +
                    elapsed / kNanosPerSecond;
  nanos += elapsed % kNanosPerSecond;
  if (nanos < 0) nanos += kNanosPerSecond, --seconds;
  if (nanos >= kNanosPerSecond) nanos -= kNanosPerSecond, ++seconds;
  // Floor division puts times before the epoch in the right day: seconds -1 gives days -1 and
  // in_day 86399.
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const int64_t in_day = seconds - days * 86400;
  const chr::year_month_day moved{chr::sys_days(chr::days(days))};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u%c%02d:%02d:%02d", static_cast<int>(moved.year()),
                static_cast<unsigned>(moved.month()), static_cast<unsigned>(moved.day()), date[10],
                static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                static_cast<int>(in_day % 60));
  // The offset text is appended unchanged; the elapsed time is added to the written clock time
  // without reading the offset.
  return text + fraction_text(nanos, decimals) + std::string(offset);
}

}  // namespace lumtra::hls::detail
