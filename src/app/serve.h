// The window-less mode: the API and the page on loopback until SIGINT or SIGTERM.
#pragma once

#include "app/app.h"

namespace cv {

// Starts at once, prints the ready line, serves until a stop signal, then shuts down.
// Returns the process exit status: 0, or 1 when start-up failed (the reason on stderr).
int runServe(App& app, PageLookup page);

} // namespace cv
