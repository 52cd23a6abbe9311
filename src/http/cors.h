// The origin of the program's own page in the window (the custom scheme the desktop shell
// serves it from). Only requests from this origin get CORS permission; any other web page the
// user opens in a browser on this computer is refused by the browser.
#pragma once

namespace cv {
inline constexpr const char* kPageOrigin = "corvanta://app";
} // namespace cv
