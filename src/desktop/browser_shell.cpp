// The shell where no window toolkit is built in (Windows for now): the program serves its page
// and opens it in the default browser instead of a window of its own.
#include "app/serve.h"
#include "desktop/desktop.h"
#include "page/page_lookup.h"

namespace cv::desktop {

Result<int> run(App& app, int, char**) {
  return runServe(app, page::embeddedPage(), ServeView::Browser);
}

Result<int> connectStation(int, char**) {
  return failure("此版本暂不支持 --connect，请在浏览器中打开主机的局域网地址");
}

} // namespace cv::desktop
