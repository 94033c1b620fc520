// What a raw file's name says of its frames, by the ways test sequences
// and captures are named: RaceHorses_416x240_30.yuv is 416x240 yuv420p at
// 30 frames a second, Tango2_3840x2160_60fps_10bit_420.yuv 4K yuv420p10le,
// CatRobot1_3840x2160p_60_10_709_420.yuv the same at 60, park_joy_720p50.yuv
// 1280x720 yuv420p at 50, cap_640x360_yuy2.yuv 640x360 yuyv422.
#pragma once

#include "frame_description.h"

#include <cstdint>
#include <string_view>

// How a name gives its pixel format, which decides the formats it agrees
// with.
enum class FormatClaim : uint8_t {
    none,
    // A format's own name or FourCC (nv12, p010, i420): that format alone.
    formatName,
    // Depth, chroma or HDR tokens (10bit, 420, hdr): every format of that
    // depth and chroma (sameDepthAndChroma); pixelFormat is the planar one
    // they make, which the join takes where nothing else gives a format.
    depthAndChroma,
    // Only the yuv420p that a size with no format token implies, which an
    // option may overrule.
    sizeOnly,
};

struct NameDeclaration : DeclaredFrames {
    FormatClaim formatClaim = FormatClaim::none;
};

// The tokens of the base name are its parts between _, -, spaces and '.',
// in any case; a '.' between two digits is part of a decimal number, not a
// split. The base name has no directory and no extension: the text after
// the last '.', unless that '.' stands in a decimal number (59.94). A
// depth followed by the token bit or bits (10-bit) is one token. A token
// declares:
// - a size: WIDTHxHEIGHT, 2 to 5 digits each, neither zero, followed by
//   nothing, by p or i and optionally a rate (1280x720p, 1280x720p60), or
//   by @ and a rate (1080x1920@15); one of ffmpeg's size names sqcif, qcif,
//   cif, 4cif, 16cif, hd720, hd1080, uhd2160 and uhd4320, sized by
//   libavutil; a height of 360, 540, 720, 1080, 1440, 2160 or 4320
//   followed by p or i, the 16:9 square-pixel size of that height, and
//   optionally a rate right after it (1080p50, 720p59.94, 1080p2997), or
//   at the end of a word (dark720p).
// - a rate: RATEfps or RATEHz anywhere; a bare RATE or RATEp in the token
//   right after a size; RATE a whole or decimal number as parseRateInName
//   reads it (29.97 and 2997 are 30000/1001). A rate that comes with an
//   interlaced size (1080i50, or 1080i then 50) is not taken, since names
//   count fields with it in some conventions and frames in others;
//   RATEfps still is.
// - a bit depth: 8b, 10bit, 12bits (8, 10, 12 or 16 and b, bit or bits),
//   or a bare 8, 10, 12 or 16 right after the rate that follows a
//   WIDTHxHEIGHTp token (CatRobot1_3840x2160p_60_10_709_420).
// - a chroma layout: 420, 422, 444 or 400, P420, P422 or P444, and mono
//   and gray for 400; or a depth and a chroma together (8b444, 10bit420,
//   420p10, yuv420p10).
// - HDR: hdr, hdr10, pq, hlg or bt2100, which is 10 bits where no token
//   gives a depth.
// - a pixel format: ffmpeg's name for it (nv12, p010, yuv422p10le), or a
//   capture tool's FourCC (formatNameOfFourCC). It wins over depth and
//   chroma.
// Depth and chroma make a planar format in little-endian order, as test
// sequences are stored: 4:2:0 where no chroma is given, 8 bits where no
// depth is (10bit alone is yuv420p10le, gray with 12bit gray12le). Every
// other token (4k, pal, cifs, 720px, 709, 29.97.97fps, and a width and a
// height in two tokens, 856_480) declares nothing. Where two tokens
// disagree on a property (two sizes, 8bit and 10b, 420 and 444, two rates),
// the name declares nothing of it; a disagreement on depth or chroma
// leaves the name without a format. A name that declares a size declares
// whole frames: of the pixel format its tokens give, else of yuv420p
// (FormatClaim::sizeOnly). A name that declares only a format
// (capture_nv12.yuv) declares no size.
NameDeclaration declaredByName(std::string_view path);

// ffmpeg's name for a capture FourCC, in any case: i420 and iyuv are
// yuv420p, i422 yuv422p, i444 yuv444p, yuy2 and yuyv yuyv422, uyvy
// uyvy422, yvyu yvyu422, y800 gray. Null for any other text.
const char *formatNameOfFourCC(std::string_view fourCC);
