// Follows a request body through its framing as it arrives and drops it, holding none of it:
// a chunk extension or trailer line is counted, not kept, so a client that sends a long one and
// then nothing more costs the server no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumtra::server {

class BodyDropper {
 public:
  // `length`: the body's Content-Length; none for a chunked body.
  explicit BodyDropper(std::optional<uint64_t> length);

  // Takes bytes that follow the body taken so far and answers how many belong to the body: all
  // of them until it ends. Throws beast::system_error on broken chunk framing, or a framing line
  // longer than kReadLimit.
  size_t take(std::string_view bytes);
  bool done() const { return state_ == State::kDone; }
  // Bytes of the body taken, framing included.
  uint64_t dropped() const { return dropped_; }

 private:
  enum class State {
    kSize,       // chunk-size digits
    kExtension,  // anything after them up to the line's CR
    kSizeLf,     // the LF ending the chunk-size line
    kData,       // chunk data, `left_` bytes still to come
    kDataCr,     // the CRLF after chunk data
    kDataLf,
    kLineStart,  // the start of a trailer line, or of the empty line ending the body
    kTrailer,    // a trailer line up to its CR
    kTrailerLf,
    kEndLf,  // the LF of the empty line ending the body
    kDone,
  };

  void step(char byte);
  void framing_byte();

  bool chunked_;
  State state_;
  uint64_t left_ = 0;
  bool digits_ = false;
  size_t line_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace lumtra::server
