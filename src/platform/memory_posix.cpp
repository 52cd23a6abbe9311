/*
 * Tunes glibc's malloc and reads this process's memory figures from /proc.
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
  // statm counts in pages, with the resident ones second, hence the page size.
  return read == 2 ? resident * sysconf(_SC_PAGESIZE) : 0;
}

long long peakResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long long kb = 0;
  // "VmHWM: 2048 kB" gives 2097152 bytes; without such a line the result stays 0.
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1) break;
  std::fclose(f);
  return kb * 1024;
}

} // namespace cv::platform
