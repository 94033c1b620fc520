// How a join moves bytes from an input to the output, chosen by the file
// systems the two are on.
#pragma once

#include "table_rows.h"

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

// No file system has magic number 0: in a row, it stands for any.
constexpr uint32_t anyFileSystem = 0;

// A pairing of file systems and the methods a join between them takes.
struct CopyRow {
    uint32_t input;
    uint32_t output;
    CopyMethods methods; // runs of records, single frames
};

using CopyRows = TableRows<CopyRow>;

// The rows measured on this tool, in the order they are tried.
CopyRows measuredCopyRows();

// The methods of the first row of `rows` that matches both file systems;
// the kernel's copy for a pairing no row matches.
CopyMethods chooseCopyMethods(uint32_t inputFileSystem, uint32_t outputFileSystem, CopyRows rows);

// The methods for copying from a file on one file system to a file on
// another (or the same), given their statfs f_type magic numbers
// (<linux/magic.h>); f_type is cast to 32 bits, the width of every magic
// number.
CopyMethods chooseCopyMethods(uint32_t inputFileSystem, uint32_t outputFileSystem);
