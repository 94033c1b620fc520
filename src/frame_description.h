// What a frame is: its picture size, pixel format and length in bytes, and
// the rate frames are shown at. Values made once and passed to whoever needs
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#ifndef FRAMESPLICE_WIDTH
#define FRAMESPLICE_WIDTH 1920
#endif
#ifndef FRAMESPLICE_HEIGHT
#define FRAMESPLICE_HEIGHT 1080
#endif

struct FrameSize {
    int width = 0;
    int height = 0;

    std::string text() const; // "1920x1080"
};

// Pixels per line, lines per frame, libavutil's pixel format (an
// AVPixelFormat), and bytes per frame as ffmpeg's raw video stores them:
// planes back to back, no padding, chroma planes of odd sizes rounded up.
struct FrameDescription {
    int width = 0;
    int height = 0;
    int pixelFormat = -1;
    size_t frameBytes = 0;

    // "1920x1080 yuv420p", the format as ffmpeg names it.
    std::string text() const;
};

// Frames per second as a fraction, kept as it was written ("50:2" stays
// 50:2) and compared as a number. Both sides are positive and fit in 32
// bits, as y4m headers and ffmpeg keep them, so products of two never
// overflow.
struct FrameRate {
    int64_t numerator = 25;
    int64_t denominator = 1;

    bool sameRateAs(const FrameRate &other) const {
        return numerator * other.denominator == other.numerator * denominator;
    }
    // The same rate in lowest terms: 50:2 is 25:1.
    FrameRate reduced() const;
    std::string text() const; // "25:1"
};

// What one source (the options, a file name) says of frames: each
// property only where its `has` is set.
struct DeclaredFrames {
    // The largest first and the flags together: every input's name keeps
    // one, in a join of many inputs.
    FrameRate rate;
    FrameSize size;
    int pixelFormat = -1;
    bool hasSize = false;
    bool hasPixelFormat = false;
    bool hasRate = false;
};

// The frames of a run where nothing else gives them: the size the tool's
// build sets, yuv420p. Built once.
const FrameDescription &defaultFrames();

enum class DescriptionResult { described, badSize, tooLarge, unknownFormat, noFrameLayout };

// WIDTHxHEIGHT (decimal digits, read whole: badSize for a zero side,
// tooLarge past what libavutil accepts for a picture), or a size name
// such as hd1080 or cif, sized by libavutil.
DescriptionResult parseFrameSize(const char *text, FrameSize &size);
// A pixel format name such as yuv420p; formats that only live on a device
// (hardware surfaces) have no bytes to store and are refused.
DescriptionResult parsePixelFormat(const char *name, int &pixelFormat);
DescriptionResult describeFrames(FrameSize size, int pixelFormat, FrameDescription &frames);
const char *pixelFormatName(int pixelFormat);
// Whether two pixel formats hold samples of one depth in one chroma layout,
// as libavutil describes them (the first component's depth, the chroma
// subsampling, the number of components), both luma and chroma or gray:
// yuv420p10le, p010le and yuv420p10be are 10-bit 4:2:0, nv12 is 8-bit 4:2:0
// as yuv420p is. RGB, palettes, floats, Bayer mosaics and device formats
// are of no depth and chroma that a name can state.
bool sameDepthAndChroma(int a, int b);
// Frames as messages show them: "1920x1080 yuv420p".
std::string framesText(FrameSize size, int pixelFormat);

// "25", "30000/1001", "25:1", a decimal such as "12.5" or "29.97" (read
// by parseDecimalRate), or a name such as ntsc, pal or film (libavutil's);
// false for anything else, zero, a sign, or a rate whose reduced fraction
// does not fit in 32 bits. The rate is exact and reduced.
bool parseFrameRate(const char *text, FrameRate &rate);

// Digits with at most one '.' between two of them. A decimal that shows
// N * 1000/1001 rounded to its digits is that fraction: 29.97, 29.970 and
// 23.976 are 30000/1001 and 24000/1001, and so are 23.98, 5.994 (6000/1001)
// and 47.95 (48000/1001), as the NTSC family of rates is written. Every
// other decimal is exact (12.5 is 25:2, 25.000 is 25). Reduced; false for
// zero or a rate that does not fit in 32 bits.
bool parseDecimalRate(std::string_view text, FrameRate &rate);

// A rate as file names write it: as parseDecimalRate reads it, and the NTSC
// rates in digits without their point, 2398, 2997, 5994 and 11988, as
// 24000/1001, 30000/1001, 60000/1001 and 120000/1001 (no name means 2997
// frames a second). Digits with a leading zero (0001, 007) are an index,
// not a rate; 0 alone is none either.
bool parseRateInName(std::string_view text, FrameRate &rate);
