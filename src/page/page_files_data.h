// The raw table the build generates; only page_files.cpp reads it.
#pragma once

#include <cstddef>

namespace cv::page::data {

struct Entry {
  const char* path;
  const unsigned char* bytes;
  std::size_t size;
};

extern const Entry kEntries[];
extern const std::size_t kEntryCount;

} // namespace cv::page::data
