// Values fixed when the program is built (CMake cache options of the same names).
#pragma once

namespace cv::auth {
extern const char* const kLegacyHashPrefix;
} // namespace cv::auth
