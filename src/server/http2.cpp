// clang-format off
#include <utility>  // first: Asio 1.74 uses std::exchange without including it
// clang-format on
#include <malloc.h>
#include <nghttp2/nghttp2.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/routes.hpp"
#include "server/session.hpp"

namespace lumtra::server {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;

// Each open stream costs about half a KiB (its state in the session and here, and its answer's
// once begun): with 8 a connection whose client reads nothing stays near 22 KiB, and a TV box
// asks for a few files. Streams a client opens past it are refused, to be asked again.
constexpr uint32_t kMaxConcurrentStreams = 8;
// Small frames gathered from the session into one socket write; a larger frame is written from
// the session's own buffer. A DATA frame's payload is written from the published text itself, so
// a connection whose client does not read holds no copy of it.
constexpr size_t kSmallFrames = 4 * 1024;
// One read of frames; a client sends little more than requests.
constexpr size_t kFramesRead = 1024;
// Response headers are not kept for reuse: the session holds no table of them.
constexpr size_t kDeflateTable = 0;

// nghttp2's memory. A session takes a 16 KiB frame buffer when it is made, though it seldom
// writes more than a few hundred bytes into it; blocks that large get pages of their own, and
// those made with the session are given back whenever no frame is pending in them, so an idle
// connection holds none of them. Large blocks taken later (a long header being decoded, a large
// SETTINGS frame half read) hold state across reads and are kept.
class SessionMemory {
 public:
  SessionMemory() = default;
  SessionMemory(const SessionMemory&) = delete;
  SessionMemory& operator=(const SessionMemory&) = delete;
  ~SessionMemory() {
    for (const Block& block : large_) ::munmap(block.start, block.size);
  }

  nghttp2_mem* table() { return &table_; }

  // The session is made: the large blocks it took so far are its frame buffers.
  void session_made() { made_ = true; }

  // Gives the pages of the session's frame buffers back; their contents are gone.
  void release() {
    for (const Block& block : large_) {
      if (block.frame_buffer) ::madvise(block.start, block.size, MADV_DONTNEED);
    }
  }

 private:
  static constexpr size_t kLarge = 8 * 1024;

  static SessionMemory& self(void* user_data) { return *static_cast<SessionMemory*>(user_data); }

  static void* allocate(size_t size, void* user_data) {
    return size < kLarge ? std::malloc(size) : self(user_data).map(size);
  }
  static void* allocate_zeroed(size_t count, size_t size, void* user_data) {
    // Mapped pages come zeroed.
    return count * size < kLarge ? std::calloc(count, size) : self(user_data).map(count * size);
  }
  static void release_block(void* block, void* user_data) {
    if (!self(user_data).unmap(block)) std::free(block);
  }
  static void* reallocate(void* block, size_t size, void* user_data) {
    SessionMemory& memory = self(user_data);
    const size_t old_size = memory.large_size(block);
    if (old_size == 0 && size < kLarge) return std::realloc(block, size);
    void* moved = allocate(size, user_data);
    if (moved == nullptr || block == nullptr) return moved;
    std::memcpy(moved, block,
                std::min(size, old_size == 0 ? ::malloc_usable_size(block) : old_size));
    release_block(block, user_data);
    return moved;
  }

  struct Block {
    void* start;
    size_t size;
    bool frame_buffer;  // taken while the session was being made
  };

  void* map(size_t size) {
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    large_.push_back({block, size, !made_});
    return block;
  }
  bool unmap(void* block) {
    const auto found = std::ranges::find(large_, block, &Block::start);
    if (found == large_.end()) return false;
    ::munmap(found->start, found->size);
    large_.erase(found);
    return true;
  }
  size_t large_size(void* block) const {
    const auto found = std::ranges::find(large_, block, &Block::start);
    return found == large_.end() ? 0 : found->size;
  }

