// The record every endpoint receives: the database, the login sessions and the data folders.
// Created once at start-up and shared by all request threads; its fields never change.
#pragma once

#include "auth/sessions.h"
#include "base/paths.h"
#include "storage/manager.h"

namespace cv {

struct Handler {
  Manager& DB;
  auth::Service& Auth;
  const config::Paths& Paths;
};

} // namespace cv
