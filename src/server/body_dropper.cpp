/*
 * Drops a request body as it arrives, keeping none of it. A Content-Length body is counted down in
 * bulk. A chunked body goes through a state machine of size line, optional extension, data, data
 * CRLF, trailer lines and the final empty line. take() skims data runs whole and hands each
 * framing byte to step(), which advances the state or throws through broken(). framing_byte()
 * bounds each size, extension or trailer line by counting its bytes.
 */
#include "server/body_dropper.hpp"

#include <algorithm>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

#include "server/connection.hpp"

namespace lumtra::server {
namespace {

[[noreturn]] void broken() {
  throw boost::beast::system_error(boost::beast::http::error::bad_chunk);
}

int hex_digit(char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

}  // namespace

// No length means chunked, starting at the first size digit; a zero length is done before any byte
// arrives.
BodyDropper::BodyDropper(std::optional<uint64_t> length)
    : chunked_(!length),
      state_(!length        ? State::kSize
             : *length == 0 ? State::kDone
                            : State::kData),
      left_(length.value_or(0)) {}

size_t BodyDropper::take(std::string_view bytes) {
  size_t used = 0;
  while (used < bytes.size() && state_ != State::kDone) {
    if (state_ == State::kData) {
      // Skips as much data as is both still owed and available, without looking at it.
      const size_t part = static_cast<size_t>(std::min<uint64_t>(left_, bytes.size() - used));
      left_ -= part;
      used += part;
      dropped_ += part;
      // For "3\r\nabc\r\n", left_ reaches 0 after "abc", so the CRLF closing the data is expected
      // next.
      if (left_ == 0) state_ = chunked_ ? State::kDataCr : State::kDone;
      continue;
    }
    step(bytes[used++]);
    ++dropped_;
  }
  return used;
}

void BodyDropper::step(char byte) {
  switch (state_) {
    case State::kSize: {
      framing_byte();
      const int digit = hex_digit(byte);
      if (digit >= 0) {
        // Above UINT64_MAX >> 4, multiplying by 16 would exceed 64 bits, so such a size is
        // refused.
        if (left_ > (UINT64_MAX >> 4)) broken();
        left_ = left_ * 16 + static_cast<uint64_t>(digit);
        digits_ = true;
        return;
      }
      // A size line needs at least one digit, then may go on only with ';', space, tab or CR.
      if (!digits_ || (byte != ';' && byte != ' ' && byte != '\t' && byte != '\r')) broken();
      state_ = byte == '\r' ? State::kSizeLf : State::kExtension;
      return;
    }
    case State::kExtension:
      framing_byte();
      if (byte == '\r') state_ = State::kSizeLf;
      if (byte == '\n') broken();
      return;
    case State::kSizeLf:
      if (byte != '\n') broken();
      line_ = 0;
      digits_ = false;
      // A zero-size chunk is the last: trailer lines or the empty final line follow, as in
      // "0\r\n\r\n".
      state_ = left_ == 0 ? State::kLineStart : State::kData;
      return;
    case State::kDataCr:
      if (byte != '\r') broken();
      state_ = State::kDataLf;
      return;
    case State::kDataLf:
      if (byte != '\n') broken();
      state_ = State::kSize;
      return;
    case State::kLineStart:
      // A CR at the start of a line begins the empty line that ends the body.
      state_ = byte == '\r' ? State::kEndLf : State::kTrailer;
      if (byte == '\n') broken();
      framing_byte();
      return;
    case State::kTrailer:
      framing_byte();
      if (byte == '\r') state_ = State::kTrailerLf;
      if (byte == '\n') broken();
      return;
    case State::kTrailerLf:
      if (byte != '\n') broken();
      line_ = 0;
      state_ = State::kLineStart;
      return;
    case State::kEndLf:
      if (byte != '\n') broken();
      state_ = State::kDone;
      return;
    case State::kData:
    case State::kDone:
      return;
  }
}

// A framing line is bounded as if it had to fit the read buffer.
void BodyDropper::framing_byte() {
  if (++line_ > kReadLimit) broken();
}

}  // namespace lumtra::server
