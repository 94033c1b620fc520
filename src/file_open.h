// Opening the output and the inputs: each an owned descriptor, or none.
#pragma once

#include "owned_file.h"

#include <string>

// The output, created or cut to zero length and held for this run alone;
// not open when it cannot be had.
OwnedFile openOutput(const char *outFile);

// An input to read; not open when it cannot be opened, is a directory, or
// is the output file itself.
OwnedFile openInput(const std::string &inFile, const OwnedFile &output);

// A regular input opened before the output is touched, to read how it
// starts; not open for anything else, which is left for the join to meet.
OwnedFile openRegularInput(const std::string &inFile);
