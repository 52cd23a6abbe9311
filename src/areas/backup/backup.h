// Backups on request, the backup history, inspecting a backup file and restoring from one.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

namespace cv::backup {

Reply createBackup(Handler& h, Request& r);
Reply listBackups(Handler& h, Request& r);
Reply inspectBackup(Handler& h, Request& r);
Reply restoreBackup(Handler& h, Request& r);

} // namespace cv::backup
