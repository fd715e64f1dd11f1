// Reading the page's script values as JSON. Header-only: the window and the page's own process
// (the page extension) read a command's arguments the same way.
#pragma once

#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "commands/arguments.hpp"
#include "platform/expected.hpp"
#include "platform/json/json.hpp"

namespace lumtra::shell {

// An argument that could not be read (it nests too deep to hold): its key and why.
struct UnreadArgument {
  std::string key;
  std::string reason;
};
using ReadArguments = std::expected<nlohmann::json, UnreadArgument>;

// The UTF-16 code units of well-formed UTF-8: one per sequence, two for one of four bytes.
inline double utf16_units(std::string_view utf8) {
  double units = 0;
  for (char c : utf8) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The page's JSON text: a script's lone surrogates are written as escapes, read as U+FFFD.
inline std::expected<nlohmann::json, json::TreeError> read_page_json(std::string_view text) {
  return json::parse_json_tree(text, json::LoneSurrogates::replace);
}

// A script string, whole: a NUL is kept and a lone surrogate becomes U+FFFD, as the same string
// reads from the page's JSON text. The engine's UTF-8 keeps NUL but stops at a lone surrogate,
// which shows as fewer UTF-16 units than the string's length; only such a string takes the slower
// way through its JSON form, which writes a lone surrogate as an escape.
inline std::string text_of(JSCValue* string) {
  GBytes* bytes = jsc_value_to_string_as_bytes(string);
  gsize size = 0;
  const void* data = bytes ? g_bytes_get_data(bytes, &size) : nullptr;
  std::string text = data ? std::string(static_cast<const char*>(data), size) : std::string();
  if (bytes) g_bytes_unref(bytes);
  JSCValue* length = jsc_value_object_get_property(string, "length");
  const double units = jsc_value_to_double(length);
  g_object_unref(length);
  if (utf16_units(text) == units) return text;
  char* written = jsc_value_to_json(string, 0);
  auto read = read_page_json(written ? written : "");
  g_free(written);
  return read && read->is_string() ? read->get_ref<const std::string&>() : text;
}

// One value as JSON; nothing for what JSON leaves out (undefined, a function); the reason when it
// nests too deep to hold. A text is taken as it is: settings values and playlists run to
// megabytes, and stringifying them only to read them back would cost the window more than all
// the rest.
inline std::expected<std::optional<nlohmann::json>, std::string> json_of(JSCValue* value) {
  if (jsc_value_is_string(value)) return nlohmann::json(text_of(value));
  char* text = jsc_value_to_json(value, 0);
  if (!text) return std::nullopt;
  auto read = read_page_json(text);
  g_free(text);
  if (read) return std::move(*read);
  if (!read.error().too_deep) return std::nullopt;
  return std::unexpected(commands::unreadable_reason(read.error().error));
}

inline std::expected<std::optional<nlohmann::json>, std::string> property_of(JSCValue* object,
                                                                             const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  auto read = json_of(value);
  g_object_unref(value);
  return read;
}

inline bool is_plain_object(JSCValue* value) {
  return jsc_value_is_object(value) && !jsc_value_is_array(value) && !jsc_value_is_function(value);
}

// A command's arguments: an object with each property JSON can hold; empty for anything else.
inline ReadArguments arguments_of(JSCValue* given) {
  nlohmann::json args = nlohmann::json::object();
  if (!is_plain_object(given)) return args;
  char** names = jsc_value_object_enumerate_properties(given);
  for (char** name = names; name && *name; ++name) {
    auto field = property_of(given, *name);
    if (!field) {
      UnreadArgument unread{*name, std::move(field.error())};
      g_strfreev(names);
      return std::unexpected(std::move(unread));
    }
    if (*field) args[*name] = std::move(**field);
  }
  g_strfreev(names);
  return args;
}

// A command's arguments sent as JSON text: the object it holds; empty for anything else.
inline ReadArguments arguments_in(JSCValue* text) {
  auto read = read_page_json(text_of(text));
  if (read) return read->is_object() ? std::move(*read) : nlohmann::json::object();
  if (!read.error().too_deep || read.error().member.empty()) return nlohmann::json::object();
  return std::unexpected(
      UnreadArgument{read.error().member, commands::unreadable_reason(read.error().error)});
}

}  // namespace lumtra::shell
