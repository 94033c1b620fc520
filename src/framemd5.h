// The text of ffmpeg's framemd5 format (version 2), as
// `ffmpeg -fflags +bitexact -f framemd5` writes it for one raw video stream:
// a header, then a line a frame with its index, size and MD5. Pure.
#pragma once

#include "frame_description.h"
#include "frame_hashing.h"

#include <cstdint>
#include <string>
#include <string_view>

// What the header says of the stream.
struct ChecksumStream {
    int width = 0;
    int height = 0;
    FrameRate rate;             // the time base is its inverse, in lowest terms
    std::string aspect = "0/1"; // the sample aspect ratio, as "16/11"
    size_t frameBytes = 0;
};

std::string framemd5Header(const ChecksumStream &stream);

// A frame's line: dts and pts are its index in the output, its duration 1.
std::string framemd5Line(int64_t index, size_t frameBytes, const FrameDigest &digest);

// The sample aspect ratio of a y4m header line as ffmpeg reads it: its A
// tag, or "0/1" where there is none or it is 0:0, cannot be read, or has
// a zero.
std::string aspectOfY4mHeader(std::string_view line);

// Whether ffmpeg's raw video path hashes a frame of this format as its bytes
// stand: not for a format with a palette, which it hashes with the palette
// after the picture, nor for one packed by the bit, which it unpacks.
bool hashedAsStored(int pixelFormat);
