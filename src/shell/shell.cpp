#include "shell/shell.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "shell/app_paths.hpp"
#include "shell/assets.hpp"
#include "shell/icon.hpp"
#include "shell/shell_state.hpp"

namespace lumtra::shell {

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 720;

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

void fail_request(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves the embedded page, decompressing each file when it is asked for.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = find_asset(embedded_assets(), path ? path : "/");
  if (!asset) return fail_request(request, std::string("not found: ") + (path ? path : ""));
  auto body = decompress(asset->compressed);
  if (!body) return fail_request(request, body.error());
  auto* text = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      text);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   std::string(mime_type(asset->path)).c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The window shows the embedded page and nothing else: navigations elsewhere and new windows
// are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && std::string_view(uri).starts_with(std::string(kOrigin) + "/")) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<ShellState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "lumtra-feeder");
  webkit_application_info_set_version(info, 0, 0, 5);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// The page extension lies beside the program; without it the page takes the usual way.
std::filesystem::path page_extension_dir() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program.parent_path() / "page-extension";
}

WebKitWebContext* make_context(ShellState& state, bool automation) {
  auto profile = web_profile_dir();
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", profile.c_str(),
                                      "base-cache-directory", (profile / "cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (auto folder = page_extension_dir(); !folder.empty()) {
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  }
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &state);
  }
  return context;
}

void set_icon(GtkWindow* window) {
  static const std::vector<uint8_t> pixels = icon_pixels();
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                             kIconSize, kIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

GtkWidget* make_window() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Lumtra Feeder");
  gtk_window_set_role(GTK_WINDOW(window), "main");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  GdkGeometry hints{};
  hints.min_width = kWidth;
  hints.min_height = kHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_icon(GTK_WINDOW(window));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  return window;
}

// The page is forms and lists, cheap to paint on the CPU. Composited through a software GL (no
// GPU: a virtual machine, Xvfb) every animated frame holds both processes' main loops for
// milliseconds, and the page's messages wait behind it.
void paint_without_gpu(WebKitWebView* view) {
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// How long a closing window waits for the page to hand over what it still holds.
constexpr guint kPageCloseWaitMs = 1000;

gboolean close_now(gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  if (state.window) gtk_widget_destroy(std::exchange(state.window, nullptr));
  return G_SOURCE_REMOVE;
}

void on_page_ready_to_close(GObject* view, GAsyncResult* result, gpointer data) {
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result,
                                                                   nullptr)) {
    g_object_unref(value);
  }
  close_now(data);
}

// The page may still hold an edit it hands over only once the key stroke has painted: it is asked
// to hand it over now, and the window goes once that is done (the page's messages arrive in order,
// before the script's end). A page that does not finish in time is not waited for. The stores are
// saved after the main loop ends, behind any write still under way.
void close_after_page(ShellState& state) {
  if (state.closing) return;
  state.closing = true;
  webkit_web_view_evaluate_javascript(
      state.view, "window.__lumtra_before_close&&window.__lumtra_before_close()", -1, nullptr,
      nullptr, nullptr, on_page_ready_to_close, &state);
  g_timeout_add(kPageCloseWaitMs, close_now, &state);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  close_after_page(*static_cast<ShellState*>(data));
  return TRUE;
}

// A script's window.close() and WebDriver's "close window" close the view: close the window too.
void on_view_close(WebKitWebView*, gpointer data) {
  close_after_page(*static_cast<ShellState*>(data));
}

// Being asked to terminate is an orderly exit too: the stores still get saved.
gboolean on_terminate(gpointer data) {
  close_after_page(*static_cast<ShellState*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

int run_shell(int argc, char** argv) {
  bool automation = has_flag(argc, argv, "--automation");
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "error while running lumtra-feeder application: cannot open display" << std::endl;
    return 1;
  }
  static ShellState state{.stores = SettingsStores(app_data_dir())};
  WebKitWebContext* context = make_context(state, automation);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content, state);
  state.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", automation, nullptr));
  g_object_ref_sink(state.view);
  paint_without_gpu(state.view);
  state.events = std::make_shared<WindowEvents>(state.view);
  g_signal_connect(state.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

  state.window = make_window();
  gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));
  g_signal_connect(state.window, "delete-event", G_CALLBACK(on_delete), &state);
  g_signal_connect(state.view, "close", G_CALLBACK(on_view_close), &state);
  g_unix_signal_add(SIGTERM, on_terminate, &state);
  g_unix_signal_add(SIGINT, on_terminate, &state);
  webkit_web_view_load_uri(state.view, kStartPage);
  gtk_widget_show_all(state.window);
  gtk_widget_grab_focus(GTK_WIDGET(state.view));
  gtk_main();

  state.stores.save_all();
  return 0;
}

}  // namespace lumtra::shell
