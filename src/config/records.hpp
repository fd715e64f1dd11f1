// The records a lumtra source configuration is held in. Fields are in declaration order, which is
// also the element order of a record written as an array.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/json/written.hpp"

namespace lumtra::config {

// `ext` of a site or parser, as read. An object or array is held as its written text (keys in
// byte order, as every answer writes them): nothing reads inside one, and held as a tree it took
// several times the memory of the configuration text. A text or number stays a value, which the
// checks and the rebasing read.
using Ext = std::variant<nlohmann::json, json::Written>;

// The text `ext` holds when it is a JSON text; null otherwise.
inline const std::string* ext_text(const std::optional<Ext>& ext) {
  if (!ext) return nullptr;
  const auto* value = std::get_if<nlohmann::json>(&*ext);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

struct Opt {
  int32_t category = 0;
  std::string name;
  std::string value;
};

struct Ijk {
  std::string group;
  std::vector<Opt> options;
};

struct Rule {
  std::optional<std::vector<std::string>> hosts;
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> regex;
  std::optional<std::string> host;
  std::optional<std::vector<std::string>> rule;
};

struct Parse {
  std::string name;
  int32_t type = 0;
  std::string url;
  std::optional<Ext> ext;  // any value but a bare null
};

struct Channel {
  std::string name;
  std::vector<std::string> urls;
};

struct Live {
  std::optional<std::string> name;
  std::optional<std::string> group;
  std::optional<std::vector<Channel>> channels;
  std::optional<std::string> epg;
  std::optional<int32_t> type;
  std::optional<std::string> url;
};

struct Vod {
  std::string key;
  std::string name;
  int32_t type = 0;
  std::string api;
  int32_t searchable = 0;
  int32_t quickSearch = 0;
  std::optional<int32_t> filterable;
  std::optional<std::string> playerUrl;
  std::optional<Ext> ext;  // any value but a bare null
  std::optional<std::string> jar;
  std::optional<int32_t> playerType = -1;  // absent key: -1; null: none
  std::optional<std::vector<std::string>> categories;
  std::optional<std::string> click;
  std::optional<int32_t> hide = -1;  // absent key: -1; null: none
};

struct Source {
  std::vector<Vod> sites;
  std::vector<Live> lives;
  std::optional<std::vector<Parse>> parses;
  std::optional<std::vector<std::string>> flags;
  std::optional<std::vector<Ijk>> ijk;
  std::optional<std::vector<Rule>> rules;
  std::optional<std::vector<std::string>> ads;
  std::optional<std::string> wallpaper;
  std::optional<std::string> spider;
  std::optional<std::string> warningText;
};

// Records own everything they hold, so a copy is already deep; these name the copies the check
// runner makes of a chunk before it checks it.
inline std::vector<Vod> clone_vods(const std::vector<Vod>& v) { return v; }
inline std::vector<Parse> clone_parses(const std::vector<Parse>& v) { return v; }
inline std::vector<Live> clone_lives(const std::vector<Live>& v) { return v; }

}  // namespace lumtra::config
