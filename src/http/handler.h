// The record every endpoint receives: the database, the login sessions, the data folders and
// the figures kept between requests. Created once at start-up by the application and shared by
// all request threads; its fields never change.
#pragma once

#include "auth/sessions.h"
#include "base/paths.h"
#include "storage/manager.h"

namespace cv {

class Stations;

namespace stats {
class KeptMonth; // the dashboard's kept month of orders, an area type the handler only carries
}

struct Handler {
  Manager& DB;
  auth::Service& Auth;
  const config::Paths& Paths;
  stats::KeptMonth& Dashboard;
  // The listeners for the shop's other PCs; null in handlers that tests build without them.
  Stations* Lan = nullptr;
};

} // namespace cv
