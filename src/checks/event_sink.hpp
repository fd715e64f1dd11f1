// Where progress events go: the window that issued a command. The desktop shell implements it;
// tests fake it. Implementations must accept calls from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace lumtra::checks {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace lumtra::checks
