#include "app/serve.h"

#include "platform/open_folder.h"
#include "platform/os.h"

#include <iostream>

namespace cv {

int runServe(App& app, PageLookup page, ServeView view) {
  // Before the server's threads start, so that they leave the stop request to this one.
  platform::prepareForStopRequest();
  app.startup(nullptr, std::move(page));
  if (const std::string err = app.GetStartupError(); !err.empty()) {
    std::cerr << err << std::endl;
    app.shutdown();
    return 1;
  }
  if (view == ServeView::Browser) {
    const std::string address = app.GetAPIBase() + "/";
    platform::openInBrowser(address);
    std::cout << "已在默认浏览器中打开 " << address << "（关闭本窗口或按 Ctrl+C 即退出）"
              << std::endl;
  }
  platform::waitForStopRequest();
  app.shutdown();
  return 0;
}

} // namespace cv
