/*
 * Gathers page calls from any thread into one script and sends it from the GLib main loop about
 * one frame later. The first emit into an empty buffer schedules a one-shot timeout. The timeout
 * holds a heap-allocated shared_ptr, so the object outlives its own timer. flush takes the whole
 * buffer under the lock and evaluates it outside the lock, and can also be called directly before
 * an answer.
 */
#include "shell/window_events.hpp"

namespace lumtra::shell {

namespace {

// About one frame: the page shows no more often than this anyway.
constexpr guint kGatherMs = 16;

gboolean flush_gathered(gpointer data) {
  (*static_cast<std::shared_ptr<WindowEvents>*>(data))->flush();
  return G_SOURCE_REMOVE;
}

void release(gpointer data) { delete static_cast<std::shared_ptr<WindowEvents>*>(data); }

}  // namespace

void WindowEvents::emit(std::string_view event, const nlohmann::json& payload) {
  using nlohmann::json;
  constexpr auto kReplace = json::error_handler_t::replace;
  // Dumping with the replace handler keeps invalid UTF-8 from throwing. The try/catch keeps a
  // throwing handler from stopping the calls that follow it in the same script.
  std::string call = "try{window.__lumtra_emit&&window.__lumtra_emit(" +
                     json(std::string(event)).dump(-1, ' ', false, kReplace) + "," +
                     payload.dump(-1, ' ', false, kReplace) + ")}catch(e){console.error(e)}\n";
  std::lock_guard lock(mutex_);
  // A non-empty buffer means a timeout is already pending and will send this call too.
  bool gathering = !pending_.empty();
  pending_ += call;
  if (!gathering) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, kGatherMs, flush_gathered,
                       new std::shared_ptr<WindowEvents>(shared_from_this()), release);
  }
}

void WindowEvents::flush() {
  std::string script;
  {
    std::lock_guard lock(mutex_);
    script.swap(pending_);
  }
  if (script.empty()) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace lumtra::shell
