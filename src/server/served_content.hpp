// The two texts the publishing server hands out, shared by the `cache` command and the server.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace lumtra::server {

// One immutable version of a published text. A reader keeps its version alive while it sends it,
// so a replacement never changes bytes already on their way to a client.
using Text = std::shared_ptr<const std::string>;

// The configuration text and the playlist text behind one lock. Each is replaced whole and read
// as a whole version; the lock is held only for the swap or the read, never across I/O.
class ServedContent {
 public:
  Text playlist() const;
  Text configuration() const;
  void set_playlist(std::string text);
  void set_configuration(std::string text);

 private:
  mutable std::mutex mutex_;
  Text playlist_ = std::make_shared<const std::string>();
  Text configuration_ = std::make_shared<const std::string>();
};

// The process's one record, created on first use from whichever side comes first.
ServedContent& served_content();

// The `cache` command's work: the Unicode lower-cased key picks the text ("playlist" or
// "lumtra") that `value` replaces; any other key changes nothing.
void set_served_field(std::string_view key, std::string value);

}  // namespace lumtra::server
