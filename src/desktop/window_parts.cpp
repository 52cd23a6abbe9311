// The pieces both windows share: the page's window, a web view with the test hooks, and the
// web context whose storage lives in a folder of the program's own.
#include "desktop/shell_parts.h"

#include <iostream>

namespace cv::desktop {
namespace {

constexpr int kInitialWidth = 1440;
constexpr int kInitialHeight = 900;
constexpr int kMinWidth = 1280;
constexpr int kMinHeight = 760;
constexpr GdkRGBA kBackground{245 / 255.0, 247 / 255.0, 250 / 255.0, 1.0};

} // namespace

// The web view keeps its local storage (the login token) and caches in the user's data and
// cache folders, apart from any other WebKit program.
WebKitWebContext* makeWebContext(const char* folder) {
  gchar* dataDir = g_build_filename(g_get_user_data_dir(), "corvanta", folder, nullptr);
  gchar* cacheDir = g_build_filename(g_get_user_cache_dir(), "corvanta", folder, nullptr);
  auto* data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                        "base-data-directory", dataDir,
                                                        "base-cache-directory", cacheDir, nullptr));
  g_free(dataDir);
  g_free(cacheDir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// Test hook: with CORVANTA_TEST_SCRIPT set, the body of an async function run in the page once
// it has loaded; its outcome goes to standard output as one "test-script: " line (the value as
// JSON, or "error " and the message). The desktop smoke test drives the bridge with it.
namespace {

void onTestScriptDone(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::cout << "test-script: error " << (error ? error->message : "") << std::endl;
    if (error) g_error_free(error);
    return;
  }
  char* json = jsc_value_to_json(value, 0);
  std::cout << "test-script: " << (json ? json : "undefined") << std::endl;
  g_free(json);
  g_object_unref(value);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer script) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(view, static_cast<const char*>(script), -1,
                                                 nullptr, nullptr, nullptr, nullptr,
                                                 onTestScriptDone, nullptr);
}

} // namespace

gboolean closeOnSignal(gpointer window) {
  gtk_window_close(GTK_WINDOW(window));
  return G_SOURCE_CONTINUE;
}

GtkWidget* makeWindow(const std::string& title) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), kInitialWidth, kInitialHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: rgb(245, 247, 250); }", -1,
                                  nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  return window;
}

WebKitWebView* makeView(WebKitWebContext* context, WebKitUserContentManager* content) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  webkit_web_view_set_background_color(view, &kBackground);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("CORVANTA_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, g_getenv("CORVANTA_WEBVIEW_CONSOLE") != nullptr);
  if (const char* script = g_getenv("CORVANTA_TEST_SCRIPT"))
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), const_cast<char*>(script));
  return view;
}

} // namespace cv::desktop
