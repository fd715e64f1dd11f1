// Rewriting relative addresses of a configuration into absolute ones, against the address the
// configuration was loaded from.
#pragma once

#include <string>
#include <string_view>

#include "config/records.hpp"

namespace lumtra::config {

// `value` resolved against `base` when it begins with "." or "/" and both parse; otherwise a
// copy of `value`.
std::string join_url(std::string_view base, std::string_view value);

// Rewrites `url` and every channel address of `live`.
void resolve_live_urls(Live& live, std::string_view base);

// Rewrites each site's `api` (and `ext` when it is a JSON string), each live source, and the first
// ";"-separated piece of `spider`. Nothing else is touched.
void resolve_source_urls(Source& source, std::string_view base);

}  // namespace lumtra::config
