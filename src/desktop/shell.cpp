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

gboolean onStartupFinished(gpointer bridge) {
  static_cast<Bridge*>(bridge)->startupFinished();
  return G_SOURCE_REMOVE;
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

  WebKitWebContext* context = makeWebContext("webview");
  registerPageScheme(context);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  Bridge bridge(app);
  bridge.attach(content);

  GtkWidget* window = makeWindow(kWindowTitle);
  WebKitWebView* view = makeView(context, content);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  printOnRequestedPaper(view, bridge);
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
