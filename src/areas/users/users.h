// Logins and account management.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

namespace cv::users {

Reply authLogin(Handler& h, Request& r);
Reply authLogout(Handler& h, Request& r);
Reply changeOwnPassword(Handler& h, Request& r);
Reply authMe(Handler& h, Request& r);
Reply listUsers(Handler& h, Request& r);
Reply createUser(Handler& h, Request& r);
Reply resetUserPassword(Handler& h, Request& r);
Reply setUserStatus(Handler& h, Request& r);

// True when an enabled account still signs in with the build's initial administrator password,
// which anyone who has the program knows.
Result<bool> initialPasswordInUse(Manager& db);

// Creates the administrator (id 1, "admin", the build's initial password) when neither that id
// nor that name exists. Given to the database manager as its seed, so it runs on every open and
// after a restore.
Result<void> seedAdministrator(Conn& c);

} // namespace cv::users
