// What the window's callbacks share. Lives on the main thread for the whole process.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "checks/event_sink.hpp"
#include "shell/settings_store.hpp"

namespace lumtra::shell {

inline constexpr const char* kScheme = "lumtra";
inline constexpr const char* kOrigin = "lumtra://app";
inline constexpr const char* kStartPage = "lumtra://app/index.html";

struct ShellState {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // referenced until the process ends
  std::shared_ptr<checks::EventSink> events;
  SettingsStores stores;
};

// Runs `task` on the main thread, after what is already queued there (keeps events in order).
void run_on_main(std::function<void()> task);

// Registers the page's script message handler "lumtra" on `manager`.
void install_bridge(WebKitUserContentManager* manager, ShellState& state);

// Progress events to the page of `view`, from any thread.
std::shared_ptr<checks::EventSink> make_window_events(WebKitWebView* view);

}  // namespace lumtra::shell
