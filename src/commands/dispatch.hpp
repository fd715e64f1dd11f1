// The page's way into the native side: a command by name with a JSON object of named arguments.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "checks/event_sink.hpp"
#include "commands/answer.hpp"

namespace lumtra::commands {

using Reply = std::function<void(Answer)>;

// Runs the command as its own task and returns at once; `reply` is called exactly once, from
// whatever thread finished the command. The quick commands (`hash`, `cache`) and unknown names
// are answered on the calling thread before this returns. `window` receives the command's
// progress events.
void dispatch_command(std::string name, nlohmann::json args,
                      std::shared_ptr<checks::EventSink> window, Reply reply);

// Whether `name` is one of the table's commands (exact, case-sensitive).
bool is_command(std::string_view name);

}  // namespace lumtra::commands
