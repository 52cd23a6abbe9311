// The Windows half of the allocator's memory: the process heap has no per-thread arenas.
#include "platform/memory.h"

#include <malloc.h>
#include <windows.h>

// After windows.h, which defines the types it uses.
#include <psapi.h>

namespace cv::platform {

void boundAllocatorArenas() {}

void releaseFreeMemory() {
  _heapmin();
}

long long residentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long long>(counters.WorkingSetSize);
}

long long peakResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long long>(counters.PeakWorkingSetSize);
}

} // namespace cv::platform
