// The names of a split's chunks, made from the output name's one
// printf-style number, as ffmpeg names image sequences and segments:
// "chunk%03d.y4m" gives chunk000.y4m, chunk001.y4m, ...; "%d" and "%0Nd",
// numbered from 0, and "%%" for a percent sign. Pure: no file is looked at.
#pragma once

#include <cstdint>
#include <string>

struct ChunkPattern {
    std::string before; // the text before the number, "%%" made "%"
    std::string after;  // the text after it, likewise
    int width = 0;      // the number's least digits, padded with zeros
};

enum class ChunkPatternRead {
    pattern,     // exactly one number
    noNumber,    // none, or a '%' that starts neither "%%" nor a number
    moreNumbers, // two or more
};

// Reads `name` as a pattern; `pattern` is set only for `pattern`.
ChunkPatternRead readChunkPattern(const std::string &name, ChunkPattern &pattern);

// Whether `name` holds a number to make chunk names from, "%%" not being one.
bool hasChunkNumber(const std::string &name);

// The name of chunk `index` (from 0).
std::string chunkName(const ChunkPattern &pattern, int64_t index);
