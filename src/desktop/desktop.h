// The desktop shell: one GTK window hosting the interface in a WebKitGTK view. Every GTK and
// WebKit call of the program lives in this folder.
#pragma once

#include "app/app.h"
#include "base/result.h"

namespace cv::desktop {

// Opens the window and runs until it is closed (or SIGINT/SIGTERM closes it). Runs the start-up
// hook on a thread of its own while the page loads and the shutdown hook after the window
// closed. A second start while another instance runs hands over its command line and working
// directory and returns 0 at once. Returns the process exit status, or the reason the shell
// could not run (no display, for example), which main() prints after "Error: ".
Result<int> run(App& app, int argc, char** argv);

// `corvanta --connect https://ADDRESS:PORT --fingerprint FP`: opens a window on the interface of
// the program at that address, refusing any certificate but the one with that SHA-256
// fingerprint. Returns the exit status (1 after a refused certificate), or why it cannot run.
Result<int> connectStation(int argc, char** argv);

} // namespace cv::desktop
