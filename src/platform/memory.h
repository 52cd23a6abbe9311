// How the process's allocator keeps memory.
#pragma once

namespace cv::platform {

// Bounds the allocator's arenas to a few shared by every thread. By default each of the
// server's worker threads that ever built a big answer keeps an arena of its own, and the
// memory freed there stays resident; call once at the start of main, before any thread.
void boundAllocatorArenas();

// Returns the allocator's free pages to the system (after a big answer was freed).
void releaseFreeMemory();

// The resident memory of this process in bytes (0 where it cannot be read).
long long residentBytes();

// The most resident memory this process has had so far, in bytes (0 where it cannot be read).
long long peakResidentBytes();

} // namespace cv::platform
