// The window of a station: the host PC's interface over HTTPS, trusted only when the server's
// certificate has the fingerprint the station was paired with. The page runs as in a browser
// (no bridge): the API is its own origin, files go out as downloads and come in through the
// file chooser.
#include "desktop/desktop.h"
#include "desktop/shell_parts.h"

#include <cctype>
#include <cstring>
#include <glib-unix.h>
#include <iostream>
#include <optional>

namespace cv::desktop {
namespace {

constexpr const char* kRefusal = "服务器证书与配对指纹不符，已拒绝连接";
constexpr const char* kUsage = "用法：corvanta --connect https://地址:端口 --fingerprint "
                               "证书指纹（见主机的 系统设置 › 局域网访问）";

struct Station {
  std::string origin;      // "https://192.168.1.20:17890"
  std::string host;        // "192.168.1.20", as the certificate exception names it
  std::string fingerprint; // 64 upper-case hex digits
  WebKitWebContext* context = nullptr;
  bool refused = false;
};

// The hex digits of a fingerprint in upper case, whatever separates the pairs.
std::string hexDigits(std::string_view text) {
  std::string digits;
  for (const char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c)))
      digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digits;
}

std::string fingerprintOf(GTlsCertificate* cert) {
  GByteArray* der = nullptr;
  g_object_get(cert, "certificate", &der, nullptr);
  if (!der) return "";
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len);
  g_byte_array_unref(der);
  std::string digits = hex ? hexDigits(hex) : "";
  g_free(hex);
  return digits;
}

// "https://HOST:PORT" (a path after it is ignored) with its host; nullopt for anything else.
std::optional<Station> stationOf(const std::string& url, const std::string& fingerprint) {
  constexpr std::string_view kScheme = "https://";
  if (url.rfind(kScheme, 0) != 0) return std::nullopt;
  const std::string authority =
      url.substr(kScheme.size(), url.find('/', kScheme.size()) - kScheme.size());
  const size_t colon = authority.rfind(':');
  if (authority.empty() || colon == 0) return std::nullopt;
  const std::string digits = hexDigits(fingerprint);
  if (digits.size() != 64) return std::nullopt;
  return Station{std::string(kScheme) + authority, authority.substr(0, colon), digits};
}

void refuse(WebKitWebView* view, Station& station) {
  if (station.refused) return;
  station.refused = true;
  std::cerr << kRefusal << std::endl;
  webkit_web_view_stop_loading(view);
  const std::string html =
      std::string("<!doctype html><meta charset=utf-8><title>") + kRefusal +
      "</title><body style=\"font:16px sans-serif;padding:48px;color:#303133\">"
      "<h2 style=\"color:#f56c6c\">" +
      kRefusal + "</h2><p>请在主机的 系统设置 › 局域网访问 中核对证书指纹后重新连接。</p>";
  webkit_web_view_load_html(view, html.c_str(), nullptr);
}

// A self-signed certificate fails the usual check: accept it for this host when it is the
// paired one, and load the page again.
gboolean onTlsErrors(WebKitWebView* view, gchar* failingUri, GTlsCertificate* cert,
                     GTlsCertificateFlags, gpointer data) {
  auto& station = *static_cast<Station*>(data);
  if (fingerprintOf(cert) != station.fingerprint) {
    refuse(view, station);
    return TRUE;
  }
  webkit_web_context_allow_tls_certificate_for_host(station.context, cert, station.host.c_str());
  webkit_web_view_load_uri(view, failingUri);
  return TRUE;
}

// Every page of the station's origin is checked once it commits, so that a certificate the
// system would trust (and so raise no error) is refused as well when it is not the paired one.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& station = *static_cast<Station*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !g_str_has_prefix(uri, station.origin.c_str())) return;
  GTlsCertificate* cert = nullptr;
  GTlsCertificateFlags errors{};
  if (!webkit_web_view_get_tls_info(view, &cert, &errors) || !cert ||
      fingerprintOf(cert) != station.fingerprint)
    refuse(view, station);
}

// Only the station's own pages (and the files they hand over as blob: downloads) are shown.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  const auto& station = *static_cast<Station*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(
      webkit_navigation_policy_decision_get_navigation_action(nav)));
  const std::string own = station.origin + "/";
  const std::string blob = "blob:" + own;
  if (uri && (g_str_has_prefix(uri, own.c_str()) || g_str_has_prefix(uri, blob.c_str()) ||
              std::strcmp(uri, "about:blank") == 0))
    return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A download asks where to save it, as a browser does.
gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer window) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "保存文件", GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggestedName);
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(chooser));
    webkit_download_set_destination(download, uri);
    g_free(uri);
  } else {
    webkit_download_cancel(download);
  }
  g_object_unref(chooser);
  return TRUE;
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer window) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), window);
}

} // namespace

Result<int> connectStation(int argc, char** argv) {
  std::string url, fingerprint;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--connect") == 0)
      url = argv[++i];
    else if (std::strcmp(argv[i], "--fingerprint") == 0)
      fingerprint = argv[++i];
  }
  auto station = stationOf(url, fingerprint);
  if (!station) return failure(kUsage);

  g_set_prgname("corvanta");
  g_set_application_name(kWindowTitle);
  if (!gtk_init_check(&argc, &argv)) return failure("无法打开窗口：没有可用的图形显示");

  // The stations' logins are kept apart from this PC's own window.
  station->context = makeWebContext("station");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* window = makeWindow(std::string(kWindowTitle) + " · " + station->host);
  WebKitWebView* view = makeView(station->context, content);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), &*station);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), &*station);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &*station);
  g_signal_connect(station->context, "download-started", G_CALLBACK(onDownloadStarted), window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const guint sigterm = g_unix_signal_add(SIGTERM, closeOnSignal, window);
  const guint sigint = g_unix_signal_add(SIGINT, closeOnSignal, window);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, (station->origin + "/").c_str());

  gtk_main();
  g_source_remove(sigterm);
  g_source_remove(sigint);
  g_object_unref(station->context);
  return station->refused ? 1 : 0;
}

} // namespace cv::desktop
