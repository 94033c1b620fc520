// Frame checksums (--framemd5), computed on the join's own thread as the
// frames pass: a few frames read together are hashed together, one in each
// vector lane, where the processor has them; else one at a time.
#pragma once

#include <array>
#include <cstddef>

using FrameDigest = std::array<unsigned char, 16>;

// The MD5 of `length` bytes.
FrameDigest md5Of(const unsigned char *bytes, size_t length);

// How many frames are best read before they are hashed: every lane where
// the lanes hash several at once, else one.
size_t framesHashedTogether();

// The MD5 of each of `count` frames of `frameBytes` bytes lying back to
// back from `frames`, into `digests`. REQUIRES: count <= framesHashedTogether().
void hashFrames(const unsigned char *frames, size_t count, size_t frameBytes,
                FrameDigest digests[]);
