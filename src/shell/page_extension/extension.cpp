// Loaded by WebKit into the page's own process. Gives the embedded page the synchronous function
// `__lumtra_pure(name, args)` for the commands whose answer depends on their arguments alone: the
// page awaits one `hash` per playlist line, and a round trip to the window costs more than the
// hash. It answers with the same envelope text as the window, {"ok": value} or {"err": text}.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <string_view>

#include "commands/arguments.hpp"
#include "commands/pure.hpp"
#include "shell/js_values.hpp"

namespace {

constexpr std::string_view kPagePrefix = "lumtra://app/";

// Not a pure command: the page goes the usual way, so an answer here would be a fault.
constexpr const char* kNotPure = "{\"err\":\"not answered in the page\"}";

std::string answer_text(const char* name, JSCValue* args) {
  namespace commands = lumtra::commands;
  auto read = lumtra::shell::arguments_of(args);
  if (!read) {
    if (!commands::is_pure_command(name)) return kNotPure;
    return commands::reply_text(
        std::unexpected(commands::invalid_args(name, read.error().key, read.error().reason)));
  }
  auto answer = commands::answer_pure_command(name, *read);
  if (!answer) return kNotPure;
  return commands::reply_text(std::move(*answer));
}

// The function's body, called by the script engine: nothing may unwind into it.
char* answer_in_page(const char* name, JSCValue* args, gpointer) {
  try {
    return g_strdup(answer_text(name ? name : "", args).c_str());
  } catch (const std::exception& fault) {
    return g_strdup(
        lumtra::commands::reply_text(std::unexpected(std::string(fault.what()))).c_str());
  } catch (...) {
    return g_strdup(kNotPure);
  }
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame,
                              gpointer) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!webkit_frame_is_main_frame(frame) || !uri || !std::string_view(uri).starts_with(kPagePrefix))
    return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function =
      jsc_value_new_function(context, "__lumtra_pure", G_CALLBACK(answer_in_page), nullptr, nullptr,
                             G_TYPE_STRING, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_set_property(global, "__lumtra_pure", function);
  g_object_unref(global);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
