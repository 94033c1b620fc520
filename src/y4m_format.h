// YUV4MPEG2 (.y4m): one header line of tags, then every frame as a FRAME
// line and the frame's bytes, planes as in raw video.
#pragma once

#include "frame_description.h"

#include <cstddef>
#include <string>
#include <string_view>

// How a y4m stream starts, and so how any input is told to be one.
constexpr std::string_view y4mMagic = "YUV4MPEG2 ";
// The longest header line or FRAME line read, line feed included.
constexpr size_t y4mLineLimit = 1024;
// The FRAME line every frame of a written y4m stream gets.
constexpr std::string_view bareFrameLine = "FRAME\n";

struct Y4mHeader {
    std::string line; // as read, line feed included
    FrameSize size;
    int pixelFormat = -1;
    FrameRate rate;         // 25:1 where the header gives none
    char interlacing = '?'; // p, t, b, or ? for unknown or not given
};

// False for a line that cannot be read as a y4m header: no magic or line
// feed, W or H missing, not positive or too large, an unknown C, an I other than ?, p,
// t or b (Im, interlacing frame by frame, is refused as ffmpeg refuses it).
// A, X and other tags are kept in the line untouched.
bool parseY4mHeader(std::string_view line, Y4mHeader &header);

// The header line less any XLENGTH tag, a frame count that a join makes
// wrong.
std::string withoutLengthTag(std::string_view line);

// True when y4m has a colour tag for the pixel format.
bool canWriteY4m(int pixelFormat);
// The header ffmpeg's yuv4mpegpipe muxer writes for frames of this size,
// format and rate, progressive and of unknown aspect. Only for formats that
// canWriteY4m.
std::string y4mHeaderFor(const FrameDescription &frames, const FrameRate &rate);

// What the bytes read so far where a FRAME line should stand make of it.
struct FrameLineScan {
    enum Kind { complete, needMore, cutShort, corrupt } kind;
    size_t length = 0; // of the whole line, when complete
};
// `atEnd`: the input has no bytes past these.
FrameLineScan scanFrameLine(std::string_view bytes, bool atEnd);
