// Progress events from the commands' threads to the page.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <string>

#include "checks/event_sink.hpp"

namespace lumtra::shell {

// Events reach the page in order, each through its own call of the page's handler. The calls of
// one frame's time go along in one script: a check of thousands of addresses would otherwise
// cost the page a task and a render per event, and its answer would wait behind them.
class WindowEvents : public checks::EventSink, public std::enable_shared_from_this<WindowEvents> {
 public:
  explicit WindowEvents(WebKitWebView* view) : view_(view) {}

  // From any thread.
  void emit(std::string_view event, const nlohmann::json& payload) override;

  // On the main thread: sends what is gathered now, so that a command's answer given next
  // reaches the page after the events the command sent before it.
  void flush();

 private:
  WebKitWebView* view_;
  std::mutex mutex_;
  std::string pending_;  // calls not yet sent to the page
};

}  // namespace lumtra::shell
