// The page's way into the native side: a command by name with a JSON object of named arguments.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "checks/event_sink.hpp"
#include "platform/expected.hpp"

namespace lumtra::commands {

// A JSON value already written as compact JSON text.
struct JsonText {
  std::string text;
};

// The answer of one command: its JSON value, or the rejection text. A large value (a whole
// configuration) comes already written, straight from its records, so that it is written once.
using AnswerValue = std::variant<nlohmann::json, JsonText>;
using Answer = std::expected<AnswerValue, std::string>;
using Reply = std::function<void(Answer)>;

// Runs the command as its own task and returns at once; `reply` is called exactly once, from
// whatever thread finished the command. The quick commands (`hash`, `cache`) and unknown names
// are answered on the calling thread before this returns. `window` receives the command's
// progress events.
void dispatch_command(std::string name, nlohmann::json args,
                      std::shared_ptr<checks::EventSink> window, Reply reply);

// The answer as the page receives it: {"ok":VALUE} or {"err":"TEXT"}, compact, malformed UTF-8
// replaced.
std::string reply_text(Answer answer);

}  // namespace lumtra::commands
