/*
 * Connects the page's script to the host. An injected script posts each call as an array,
 * onMessage turns it into a Pending, and answer settles the page's promise with the text or error
 * of callHost. Most calls are answered at once; those waiting for start-up are queued until
 * startupFinished, and dialogs are put off to the main loop. Whichever way a call takes, it has to
 * reach answer exactly once, since that is where its references are released.
 */
#include "desktop/shell_parts.h"

#include <string>

namespace cv::desktop {
namespace {

// The same name is spelled out in the script's messageHandlers lookup and in the signal detail in
// attach; change all three together, or calls no longer arrive.
constexpr const char* kHandlerName = "corvanta";

// Runs before any page script in the top frame. The page sees only `call`; each call posts
// [method, ...args] and resolves with the host's text or rejects with its error text.
constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.corvanta;
  if (!handler) return;
  const call = (method, args) =>
    handler.postMessage([String(method), ...(args || []).map(String)]).catch((err) => {
      throw new Error(typeof err === 'string' ? err : (err && err.message) || String(err));
    });
  Object.defineProperty(window, 'corvantaHost', {
    value: Object.freeze({ call }),
    writable: false,
    configurable: false,
  });
})();)JS";

std::string toText(JSCValue* value) {
  char* text = jsc_value_to_string(value);
  // A failed conversion gives a null pointer, which becomes empty text.
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// [method, arg...] as posted by the user script; anything else yields an empty method.
HostCall readCall(JSCValue* message) {
  HostCall call;
  if (!jsc_value_is_array(message)) return call;
  JSCValue* lengthValue = jsc_value_object_get_property(message, "length");
  const int length = jsc_value_to_int32(lengthValue);
  g_object_unref(lengthValue);
  // Element 0 is the method, the rest are arguments: ["m", "a", "b"] gives method "m" and args
  // {"a", "b"}.
  for (int i = 0; i < length; ++i) {
    JSCValue* item = jsc_value_object_get_property_at_index(message, guint(i));
    (i == 0 ? call.method : call.args.emplace_back()) = toText(item);
    g_object_unref(item);
  }
  return call;
}

gboolean runDialog(gpointer data) {
  auto* p = static_cast<Bridge::Pending*>(data);
  Bridge& bridge = *p->bridge;
  bridge.answerDialog(*p);
  delete p;
  // Removing the source makes the idle callback run once, so the Pending is deleted once.
  return G_SOURCE_REMOVE;
}

} // namespace

Bridge::~Bridge() {
  // Calls still queued are rejected, which settles their promises and releases their references.
  for (auto& p : waiting_)
    answer(p, failure("窗口已关闭"));
}

void Bridge::attach(WebKitUserContentManager* manager) {
  // Connected before the handler is registered, so that no message can arrive without a listener.
  g_signal_connect(manager, "script-message-with-reply-received::corvanta",
                   G_CALLBACK(&Bridge::onMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

gboolean Bridge::onMessage(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer self) {
  auto& bridge = *static_cast<Bridge*>(self);
  // The reply and the context are referenced because the answer may come after this handler has
  // returned.
  Pending p{&bridge, readCall(message), webkit_script_message_reply_ref(reply),
            JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  switch (kindOf(p.call)) {
  case CallKind::WaitStartup:
    // Answering before the start-up hook finished would block the GTK thread.
    if (!bridge.started_) {
      bridge.waiting_.push_back(p);
      return TRUE;
    }
    break;
  case CallKind::Dialog:
    // A modal dialog runs its own loop; start it outside the signal emission.
    g_idle_add(runDialog, new Pending(p));
    return TRUE;
  case CallKind::PrintPage: {
    const auto page = readPrintPage(p.call);
    // A page that cannot be read leaves the previous printPage_ in place and rejects the call.
    if (page) bridge.printPage_ = *page;
    bridge.answer(p, page ? Result<std::string>("") : tl::unexpected(page.error()));
    return TRUE;
  }
  case CallKind::Immediate:
    break;
  }
  bridge.answer(p, callHost(bridge.app_, p.call));
  return TRUE;
}

void Bridge::answerDialog(Pending& p) {
  answer(p, callHost(app_, p.call));
}

void Bridge::startupFinished() {
  // Set before the queue is drained, so a call arriving from now on is answered directly instead
  // of joining a list nobody reads again.
  started_ = true;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& p : waiting)
    answer(p, callHost(app_, p.call));
}

void Bridge::answer(Pending& p, const Result<std::string>& result) {
  if (result) {
    JSCValue* value = jsc_value_new_string(p.context, result->c_str());
    webkit_script_message_reply_return_value(p.reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(p.reply, result.error().msg.c_str());
  }
  webkit_script_message_reply_unref(p.reply);
  g_object_unref(p.context);
}

} // namespace cv::desktop
