// How a join moves bytes from an input to the output, chosen by the file
// systems the two are on.
#pragma once

#include <cstddef>
#include <cstdint>

enum class CopyMethod {
    kernel, // copy_file_range (sendfile between file systems that refuse it)
    buffer  // read into the join's frame buffer a frame at a time, write it out
};

// The method for copying from a file on one file system to a file on
// another (or the same), given their statfs f_type magic numbers
// (<linux/magic.h>); f_type is cast to 32 bits, the width of every magic
// number.
CopyMethod chooseCopyMethod(uint32_t inputFileSystem, uint32_t outputFileSystem);
