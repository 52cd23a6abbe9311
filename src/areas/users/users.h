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
Reply setUserRole(Handler& h, Request& r);

// The quick switch at a shared PC and the administrator's list of live logins (logins.cpp).
Reply setOwnPin(Handler& h, Request& r);
// The enabled accounts that have a PIN: the choice of the switch dialog.
Reply listPinUsers(Handler& h, Request& r);
Reply switchUser(Handler& h, Request& r);
Reply listLogins(Handler& h, Request& r);
Reply endLogin(Handler& h, Request& r);

// Whom wrong passwords and PINs are counted against: the user name on this PC, the station's
// address for a login from the network, so that guessing at a station slows that station down
// and never locks the owner out at this PC. No user name holds a line break.
std::string throttleKey(const Request& r, const std::string& username);

// True when an enabled account still signs in with the build's initial administrator password,
// which anyone who has the program knows.
Result<bool> initialPasswordInUse(Manager& db);

// Creates the administrator (id 1, "admin", the build's initial password) when neither that id
// nor that name exists. Given to the database manager as its seed, so it runs on every open and
// after a restore.
Result<void> seedAdministrator(Conn& c);

} // namespace cv::users
