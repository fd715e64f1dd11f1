// A JSON value already written as compact JSON text.
#pragma once

#include <string>

namespace lumtra::json {

struct Written {
  std::string text;
  bool operator==(const Written&) const = default;
};

}  // namespace lumtra::json
