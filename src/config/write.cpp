#include "config/write.hpp"

namespace lumtra::config {
namespace {

template <class T>
nlohmann::json nullable(const std::optional<T>& field) {
  if (!field) return nullptr;
  return *field;
}

template <class T, class F>
nlohmann::json array_of(const std::vector<T>& items, F write) {
  nlohmann::json out = nlohmann::json::array();
  for (const T& item : items) out.push_back(write(item));
  return out;
}

template <class T, class F>
nlohmann::json nullable_array_of(const std::optional<std::vector<T>>& items, F write) {
  if (!items) return nullptr;
  return array_of(*items, write);
}

}  // namespace

nlohmann::json write_source(const Source& s) {
  nlohmann::json out = nlohmann::json::object();
  out["sites"] = array_of(s.sites, write_vod);
  out["lives"] = array_of(s.lives, write_live);
  out["parses"] = nullable_array_of(s.parses, write_parse);
  out["flags"] = nullable(s.flags);
  out["ijk"] = nullable_array_of(s.ijk, write_ijk);
  out["rules"] = nullable_array_of(s.rules, write_rule);
  out["ads"] = nullable(s.ads);
  if (s.wallpaper) out["wallpaper"] = *s.wallpaper;
  if (s.spider) out["spider"] = *s.spider;
  out["warningText"] = nullable(s.warningText);
  return out;
}

nlohmann::json write_vod(const Vod& v) {
  nlohmann::json out = nlohmann::json::object();
  out["key"] = v.key;
  out["name"] = v.name;
  out["type"] = v.type;
  out["api"] = v.api;
  out["searchable"] = v.searchable;
  out["quickSearch"] = v.quickSearch;
  out["filterable"] = nullable(v.filterable);
  out["playerUrl"] = nullable(v.playerUrl);
  if (v.ext) out["ext"] = *v.ext;
  out["jar"] = nullable(v.jar);
  out["playerType"] = nullable(v.playerType);
  out["categories"] = nullable(v.categories);
  out["click"] = nullable(v.click);
  out["hide"] = nullable(v.hide);
  return out;
}

nlohmann::json write_live(const Live& l) {
  nlohmann::json out = nlohmann::json::object();
  out["name"] = nullable(l.name);
  out["group"] = nullable(l.group);
  out["channels"] = nullable_array_of(l.channels, write_channel);
  out["epg"] = nullable(l.epg);
  out["type"] = nullable(l.type);
  out["url"] = nullable(l.url);
  return out;
}

nlohmann::json write_channel(const Channel& c) {
  return nlohmann::json{{"name", c.name}, {"urls", c.urls}};
}

nlohmann::json write_parse(const Parse& p) {
  nlohmann::json out = nlohmann::json::object();
  out["name"] = p.name;
  out["type"] = p.type;
  out["url"] = p.url;
  if (p.ext) out["ext"] = *p.ext;
  return out;
}

nlohmann::json write_rule(const Rule& r) {
  nlohmann::json out = nlohmann::json::object();
  out["hosts"] = nullable(r.hosts);
  out["name"] = nullable(r.name);
  out["regex"] = nullable(r.regex);
  out["host"] = nullable(r.host);
  out["rule"] = nullable(r.rule);
  return out;
}

nlohmann::json write_ijk(const Ijk& i) {
  nlohmann::json out = nlohmann::json::object();
  out["group"] = i.group;
  out["options"] = array_of(i.options, write_opt);
  return out;
}

nlohmann::json write_opt(const Opt& o) {
  nlohmann::json out = nlohmann::json::object();
  out["category"] = o.category;
  out["name"] = o.name;
  out["value"] = o.value;
  return out;
}

}  // namespace lumtra::config
