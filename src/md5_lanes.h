// MD5 of up to eight buffers of the same length at once, one in each 32-bit
// lane of the AVX2 registers: MD5 is a chain of dependent steps, so one
// buffer leaves a core's vector units idle, and eight frames, all of a
// join's frame size, fill them. Where the processor lacks AVX2, each buffer
// is hashed alone.
#pragma once

#include "frame_hashing.h"

#include <cstddef>

constexpr size_t md5Lanes = 8;

// Whether md5InLanes hashes several buffers at once on this processor.
bool hasMd5Lanes();

// The MD5 of each of `count` buffers (1 to md5Lanes) of `length` bytes.
void md5InLanes(const unsigned char *const buffers[], size_t count, size_t length,
                FrameDigest digests[]);
