// Values fixed when the program is built (CMake cache options of the same names).
#pragma once

namespace cv::auth {
// The password of the administrator of a new database.
extern const char* const kInitialAdminPassword;
// The prefix of the older SHA-256 password digests, used only to verify them.
extern const char* const kLegacyHashPrefix;
} // namespace cv::auth
