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
    std::string line; // as read, line feed (and a carriage return before it) included
    FrameSize size;
    // The layout of the frames' bytes. XCOLORRANGE=FULL leaves it as the
    // colour tag says (yuv420p, not yuvj420p), as ffmpeg reads it: the
    // bytes are laid out alike. The range is in fullRange, compared apart
    // (y4mFramesOf gives yuvj420p as yuv420p in full range), and the header
    // line, which a y4m output keeps, still carries the tag.
    int pixelFormat = -1;
    bool fullRange = false; // XCOLORRANGE=FULL
    FrameRate rate;         // 25:1 where the header gives none that can be read
    bool rateKnown = false; // an F tag of two positive numbers was read
    char interlacing = '?'; // p, t, b, or ? for unknown or not given
};

// False for a line that cannot be read as a y4m header: no magic or line
// feed, W or H missing, not positive or too large, an unknown C, an I
// other than ?, p, t or b (Im, interlacing frame by frame, is refused as
// ffmpeg refuses it). The pixel format is the C tag's; with no C, that of
// the XYSCSS tag ffmpeg writes beside it (XYSCSS=422 is yuv422p), and with
// neither, or an XYSCSS value not known, 420jpeg (yuv420p). Carriage
// returns are white space between tags, as ffmpeg reads one before the
// line feed (a header written with CRLF). An F that is not two positive
// 32-bit numbers (F0:0, F30, F-30:1) leaves the rate unknown, which ffmpeg
// takes to be 25:1. A, other X tags and tags not known are kept in the
// line untouched.
bool parseY4mHeader(std::string_view line, Y4mHeader &header);

// The header line less any XLENGTH tag, a frame count that a join makes
// wrong, and ending in a bare line feed. A line with neither is kept as it
// is; one with either is made again from its tags, one space between two.
std::string withoutLengthTag(std::string_view line);

// The header of a y4m output whose frames come from `input`'s stream and
// go out at `rate`: the input's line less any XLENGTH tag, ending in a bare
// line feed, with its F tag kept byte for byte when it can be read and is
// `rate` as a number, else replaced by F`rate` (put after H when the line
// has no F; later F tags dropped), so that the output never says F0:0 or
// another rate.
std::string y4mOutputHeader(const Y4mHeader &input, const FrameRate &rate);

// True when y4m has a colour tag for the pixel format.
bool canWriteY4m(int pixelFormat);

// A pixel format as a y4m header reads back: its layout, and whether the
// header says XCOLORRANGE=FULL. yuvj420p, written as C420jpeg
// XCOLORRANGE=FULL, is yuv420p in full range; every other format is itself,
// of no range a header says.
struct Y4mFrames {
    int pixelFormat = -1;
    bool fullRange = false;
};
Y4mFrames y4mFramesOf(int pixelFormat);
// The header ffmpeg's yuv4mpegpipe muxer writes for frames of this size,
// format and rate, progressive and of unknown aspect; full-range formats
// (yuvj420p) get their limited-range twin's tags and XCOLORRANGE=FULL.
// Only for formats that canWriteY4m.
std::string y4mHeaderFor(const FrameDescription &frames, const FrameRate &rate);

// What the bytes read so far where a FRAME line should stand make of it:
// FRAME, then a line feed, or a space or carriage return and parameters up
// to the line feed (ffmpeg reads FRAME\r\n as a frame).
struct FrameLineScan {
    enum Kind { complete, needMore, cutShort, corrupt } kind;
    size_t length = 0; // of the whole line, when complete
};
// `atEnd`: the input has no bytes past these.
FrameLineScan scanFrameLine(std::string_view bytes, bool atEnd);
