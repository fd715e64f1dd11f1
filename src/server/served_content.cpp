/*
 * Holds the current playlist and configuration as shared, immutable strings behind one mutex.
 * Readers copy the current pointer, so a reply keeps its version alive after a newer one is set.
 * set_served_field lowercases the key and stores the value in the matching slot; any other key is
 * ignored.
 */
#include "server/served_content.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <utility>

namespace lumtra::server {
namespace {

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lower;
  unicode.toUTF8String(lower);
  return lower;
}

}  // namespace

Text ServedContent::playlist() const {
  std::lock_guard lock(mutex_);
  return playlist_;
}

Text ServedContent::configuration() const {
  std::lock_guard lock(mutex_);
  return configuration_;
}

void ServedContent::set_playlist(std::string text) {
  // The new string is built before the lock is taken. The old version goes into `version`, which
  // is destroyed after the lock is released, so freeing it never happens under the mutex.
  Text version = std::make_shared<const std::string>(std::move(text));
  std::lock_guard lock(mutex_);
  playlist_.swap(version);
}

void ServedContent::set_configuration(std::string text) {
  Text version = std::make_shared<const std::string>(std::move(text));
  std::lock_guard lock(mutex_);
  configuration_.swap(version);
}

ServedContent& served_content() {
  // Never destroyed: server threads still read it while the process exits.
  static ServedContent* const content = new ServedContent;
  return *content;
}

void set_served_field(std::string_view key, std::string value) {
  // Uses the ICU root locale, so keys such as "Playlist" and "PLAYLIST" both match.
  const std::string lower = unicode_lower(key);
  if (lower == "playlist") {
    served_content().set_playlist(std::move(value));
  } else if (lower == "lumtra") {
    served_content().set_configuration(std::move(value));
  }
}

}  // namespace lumtra::server
