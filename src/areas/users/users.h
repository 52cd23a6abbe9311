// Logins and account management.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

namespace cv::users {

Reply authLogin(Handler& h, Request& r);
Reply authLogout(Handler& h, Request& r);
Reply changeOwnPassword(Handler& h, Request& r);
Reply authMe(Handler& h, Request& r);
Reply listUsers(Handler& h, Request& r);
Reply createUser(Handler& h, Request& r);
Reply resetUserPassword(Handler& h, Request& r);
Reply setUserStatus(Handler& h, Request& r);

} // namespace cv::users
