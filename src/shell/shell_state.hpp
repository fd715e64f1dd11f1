// What the window's callbacks share. Lives on the main thread for the whole process.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "shell/settings_store.hpp"
#include "shell/window_events.hpp"

namespace lumtra::shell {

inline constexpr const char* kScheme = "lumtra";
inline constexpr const char* kOrigin = "lumtra://app";
inline constexpr const char* kStartPage = "lumtra://app/index.html";

struct ShellState {
  GtkWidget* window = nullptr;  // null once it is destroyed
  bool closing = false;          // the page was asked to hand over what it holds
  WebKitWebView* view = nullptr;  // referenced until the process ends
  std::shared_ptr<WindowEvents> events;
  SettingsStores stores;
};

// Runs `task` on the main thread, after what is already queued there (keeps events in order).
void run_on_main(std::function<void()> task);

// Registers the page's script message handler "lumtra" on `manager`.
void install_bridge(WebKitUserContentManager* manager, ShellState& state);

}  // namespace lumtra::shell
