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

// Outside the window the page has no file dialogs: a backup is downloaded, and a backup file
// to restore is uploaded in parts (each below the request size cap) into the backup folder
// and inspected there; the restore then names the uploaded file like any other and removes it.
DownloadReply downloadBackup(Handler& h, Request& r);
Reply uploadBackup(Handler& h, Request& r);

// The list file of every backup written (kBackupListFile in the logs folder).
std::string backupListFile(const Handler& h);

// Whether an automatic backup is being written now: {auto_running}.
Reply backupStatus(Handler& h, Request& r);

} // namespace cv::backup
