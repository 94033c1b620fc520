#include "frame_hashing.h"

#include "md5_lanes.h"

// libavutil's MD5, for a frame hashed alone: OpenSSL's hashed a frame up
// to a third faster, but linking it runs OpenSSL's processor detection
// before main in every run, checksums or not, 40 microseconds here, a few
// per cent of a one-frame join (docs/performance.md).
extern "C" {
#include <libavutil/md5.h>
}

FrameDigest md5Of(const unsigned char *bytes, size_t length) {
    FrameDigest digest;
    av_md5_sum(digest.data(), bytes, length);
    return digest;
}

size_t framesHashedTogether() {
    return hasMd5Lanes() ? md5Lanes : 1;
}

void hashFrames(const unsigned char *frames, size_t count, size_t frameBytes,
                FrameDigest digests[]) {
    const unsigned char *buffers[md5Lanes];
    for (size_t i = 0; i < count; ++i)
        buffers[i] = frames + i * frameBytes;
    md5InLanes(buffers, count, frameBytes, digests);
}
