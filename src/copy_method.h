// How a join moves bytes from an input to the output, chosen by the file
// systems the two are on.
#pragma once

#include <cstddef>
#include <cstdint>

enum class CopyMethod {
    fileRange, // copy_file_range (sendfile between file systems that refuse it)
    pipe,      // splice into a pipe and out of it, the input's pages by reference
    buffer     // read into the join's frame buffer a frame at a time, write it out
};

// The method for each kind of move: whole runs of records, where input and
// output lay them out alike (raw to raw, y4m to y4m), and single frames, in
// a conversion or behind a FRAME line with parameters.
struct CopyMethods {
    CopyMethod runs;
    CopyMethod frames;
};

inline bool operator==(CopyMethods a, CopyMethods b) {
    return a.runs == b.runs && a.frames == b.frames;
}

// The methods for copying from a file on one file system to a file on
// another (or the same), given their statfs f_type magic numbers
// (<linux/magic.h>); f_type is cast to 32 bits, the width of every magic
// number.
CopyMethods chooseCopyMethods(uint32_t inputFileSystem, uint32_t outputFileSystem);
