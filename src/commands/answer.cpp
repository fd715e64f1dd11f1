#include "commands/answer.hpp"

namespace lumtra::commands {

Answer written(Answer answer) {
  if (!answer) return answer;
  if (auto* value = std::get_if<nlohmann::json>(&*answer)) {
    return json::Written{value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
  return answer;
}

std::string reply_text(Answer answer) {
  using nlohmann::json;
  constexpr auto kReplace = json::error_handler_t::replace;
  if (!answer) return json{{"err", answer.error()}}.dump(-1, ' ', false, kReplace);
  if (auto* written = std::get_if<lumtra::json::Written>(&*answer)) {
    // In place: a written value usually has room to spare for the envelope.
    std::string text = std::move(written->text);
    text.insert(0, "{\"ok\":");
    text += '}';
    return text;
  }
  // Not json{{"ok", value}}: that would copy the whole value first.
  return "{\"ok\":" + std::get<json>(*answer).dump(-1, ' ', false, kReplace) + "}";
}

}  // namespace lumtra::commands
