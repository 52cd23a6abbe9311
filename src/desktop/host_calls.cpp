#include "desktop/host_calls.h"

namespace cv::desktop {

CallKind kindOf(const HostCall& call) {
  if (call.method == "GetAPIBase" || call.method == "GetStartupError") return CallKind::WaitStartup;
  if (call.method == "SaveFileDialog" || call.method == "OpenFileDialog") return CallKind::Dialog;
  return CallKind::Immediate;
}

Result<std::string> callHost(App& app, const HostCall& call) {
  const auto& m = call.method;
  const auto& a = call.args;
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
