// Reading the page's script values as JSON. Header-only: the window and the page's own process
// (the page extension) read a command's arguments the same way.
#pragma once

#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace lumtra::shell {

// One value as JSON; nothing for what JSON leaves out (undefined, a function). A text is taken as
// it is: settings values and playlists run to megabytes, and stringifying them only to read them
// back would cost the window more than all the rest.
inline std::optional<nlohmann::json> json_of(JSCValue* value) {
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    nlohmann::json read = std::string(text ? text : "");
    g_free(text);
    return read;
  }
  char* text = jsc_value_to_json(value, 0);
  if (!text) return std::nullopt;
  nlohmann::json read = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (read.is_discarded()) return std::nullopt;
  return read;
}

inline std::optional<nlohmann::json> property_of(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  auto read = json_of(value);
  g_object_unref(value);
  return read;
}

inline bool is_plain_object(JSCValue* value) {
  return jsc_value_is_object(value) && !jsc_value_is_array(value) && !jsc_value_is_function(value);
}

// A command's arguments: an object with each property JSON can hold; empty for anything else.
inline nlohmann::json arguments_of(JSCValue* given) {
  nlohmann::json args = nlohmann::json::object();
  if (!is_plain_object(given)) return args;
  char** names = jsc_value_object_enumerate_properties(given);
  for (char** name = names; name && *name; ++name) {
    if (auto field = property_of(given, *name)) args[*name] = std::move(*field);
  }
  g_strfreev(names);
  return args;
}

// A command's arguments sent as JSON text: the object it holds; empty for anything else.
inline nlohmann::json arguments_in(JSCValue* text) {
  char* chars = jsc_value_to_string(text);
  nlohmann::json args = nlohmann::json::parse(chars ? chars : "", nullptr, false);
  g_free(chars);
  return args.is_object() ? args : nlohmann::json::object();
}

}  // namespace lumtra::shell
