// Records as JSON values. nlohmann::json's default object map keeps keys in ascending byte
// order at every depth, whatever order they are inserted in, which is the order every answer
// must have.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "config/records.hpp"

namespace lumtra::config {

// The Source as compact JSON text, written straight from the records: the same text as
// write_source(source).dump(-1, ' ', false, replace), without building the JSON value first.
std::string write_source_text(const Source& source);

// Absent optional fields are written as null, except `wallpaper` and `spider` of a Source and
// `ext` of a Vod or Parse, which are left out.
nlohmann::json write_source(const Source& source);
nlohmann::json write_vod(const Vod& vod);
nlohmann::json write_live(const Live& live);
nlohmann::json write_channel(const Channel& channel);
nlohmann::json write_parse(const Parse& parse);
nlohmann::json write_rule(const Rule& rule);
nlohmann::json write_ijk(const Ijk& ijk);
nlohmann::json write_opt(const Opt& opt);

}  // namespace lumtra::config
