// Administration: settings, the operation log, print templates, system information and
// opening a folder on the desktop.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

namespace cv::system {

Reply systemInfo(Handler& h, Request& r);
Reply openDir(Handler& h, Request& r);
Reply getConfigs(Handler& h, Request& r);
Reply putConfigs(Handler& h, Request& r);
Reply listLogs(Handler& h, Request& r);
Reply getPrintTemplates(Handler& h, Request& r);
Reply putPrintTemplates(Handler& h, Request& r);

} // namespace cv::system