  nghttp2_mem table_{this, allocate, release_block, allocate_zeroed, reallocate};
  std::vector<Block> large_;
  bool made_ = false;
};

// One request stream: what the route needs, then the answer being sent.
struct Stream {
  std::string method;
  std::string path;
  size_t head_size = 0;
  // The request must be whole by then, and after it the answer sent.
  Clock::time_point deadline;
  Reply reply;
  // The request is whole; its answer is on its way (`submitted`: handed to the session).
  bool answered = false;
  bool submitted = false;
  size_t sent = 0;
};

nghttp2_nv header(std::string_view name, std::string_view value) {
  return {reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NONE};
}

// An nghttp2 server session fed from and drained into memory; the coroutine does the I/O.
class Http2Session {
 public:
  // The idle time runs from the accept: a preface that takes long is no reason to stay longer.
  Http2Session(const Limits& limits, Clock::time_point accepted_at)
      : limits_(limits), idle_until_(accepted_at + limits.idle_timeout) {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close);
    nghttp2_session_callbacks_set_send_data_callback(callbacks, send_data);
    nghttp2_option* options = nullptr;
    nghttp2_option_new(&options);
    // Closed streams are not kept for priorities: a client resetting streams leaves nothing.
    nghttp2_option_set_no_closed_streams(options, 1);
    nghttp2_option_set_max_deflate_dynamic_table_size(options, kDeflateTable);
    nghttp2_session_server_new3(&session_, callbacks, this, options, memory_.table());
    memory_.session_made();
    nghttp2_option_del(options);
    nghttp2_session_callbacks_del(callbacks);
    const nghttp2_settings_entry settings{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS,
                                          kMaxConcurrentStreams};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, &settings, 1);
  }
  Http2Session(const Http2Session&) = delete;
  Http2Session& operator=(const Http2Session&) = delete;
  ~Http2Session() { nghttp2_session_del(session_); }

  // Feeds received bytes; false when the peer broke the protocol.
  bool receive(const net::const_buffer& bytes) {
    return nghttp2_session_mem_recv(session_, static_cast<const uint8_t*>(bytes.data()),
                                    bytes.size()) >= 0;
  }

  // Frames ready to go out, for one write: small ones gathered, then at most one larger one that
  // stays in the session's buffer, or one DATA payload of a text, until the next call. Empty when
  // nothing is pending.
  std::array<net::const_buffer, 2> take_output() {
    submit_waiting_answers();
    small_frames_.clear();
    payload_text_.reset();
    payload_ = {};
    for (;;) {
      const uint8_t* data = nullptr;
      const ssize_t size = nghttp2_session_mem_send(session_, &data);
      if (size <= 0) return {net::buffer(small_frames_), payload_};
      const auto frame = static_cast<size_t>(size);
      if (small_frames_.size() + frame > kSmallFrames) {
        return {net::buffer(small_frames_), net::const_buffer(data, frame)};
      }
      small_frames_.append(reinterpret_cast<const char*>(data), frame);
    }
  }

  // No frame is pending: the session's large buffers are given back until the next one.
  void rest() { memory_.release(); }

  bool open() const {
    return nghttp2_session_want_read(session_) || nghttp2_session_want_write(session_);
  }

  // True while an answer is on its way.
  bool answering() const { return answering_ > 0; }
  // When the answers last moved: bytes of a body were taken for sending, or the first answer
  // began after every earlier one was sent whole. Beginning an answer beside one the client
  // holds back, or after it reset one it never took, is no progress.
  Clock::time_point answer_moved() const { return answer_moved_; }

  // When the connection is to be closed if it has not moved on: the earliest deadline of its
  // streams, or with none open, the end of its idle time. Bytes received do not move it.
  Clock::time_point deadline() const {
    if (streams_.empty()) return idle_until_;
    Clock::time_point earliest = Clock::time_point::max();
    for (const auto& [id, stream] : streams_) earliest = std::min(earliest, stream->deadline);
    return earliest;
  }

 private:
  static Http2Session& self(void* user_data) { return *static_cast<Http2Session*>(user_data); }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      Http2Session& session = self(user_data);
      auto stream = std::make_unique<Stream>();
      stream->deadline = Clock::now() + session.limits_.head_timeout;
      session.streams_[frame->hd.stream_id] = std::move(stream);
    }
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                       size_t name_size, const uint8_t* value, size_t value_size, uint8_t,
                       void* user_data) {
    Http2Session& session = self(user_data);
    Stream* stream = session.find(frame->hd.stream_id);
    if (stream == nullptr) return 0;
    stream->head_size += name_size + value_size;
    if (stream->head_size > session.limits_.head_limit)
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const std::string_view key(reinterpret_cast<const char*>(name), name_size);
    const std::string_view text(reinterpret_cast<const char*>(value), value_size);
    if (key == ":method") stream->method = text;
    if (key == ":path") stream->path = text;
    return 0;
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    const bool request_end =
        (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    if (!request_end) return 0;
    Http2Session& session = self(user_data);
    Stream* stream = session.find(frame->hd.stream_id);
    if (stream == nullptr) return 0;
    session.answer(*stream);
    return 0;
  }

  static int on_stream_close(nghttp2_session*, int32_t stream_id, uint32_t, void* user_data) {
    Http2Session& session = self(user_data);
    const Stream* stream = session.find(stream_id);
    if (stream != nullptr && stream->answered && !sent_whole(*stream)) session.abandoned_ = true;
    if (stream != nullptr && stream->answered) --session.answering_;
    if (stream != nullptr && stream->submitted) --session.submitted_;
    session.streams_.erase(stream_id);
    if (session.streams_.empty()) session.idle_until_ = Clock::now() + session.limits_.idle_timeout;
    return 0;
  }

  // The size of the next DATA frame's payload; send_data writes it.
  static ssize_t read_body(nghttp2_session*, int32_t, uint8_t*, size_t length, uint32_t* data_flags,
                           nghttp2_data_source* source, void*) {
    const Stream& stream = *static_cast<Stream*>(source->ptr);
    const size_t size = std::min(length, stream.reply.body->size() - stream.sent);
    *data_flags |= NGHTTP2_DATA_FLAG_NO_COPY;
    if (stream.sent + size == stream.reply.body->size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(size);
  }

  // Ends the gathered frames with the DATA frame's header and points the write at its payload in
  // the text, which the write keeps alive: the stream may be closed before it completes. Pauses
  // the session, so that one write carries one payload.
  static int send_data(nghttp2_session*, nghttp2_frame*, const uint8_t* framehd, size_t length,
                       nghttp2_data_source* source, void* user_data) {
    Stream& stream = *static_cast<Stream*>(source->ptr);
    Http2Session& session = self(user_data);
    session.answer_moved_ = Clock::now();
    session.abandoned_ = false;
    session.small_frames_.append(reinterpret_cast<const char*>(framehd), 9);
    session.payload_text_ = stream.reply.body;
    session.payload_ = net::buffer(*stream.reply.body) + stream.sent;
    session.payload_ = net::buffer(session.payload_, length);
    stream.sent += length;
    return NGHTTP2_ERR_PAUSE;
  }

  // The request is whole: its answer is due, and begins with the next output.
  void answer(Stream& stream) {
    stream.deadline = Clock::now() + limits_.send_timeout;
    stream.answered = true;
    if (answering_ == 0 && !abandoned_) answer_moved_ = Clock::now();
    ++answering_;
  }

  static bool sent_whole(const Stream& stream) {
    return stream.submitted &&
           (!stream.reply.send_body || stream.sent == stream.reply.body->size());
  }

  // Hands the session the answers due, oldest stream first.
  void submit_waiting_answers() {
    for (auto it = streams_.begin(); it != streams_.end() && answering_ > submitted_; ++it) {
      Stream& stream = *it->second;
      if (!stream.answered || stream.submitted) continue;
      stream.submitted = true;
      ++submitted_;
      respond(it->first, stream);
    }
  }

  // A refusal by the session (out of memory) leaves the stream to its deadline.
  void respond(int32_t stream_id, Stream& stream) {
    stream.reply = route(stream.method, stream.path);
    const Reply& reply = stream.reply;
    const std::string status = std::to_string(reply.status);
    const std::string length = std::to_string(reply.body->size());
    std::array<nghttp2_nv, 5> headers{};
    size_t count = 0;
    headers[count++] = header(":status", status);
    if (!reply.content_type.empty()) headers[count++] = header("content-type", reply.content_type);
    if (!reply.allow.empty()) headers[count++] = header("allow", reply.allow);
    headers[count++] = header("content-length", length);
    headers[count++] = header("date", http_date());
    nghttp2_data_provider body{};
    body.source.ptr = &stream;
    body.read_callback = read_body;
    const bool with_body = reply.send_body && !reply.body->empty();
    // nghttp2 copies the header names and values before this returns.
    nghttp2_submit_response(session_, stream_id, headers.data(), count,
                            with_body ? &body : nullptr);
  }

  Stream* find(int32_t stream_id) {
    const auto found = streams_.find(stream_id);
    return found == streams_.end() ? nullptr : found->second.get();
  }

  const Limits& limits_;
  Clock::time_point idle_until_;
  SessionMemory memory_;
  nghttp2_session* session_ = nullptr;
  std::map<int32_t, std::unique_ptr<Stream>> streams_;
  size_t answering_ = 0;
  size_t submitted_ = 0;
  Clock::time_point answer_moved_;
  // An answer ended before the client took it whole, and no body byte has moved since.
  bool abandoned_ = false;
  std::string small_frames_;
  // The DATA payload of the pending write, and the text it lies in.
  Text payload_text_;
  net::const_buffer payload_;
};

// Keeps the connection's place among those waiting for their clients in step with its streams:
// with no answer on its way it waits (from when the last one ended, or from its accept); with
// answers on their way, from the grace time after they last moved.
class Place {
 public:
  explicit Place(Connection& connection) : connection_(connection) {}

  // False when the connection was closed to make room.
  bool update(const Http2Session& session) {
    Clock::time_point from = from_;
    if (session.answering()) {
      from = session.answer_moved() + connection_.limits.held_answer_timeout;
    } else if (answering_) {
      from = Clock::now();
    }
    answering_ = session.answering();
    if (from == from_) return true;
    from_ = from;
    return connection_.wait_from(from);
  }

 private:
  Connection& connection_;
  bool answering_ = false;
  Clock::time_point from_ = connection_.accepted_at;
};

}  // namespace

net::awaitable<void> serve_http2(Connection& connection) {
  beast::tcp_stream& stream = connection.stream;
  beast::flat_buffer& buffer = connection.buffer;
  Http2Session session(connection.limits, connection.accepted_at);
  Place place(connection);
  for (;;) {
    if (!session.receive(buffer.data())) co_return;
    buffer.consume(buffer.size());
    // Given back until the next read: a connection waiting for its client holds one read's room.
    buffer.shrink_to_fit();
    for (auto out = session.take_output(); net::buffer_size(out) > 0; out = session.take_output()) {
      if (!place.update(session)) co_return;
      stream.expires_after(connection.limits.send_timeout);
      co_await net::async_write(stream, out, net::use_awaitable);
    }
    if (!session.open()) co_return;
    session.rest();
    if (!place.update(session)) co_return;
    stream.expires_at(session.deadline());
    const size_t size =
        co_await stream.async_read_some(buffer.prepare(kFramesRead), net::use_awaitable);
    buffer.commit(size);
  }
}

}  // namespace lumtra::server
