/*
 * Tunes glibc's malloc directly and reads the resident size from procfs, keeping no state of its
 * own.
 */
#include "platform/memory.h"

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace cv::platform {

void boundAllocatorArenas() {
  mallopt(M_ARENA_MAX, 2);
}

void releaseFreeMemory() {
  malloc_trim(0);
}

long long residentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long long pages = 0, resident = 0;
  const int read = std::fscanf(f, "%lld %lld", &pages, &resident);
  std::fclose(f);
  // statm counts pages, so 1000 resident pages of 4096 bytes give 4096000.
  return read == 2 ? resident * sysconf(_SC_PAGESIZE) : 0;
}

} // namespace cv::platform
