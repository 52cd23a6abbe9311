// UTF-8 ⇄ UTF-16 for the Windows halves of this layer, and the system's texts for its errors.
#pragma once

#include <string>
#include <windows.h>

namespace cv::platform::win {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// The system's description of an error code from GetLastError() or WSAGetLastError().
std::string errorText(DWORD code);

} // namespace cv::platform::win
