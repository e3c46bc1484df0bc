#include "HeapPolicy.h"

#include <malloc.h>

namespace platform {

void mapLargeBlocksApart()
{
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void returnFreePages()
{
    malloc_trim(0);
}

} // namespace platform
