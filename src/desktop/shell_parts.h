// The pieces of the desktop shell, shared between its source files only.
#pragma once

#include "app/app.h"
#include "app/shell_context.h"
#include "desktop/host_calls.h"

#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <webkit2/webkit2.h>

namespace cv::desktop {

inline constexpr const char* kWindowTitle = "柯凡达 Corvanta";

// The page's URL scheme; its origin is "corvanta://app".
inline constexpr const char* kPageScheme = "corvanta";
inline constexpr const char* kPageUrl = "corvanta://app/";

// Serves the embedded page files for corvanta:// requests and marks the scheme secure and
// CORS-enabled, so the page may call the loopback API and be answered.
void registerPageScheme(WebKitWebContext* context);

// A web context whose storage and caches live in the program's own `folder` of the user's data
// and cache folders.
WebKitWebContext* makeWebContext(const char* folder);
// The top-level window at its initial and least sizes, with the page's background.
GtkWidget* makeWindow(const std::string& title);
// A web view in `context` with the developer and test hooks the environment asks for
// (CORVANTA_DEVTOOLS, CORVANTA_WEBVIEW_CONSOLE, CORVANTA_TEST_SCRIPT).
WebKitWebView* makeView(WebKitWebContext* context, WebKitUserContentManager* content);
// A SIGINT or SIGTERM handler (g_unix_signal_add) that closes `window`.
gboolean closeOnSignal(gpointer window);

// The native open and save dialogs, modal to the window; run on the GTK thread.
class GtkShellContext final : public ShellContext {
public:
  explicit GtkShellContext(GtkWindow* parent) : parent_(parent) {}
  std::string saveFileDialog(const FileDialogSpec& spec) override;
  std::string openFileDialog(const FileDialogSpec& spec) override;

private:
  GtkWindow* parent_;
};

// The App's five methods as window.corvantaHost in the page: a script message handler with
// reply named "corvanta" and a user script that wraps it into a promise API.
class Bridge {
public:
  struct Pending;

  explicit Bridge(App& app) : app_(app) {}
  ~Bridge();
  void attach(WebKitUserContentManager* manager);
  // Called on the GTK thread once the start-up hook has finished; answers the waiting calls.
  void startupFinished();
  // Runs a dialog call (from an idle callback) and answers it.
  void answerDialog(Pending& p);
  // The paper the page asked for the next print job, once; nullopt when it asked for none.
  std::optional<PrintPage> takePrintPage() { return std::exchange(printPage_, std::nullopt); }

  struct Pending {
    Bridge* bridge;
    HostCall call;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };

private:
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self);
  void answer(Pending& p, const Result<std::string>& result);

  App& app_;
  bool started_ = false;
  std::vector<Pending> waiting_;
  std::optional<PrintPage> printPage_;
};

// Gives every print job of `view` the paper the page asked for before it printed (a receipt's
// roll and length, a sheet's size), so that the print dialog opens on it.
void printOnRequestedPaper(WebKitWebView* view, Bridge& bridge);

} // namespace cv::desktop
