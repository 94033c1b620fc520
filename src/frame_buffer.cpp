/*
 * Allocates a frame buffer on a page boundary; on failure it stays null, so isEmpty reports it.
 */
#include "frame_buffer.h"

#include <unistd.h>

FrameBuffer::FrameBuffer(size_t frameBytes) {
    const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *bytes = nullptr;
    if (posix_memalign(&bytes, pageSize, frameBytes) == 0)
        bytes_ = static_cast<unsigned char *>(bytes);
}
