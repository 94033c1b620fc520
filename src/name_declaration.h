// What a raw file's name says of its frames, by the convention the standard
// test sequences are named by: RaceHorses_416x240_30.yuv is 416x240 at 30
// frames a second, Tango2_3840x2160_60fps_10bit_420.yuv 4K yuv420p10le.
#pragma once

#include "frame_description.h"

#include <string_view>

using NameDeclaration = DeclaredFrames;

// The tokens of the base name (no directory, no extension) between _, -, .
// and spaces, without case, declare: a size WIDTHxHEIGHT (2 to 5 digits
// each; the first counts); a rate Nfps or NHz, or a bare number right after
// the size; a bit depth 8bit, 10bit, 12bit or 16bit; a chroma layout 420,
// 422, 444 or 400; or an ffmpeg pixel format name, which wins over depth
// and chroma. Other tokens declare nothing.
NameDeclaration declaredByName(std::string_view path);
