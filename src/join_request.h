// What the options ask of the join, read from the command line's texts.
#pragma once

#include "copy_method.h"
#include "failure.h"
#include "frame_description.h"
#include "options.h"

#include <cstdint>

enum class OutputKind { raw, y4m };

// What the options ask for; each `has` false where the option is not given.
struct JoinRequest : DeclaredFrames {
    bool hasOutputKind = false;
    OutputKind outputKind = OutputKind::raw;
    bool dryRun = false;
    // Copy by these methods whatever the file systems are (--copy-method).
    bool hasCopyMethods = false;
    CopyMethods copyMethods = {CopyMethod::fileRange, CopyMethod::fileRange};
    // No property of the frames is read from an input's name.
    bool ignoreNames = false;
    // The join's data is on the disk before the output is put in place.
    bool sync = false;
    // Where the frames' checksums go, as ffmpeg's framemd5 writes them;
    // empty for none, "-" for standard output.
    std::string checksumName;
    // --inputs-from: the list the inputs were read from, which the checksums
    // may not overwrite; empty for none or standard input.
    std::string listName;
    // --split: the frames of each output, the join's frames going into
    // successive outputs named from the output name's number; 0 for none.
    int64_t chunkFrames = 0;
};

// The options' values as a request; a failure when one cannot be used. The
// default size and format must make a frame too, even where nothing uses
// them.
Failure readRequest(const CommandLine &line, JoinRequest &request);
