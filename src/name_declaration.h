// What a raw file's name says of its frames, by the ways test sequences
// and captures are named: RaceHorses_416x240_30.yuv is 416x240 yuv420p at
// 30 frames a second, Tango2_3840x2160_60fps_10bit_420.yuv 4K yuv420p10le,
// park_joy_720p50.yuv 1280x720 yuv420p at 50, cap_640x360_yuy2.yuv
// 640x360 yuyv422.
#pragma once

#include "frame_description.h"

#include <string_view>

struct NameDeclaration : DeclaredFrames {
    // The format is only the yuv420p that a size with no format token
    // implies, which an option may overrule.
    bool pixelFormatImplied = false;
};

// The tokens of the base name are its parts between _, -, spaces and '.',
// in any case; a '.' between two digits is part of a decimal number, not a
// split. The base name has no directory and no extension: the text after
// the last '.', unless that '.' stands in a decimal number (59.94). A
// token declares:
// - a size: WIDTHxHEIGHT, 2 to 5 digits each, neither zero; one of ffmpeg's
//   size names sqcif, qcif, cif, 4cif, 16cif, hd720, hd1080, uhd2160 and
//   uhd4320, sized by libavutil; a height of 360, 540, 720, 1080, 1440,
//   2160 or 4320 followed by p or i, the 16:9 square-pixel size of that
//   height, and optionally a rate right after it (1080p50, 720p59.94); or
//   WIDTHxHEIGHT followed by p or i and a rate (1280x720p60). The first
//   size counts.
// - a rate: RATEfps, RATEHz, or a bare RATE in the token right after the
//   size, RATE a whole or decimal number as parseDecimalRate reads it
//   (29.97 is 30000/1001). The first rate counts. A rate that comes with
//   an interlaced size (1080i50, or 1080i then 50) is not taken, since
//   names count fields with it in some conventions and frames in others;
//   RATEfps still is.
// - a bit depth 8bit, 10bit, 12bit or 16bit, or a chroma layout 420, 422,
//   444 or 400: together the planar format they make, in little-endian
//   order as test sequences are stored (10bit alone is yuv420p10le).
// - a pixel format: ffmpeg's name for it (nv12, p010, yuv422p10le), or a
//   capture tool's FourCC (i420 and iyuv are yuv420p, yuy2 and yuyv
//   yuyv422, uyvy uyvy422, yvyu yvyu422). It wins over depth and chroma.
// Every other token (4k, pal, cifs, 720px, 29.97.97fps) declares nothing.
// A name that declares a size declares whole frames: of the pixel format
// its tokens give, else of yuv420p. A name that declares only a format
// (capture_nv12.yuv) declares no size.
NameDeclaration declaredByName(std::string_view path);
