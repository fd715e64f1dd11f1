// Decimal seconds and program dates: a segment's duration, the date the playlist gives a segment,
// and that date moved on by a duration, written in the form it was read in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hls/hls.hpp"

namespace lumtra::hls::detail {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// A decimal number of seconds ("10", "9.009", "-1") as nanoseconds; digits past the ninth
// decimal are dropped. Text after the number (a title, attributes) is ignored.
std::optional<int64_t> read_seconds(std::string_view text);

std::optional<int64_t> segment_duration(const Segment& segment);

// `nanos` written as a decimal number of seconds like `like` ("-2.5"): the same sign (also for
// zero) and number of decimals, more decimals only when the number needs them to be exact.
std::string seconds_like(std::string_view like, int64_t nanos);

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
Clock clock_at(const Segment& segment, std::size_t position, const Clock& before);

// The clock after a segment of the given duration.
void advance(Clock& clock, std::optional<int64_t> duration);

// `date` ("YYYY-MM-DDThh:mm:ss[.fraction][offset]") moved on by `elapsed` nanoseconds, written in
// the same form: the same separator, offset and number of decimals, more decimals only when the
// date needs them to be exact. None when `date` is not in that form.
std::optional<std::string> date_after(std::string_view date, int64_t elapsed);

}  // namespace lumtra::hls::detail
