// The window-less mode: the API and the page on loopback until a stop request (Ctrl+C,
// SIGTERM; on Windows also closing the console).
#pragma once

#include "app/app.h"

namespace cv {

// Whether the server also opens its page in the default browser once it is ready.
enum class ServeView { None, Browser };

// Starts at once, prints the ready line, serves until a stop request, then shuts down.
// Returns the process exit status: 0, or 1 when start-up failed (the reason on stderr).
int runServe(App& app, PageLookup page, ServeView view = ServeView::None);

} // namespace cv
