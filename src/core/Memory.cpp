/*
 * Holds two process-wide adjustments to glibc's allocator, each compiled only where __GLIBC__ is
 * defined and empty otherwise.
 */
#include "core/Memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace trelva::core {

void keepLargeBlocksMapped() {
#if defined(__GLIBC__)
    constexpr int kLargeBlockBytes = 256 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace trelva::core
