#include "desktop/desktop.h"
#include "desktop/shell_parts.h"
#include "desktop/single_instance.h"
#include "page/page_lookup.h"

#include <glib-unix.h>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace cv::desktop {
namespace {

constexpr const char* kWindowTitle = "柯凡达 Corvanta";
constexpr int kInitialWidth = 1440;
constexpr int kInitialHeight = 900;
constexpr int kMinWidth = 1280;
constexpr int kMinHeight = 760;
constexpr GdkRGBA kBackground{245 / 255.0, 247 / 255.0, 250 / 255.0, 1.0};

InstanceNotice noticeOf(int argc, char** argv) {
  InstanceNotice notice;
  if (char* cwd = g_get_current_dir()) {
    notice.workingDir = cwd;
    g_free(cwd);
  }
  for (int i = 0; i < argc; ++i)
    notice.args.emplace_back(argv[i]);
  return notice;
}

// The web view keeps its local storage (the login token) and caches in the user's data and
// cache folders, apart from any other WebKit program.
WebKitWebContext* makeWebContext() {
  gchar* dataDir = g_build_filename(g_get_user_data_dir(), "corvanta", "webview", nullptr);
  gchar* cacheDir = g_build_filename(g_get_user_cache_dir(), "corvanta", "webview", nullptr);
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

// The view shows only the program's own page: other top-level navigations and new windows
// are refused.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(
      webkit_navigation_policy_decision_get_navigation_action(nav));
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri && g_str_has_prefix(uri, "corvanta:")) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Test hook: with CORVANTA_TEST_SCRIPT set, the body of an async function run in the page once
// it has loaded; its outcome goes to standard output as one "test-script: " line (the value as
// JSON, or "error " and the message). The desktop smoke test drives the bridge with it.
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

gboolean closeOnSignal(gpointer window) {
  gtk_window_close(GTK_WINDOW(window));
  return G_SOURCE_CONTINUE;
}

gboolean onStartupFinished(gpointer bridge) {
  static_cast<Bridge*>(bridge)->startupFinished();
  return G_SOURCE_REMOVE;
}

GtkWidget* makeWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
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

} // namespace

Result<int> run(App& app, int argc, char** argv) {
  // One window per user; a later start hands its command line to the running one and ends.
  auto lock = InstanceLock::acquire();
  if (!lock) {
    std::cerr << "single-instance lock unavailable: " << lock.error().msg << std::endl;
  } else if (!*lock) {
    CV_IGNORE(InstanceLock::notify(noticeOf(argc, argv)));
    return 0;
  }

  g_set_prgname("corvanta");
  g_set_application_name(kWindowTitle);
  if (!gtk_init_check(&argc, &argv)) return failure("无法打开窗口：没有可用的图形显示");

  WebKitWebContext* context = makeWebContext();
  registerPageScheme(context);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  Bridge bridge(app);
  bridge.attach(content);

  GtkWidget* window = makeWindow();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  webkit_web_view_set_background_color(view, &kBackground);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("CORVANTA_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, g_getenv("CORVANTA_WEBVIEW_CONSOLE") != nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  printOnRequestedPaper(view, bridge);
  if (const char* script = g_getenv("CORVANTA_TEST_SCRIPT"))
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), const_cast<char*>(script));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  guint sigterm = g_unix_signal_add(SIGTERM, closeOnSignal, window);
  guint sigint = g_unix_signal_add(SIGINT, closeOnSignal, window);
  gtk_widget_show_all(window);

  // The start-up hook runs beside the page load; GetAPIBase and GetStartupError wait for it.
  GtkShellContext shell(GTK_WINDOW(window));
  std::thread startup([&] {
    app.startup(&shell, page::embeddedPage());
    g_idle_add(onStartupFinished, &bridge);
  });
  webkit_web_view_load_uri(view, kPageUrl);

  gtk_main();
  g_source_remove(sigterm);
  g_source_remove(sigint);
  startup.join();
  // Let the start-up notice run while the bridge still exists.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  app.shutdown();
  g_object_unref(context);
  return 0;
}

} // namespace cv::desktop
