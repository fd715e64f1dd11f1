#include "commands/answer.hpp"

namespace lumtra::commands {

std::string reply_text(Answer answer) {
  using nlohmann::json;
  constexpr auto kReplace = json::error_handler_t::replace;
  if (!answer) return json{{"err", answer.error()}}.dump(-1, ' ', false, kReplace);
  if (auto* written = std::get_if<JsonText>(&*answer)) {
    // In place: a written value usually has room to spare for the envelope.
    std::string text = std::move(written->text);
    text.insert(0, "{\"ok\":");
    text += '}';
    return text;
  }
  return json{{"ok", std::get<json>(*answer)}}.dump(-1, ' ', false, kReplace);
}

}  // namespace lumtra::commands
