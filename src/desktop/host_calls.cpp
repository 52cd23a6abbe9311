/*
 * Turns a method name and text arguments from the page into a call on the App. kindOf sorts by
 * name so that the shell can choose where to run a call, and callHost checks the argument count
 * and dispatches. SetPrintPage goes through readPrintPage instead; callHost has no branch for it
 * and would report it as unknown.
 */
#include "desktop/host_calls.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace cv::desktop {

namespace {

// The whole text as a finite number, or nullopt.
std::optional<double> millimetres(const std::string& text) {
  double value = 0;
  // from_chars stops at the first character that doesn't fit: "80mm" yields 80 with end on the
  // "m", so end is compared too. It also accepts "nan" and "inf", hence the isfinite test.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

} // namespace

CallKind kindOf(const HostCall& call) {
  if (call.method == "GetAPIBase" || call.method == "GetStartupError") return CallKind::WaitStartup;
  if (call.method == "SaveFileDialog" || call.method == "OpenFileDialog") return CallKind::Dialog;
  if (call.method == "SetPrintPage") return CallKind::PrintPage;
  return CallKind::Immediate;
}

Result<PrintPage> readPrintPage(const HostCall& call) {
  if (call.args.size() != 3)
    return failure("SetPrintPage 需要 3 个参数，收到 " + std::to_string(call.args.size()));
  const auto width = millimetres(call.args[0]);
  const auto height = millimetres(call.args[1]);
  const auto margin = millimetres(call.args[2]);
  // The null tests come first because the later ones dereference. A margin of 40 on a width of 80
  // is refused, since 40 * 2 leaves no printable width.
  if (!width || !height || !margin || *width <= 0 || *height <= 0 || *width > 2000 ||
      *height > 2000 || *margin < 0 || *margin * 2 >= std::min(*width, *height))
    return failure("纸张尺寸不正确");
  return PrintPage{*width, *height, *margin};
}

Result<std::string> callHost(App& app, const HostCall& call) {
  const auto& m = call.method;
  const auto& a = call.args;
  // Must run before a branch indexes a, or a short list would be read past its end.
  auto wantArgs = [&](std::size_t n) -> Result<void> {
    if (a.size() != n)
      return failure(m + " 需要 " + std::to_string(n) + " 个参数，收到 " +
                     std::to_string(a.size()));
    return {};
  };
  if (m == "GetAPIBase") {
    CV_TRY(wantArgs(0));
    return app.GetAPIBase();
  }
  if (m == "GetStartupError") {
    CV_TRY(wantArgs(0));
    return app.GetStartupError();
  }
  if (m == "GetStartupProgress") {
    CV_TRY(wantArgs(0));
    return app.GetStartupProgress();
  }
  if (m == "RecoverDatabase") {
    CV_TRY(wantArgs(1));
    CV_TRY(app.RecoverDatabase(a[0]));
    return std::string();
  }
  if (m == "GetVersion") {
    CV_TRY(wantArgs(0));
    return app.GetVersion();
  }
  if (m == "SaveFileDialog") {
    CV_TRY(wantArgs(3));
    return app.SaveFileDialog(a[0], a[1], a[2]);
  }
  if (m == "OpenFileDialog") {
    CV_TRY(wantArgs(2));
    return app.OpenFileDialog(a[0], a[1]);
  }
  return failure("未知的宿主方法：" + m);
}

} // namespace cv::desktop
