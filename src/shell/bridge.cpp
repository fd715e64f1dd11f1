// The page's messages: {kind: "command" | "service", name, args}. Every message is answered with
// a JSON text, {"ok": value} or {"err": text}, which the page's bridge module unpacks.
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "shell/js_values.hpp"
#include "shell/services.hpp"
#include "shell/shell_state.hpp"

namespace lumtra::shell {

namespace {

using commands::Answer;
using nlohmann::json;
using Respond = std::function<void(Answer)>;

// Holds the page's reply slot until the answer is given on the main thread.
class PendingReply {
 public:
  // Takes its own reference on the reply and on the script context, so both outlive the signal
  // that delivered them; the destructor drops both.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  // A copy would drop the same two references twice.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  // Sends the answer as one JSON text in a script string; the local reference to that string is
  // dropped once it is handed over.
  void answer(const Answer& answer) {
    std::string text = commands::reply_text(answer);
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Idle callback: runs the queued task once and removes its source, after which GLib calls
// delete_queued to free the task.
gboolean run_queued(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_queued(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Only a JSON string counts; a number or null under the key reads as missing, and the error names
// the key.
std::expected<std::string, std::string> text_arg(const json& args, const char* key) {
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) {
    return std::unexpected(std::string("missing text argument ") + key);
  }
  return found->get<std::string>();
}

// --- settings store ---------------------------------------------------------------------------

std::expected<SettingsStore*, std::string> store_of(ShellState& state, const json& args) {
  // Every store service names its store by the `path` text, opened through the state's stores.
  auto path = text_arg(args, "path");
  if (!path) return std::unexpected(path.error());
  return state.stores.open(*path);
}

void store_get(ShellState& state, const json& args, Respond respond) {
  auto store = store_of(state, args);
  auto key = text_arg(args, "key");
  // Both arguments are read before either is checked, so a bad path is reported ahead of a bad
  // key.
  if (!store) return respond(std::unexpected(store.error()));
  if (!key) return respond(std::unexpected(key.error()));
  respond((*store)->get(*key));
}

void store_set(ShellState& state, const json& args, Respond respond) {
  auto store = store_of(state, args);
  auto key = text_arg(args, "key");
  if (!store) return respond(std::unexpected(store.error()));
  if (!key) return respond(std::unexpected(key.error()));
  // A missing `value` is stored as JSON null; a value the store refuses comes back with the
  // store's reason.
  auto stored = (*store)->set(*key, args.value("value", json(nullptr)));
  if (!stored) {
    return respond(
        std::unexpected("invalid args `value` for service `store_set`: " + stored.error()));
  }
  respond(json(nullptr));
}

// With LUMTRA_SAVE_TIMES naming a file, each save appends to it the milliseconds it held the
// main thread, one line each (the page benchmark reads them).
class SaveTimer {
 public:
  // The variable is read once, here; when it is unset the destructor writes nothing.
  SaveTimer() : log_(g_getenv("LUMTRA_SAVE_TIMES")), start_(std::chrono::steady_clock::now()) {}
  SaveTimer(const SaveTimer&) = delete;
  SaveTimer& operator=(const SaveTimer&) = delete;
  ~SaveTimer() {
    if (!log_) return;
    // Measured when the timer ends, so it covers finding the store and starting the background
    // save, not the writer's own work; each save appends one number, e.g. 1.25 for 1.25 ms.
    std::chrono::duration<double, std::milli> held = std::chrono::steady_clock::now() - start_;
    std::ofstream(log_, std::ios::app) << held.count() << '\n';
  }

 private:
  const char* log_;
  std::chrono::steady_clock::time_point start_;
};

void store_save(ShellState& state, const json& args, Respond respond) {
  SaveTimer timer;
  auto store = store_of(state, args);
  if (!store) return respond(std::unexpected(store.error()));
  // Answered from the writer's thread once this content, or a newer one, is on disk.
  (*store)->save_in_background([respond = std::move(respond)](const StoreWriter::Result& saved) {
    // Called on the writer's thread; respond itself carries the answer to the main loop (see
    // on_script_message).
    if (!saved) return respond(std::unexpected(saved.error()));
    respond(json(nullptr));
  });
}

// --- dialogs ----------------------------------------------------------------------------------

gboolean has_no_extension(const GtkFileFilterInfo* info, gpointer) {
  // Matches display names with no dot at all; an entry without a display name never matches.
  return info->display_name && !std::strchr(info->display_name, '.');
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& entry : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    for (const auto& extension : entry.extensions) {
      if (extension.empty()) {
        // The empty extension: names without one, as programs are named here.
        gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, has_no_extension, nullptr,
                                   nullptr);
      } else {
        // Each nonempty extension becomes a glob, e.g. "json" becomes "*.json".
        gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Allocated per dialog and passed as the response signal's data; on_dialog_response takes
// ownership and frees it.
struct DialogRequest {
  Respond respond;
  bool multiple;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogRequest> request(static_cast<DialogRequest*>(data));
  json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json paths = json::array();
    for (GSList* file = files; file; file = file->next) {
      paths.push_back(static_cast<const char*>(file->data));
    }
    g_slist_free_full(files, g_free);
    // Multiple selection answers an array, possibly empty; single selection answers the first
    // path, or null when none came back. Any response but accept answers null.
    if (request->multiple) {
      answer = paths;
    } else if (!paths.empty()) {
      answer = paths[0];
    }
  }
  // Drops the reference taken when the dialog was created; the answer is sent after, from the
  // request already taken out of data.
  g_object_unref(dialog);
  request->respond(answer);
}

void show_file_dialog(ShellState& state, const json& args, Respond respond,
                      GtkFileChooserAction action) {
  // Open and save share this path; the action picks the argument reader's name, the button label,
  // and whether overwriting asks first.
  bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  auto options = read_file_dialog_options(saving ? "dialog_save" : "dialog_open", args);
  if (!options) return respond(std::unexpected(options.error()));
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, GTK_WINDOW(state.window), action, saving ? "_Save" : "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  bool multiple = !saving && options->multiple;
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options->filters);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The dialog shows without blocking, so this returns before any answer; the request is freed in
  // on_dialog_response.
  auto* request = new DialogRequest{std::move(respond), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void dialog_open(ShellState& state, const json& args, Respond respond) {
  show_file_dialog(state, args, std::move(respond), GTK_FILE_CHOOSER_ACTION_OPEN);
}

void dialog_save(ShellState& state, const json& args, Respond respond) {
  show_file_dialog(state, args, std::move(respond), GTK_FILE_CHOOSER_ACTION_SAVE);
}

// --- small services ---------------------------------------------------------------------------

void open_url(ShellState& state, const json& args, Respond respond) {
  auto url = text_arg(args, "url");
  if (!url) return respond(std::unexpected(url.error()));
  // The URL must pass url_may_open before GTK is asked to show it; a refusal names the URL.
  if (!url_may_open(*url)) return respond(std::unexpected("url not allowed: " + *url));
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(GTK_WINDOW(state.window), url->c_str(), GDK_CURRENT_TIME, &error)) {
    std::string message = error ? error->message : "cannot open url";
    g_clear_error(&error);
    return respond(std::unexpected(message));
  }
  respond(json(nullptr));
}

void clipboard_write(ShellState&, const json& args, Respond respond) {
  auto text = text_arg(args, "text");
  if (!text) return respond(std::unexpected(text.error()));
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text->data(), static_cast<gint>(text->size()));
  // Asks a clipboard manager, if one runs, to keep the text after the program exits.
  gtk_clipboard_store(clipboard);
  respond(json(nullptr));
}

void dirname(ShellState&, const json& args, Respond respond) {
  auto path = text_arg(args, "path");
  if (!path) return respond(std::unexpected(path.error()));
  respond(folder_of(*path));
}

void spawn(ShellState&, const json& args, Respond respond) {
  auto program = text_arg(args, "program");
  if (!program) return respond(std::unexpected(program.error()));
  auto options = read_spawn_options(args);
  if (!options) return respond(std::unexpected(options.error()));
  respond(spawn_program(*program, options->args, options->cwd));
}

using Service = void (*)(ShellState&, const json&, Respond);

// Built once on first call; std::less<> lets any string-like name be looked up.
const std::map<std::string, Service, std::less<>>& services() {
  static const std::map<std::string, Service, std::less<>> table = {
      {"store_get", store_get},
      {"store_set", store_set},
      {"store_save", store_save},
      {"dialog_open", dialog_open},
      {"dialog_save", dialog_save},
      {"open_url", open_url},
      {"clipboard_write", clipboard_write},
      {"dirname", dirname},
      {"spawn", spawn},
  };
  return table;
}

// Only the embedded page may call the native side.
bool page_may_use_bridge(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  // The origin is compared with a slash appended, so a URI that merely begins with the origin's
  // text, like the origin followed by "x", is refused.
  return uri && std::string_view(uri).starts_with(std::string(kOrigin) + "/");
}

std::optional<std::string> text_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> text;
  // A property that is not a string yields nothing; the fetched value is released either way.
  if (jsc_value_is_string(value)) text = text_of(value);
  g_object_unref(value);
  return text;
}

// The message's `args`: an object (empty when the page sent none), from its JSON text or as the
// object itself.
ReadArguments arguments_of_message(JSCValue* message) {
  JSCValue* given = jsc_value_object_get_property(message, "args");
  auto args = jsc_value_is_string(given) ? arguments_in(given) : arguments_of(given);
  g_object_unref(given);
  return args;
}

// {kind, name, args}: a command when `kind` is "command", else a service.
void handle_message(ShellState& state, JSCValue* message, Respond respond) {
  // Arrays, functions and non-objects are refused, as is a message whose name is absent or not a
  // string.
  if (!is_plain_object(message)) return respond(std::unexpected("malformed message"));
  auto name = text_property(message, "name");
  if (!name) return respond(std::unexpected("malformed message"));
  // A missing or non-string kind is an empty optional, unequal to "command", so such a message
  // goes to the services.
  if (text_property(message, "kind") == "command") {
    auto args = arguments_of_message(message);
    // A read error is reported only for a known command; an unknown name reaches the dispatcher
    // with an empty object for its arguments.
    if (!args && commands::is_command(*name)) {
      return respond(
          std::unexpected(commands::invalid_args(*name, args.error().key, args.error().reason)));
    }
    return commands::dispatch_command(std::move(*name), args ? std::move(*args) : json::object(),
                                      state.events, std::move(respond));
  }
  auto service = services().find(*name);
  // The service is looked up before its arguments are read, so an unknown name is reported even
  // when its arguments are unreadable.
  if (service == services().end())
    return respond(std::unexpected("service " + *name + " not found"));
  auto args = arguments_of_message(message);
  if (!args) {
    return respond(std::unexpected("invalid args `" + args.error().key + "` for service `" + *name +
                                   "`: " + args.error().reason));
  }
  service->second(state, *args, std::move(respond));
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  // data is the ShellState given in install_bridge; it must outlive the content manager's signal.
  auto& state = *static_cast<ShellState*>(data);
  // Checked against the view's URI at the moment of each message, so a view navigated off the
  // embedded origin is refused.
  if (!page_may_use_bridge(state.view)) {
    webkit_script_message_reply_return_error_message(reply, "not allowed");
    return TRUE;
  }
  // The page's reply slot is only touched on the main thread, and answered once. Services and
  // quick commands answer there, at once; the other commands answer from their own threads
  // through the main loop.
  auto* pending = new PendingReply(reply, jsc_value_get_context(value));
  // One flag shared by every copy of settle inside respond and give: the first answer reaches the
  // page and frees pending, later ones are dropped.
  auto settled = std::make_shared<bool>(false);
  auto settle = [pending, settled](const Answer& answer) {
    if (*settled) return;
    *settled = true;
    pending->answer(answer);
    delete pending;
  };
  Respond respond = [settle, &state](Answer answer) {
    auto give = [settle, &state, answer = std::move(answer)] {
      // Events are flushed on the main thread before each answer settles.
      state.events->flush();
      settle(answer);
    };
    // On the main context's owner thread the answer goes out now; from another thread it is queued
    // onto the main loop.
    if (g_main_context_is_owner(g_main_context_default())) return give();
    run_on_main(std::move(give));
  };
  // Last resort: an exception must not unwind through the signal into GLib.
  try {
    handle_message(state, value, std::move(respond));
  } catch (const std::exception& fault) {
    // A handler that threw still answers once; if a settle already ran, this one is ignored, and a
    // queued answer arriving later is dropped.
    settle(std::unexpected(std::string(fault.what())));
  } catch (...) {
    settle(std::unexpected(std::string("the message could not be handled")));
  }
  return TRUE;
}

}  // namespace

void run_on_main(std::function<void()> task) {
  // Copies the task to the heap and queues it on the default main context at default priority;
  // run_queued runs it once and delete_queued frees it.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, new std::function<void()>(std::move(task)),
                  delete_queued);
}

void install_bridge(WebKitUserContentManager* manager, ShellState& state) {
  // Registers the "lumtra" handler whose replies arrive through the signal connected next; the
  // signal keeps the state pointer without owning it.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "lumtra",
                                                                         nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::lumtra",
                   G_CALLBACK(on_script_message), &state);
}

}  // namespace lumtra::shell
