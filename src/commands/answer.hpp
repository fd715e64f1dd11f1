// A command's answer and the envelope text in which the page receives it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "platform/expected.hpp"
#include "platform/json/written.hpp"

namespace lumtra::commands {

// The answer of one command: its JSON value, or the rejection text. A large value (a whole
// configuration) comes already written, straight from its records, so that it is written once.
using AnswerValue = std::variant<nlohmann::json, json::Written>;
using Answer = std::expected<AnswerValue, std::string>;

// The answer with its value written as text: a command answering from a thread of its own writes
// it there rather than on the main thread.
Answer written(Answer answer);

// The answer as the page receives it: {"ok":VALUE} or {"err":"TEXT"}, compact, malformed UTF-8
// replaced.
std::string reply_text(Answer answer);

}  // namespace lumtra::commands
