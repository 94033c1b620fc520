// A y4m join appended to standard output (">> clip.y4m") onto a file that
// already holds a y4m stream continues that stream: it writes its records
// only, with no second header, which readers would stop at. It does so only
// onto whole records of the same frames, so that the file reads as one
// stream to its last frame.
#pragma once

#include "y4m_format.h"

#include <cstdint>
#include <string>

// What standard output holds before a join is appended to it.
struct AppendedOutput {
    enum Kind {
        fresh,  // no regular file opened for appending, or an empty one
        y4m,    // a y4m header and whole records
        notY4m, // anything else: no y4m header, or a stream cut inside a record
    } kind = fresh;
    Y4mHeader header;    // of y4m
    int64_t records = 0; // of y4m
    std::string cause;   // of notY4m, in words, where the refusal's text hides it
    // Of y4m and notY4m: whether the file starts with a y4m header (one
    // that may not be read), and its length.
    bool startsAsY4m = false;
    int64_t bytes = 0;
};

// Looks at the file behind `fd` through a descriptor of its own, opened for
// reading: the one the shell opened for appending may not be read.
AppendedOutput lookAtAppendedOutput(int fd);
