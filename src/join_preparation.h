// Everything a run decides before it touches the output, in the order it
// decides it. The run and its dry run both prepare here, and the tests call
// the same function, so that what one refuses the other refuses too.
#pragma once

#include "checksum_file.h"
#include "chunk_names.h"
#include "copy_method.h"
#include "failure.h"
#include "frame_buffer.h"
#include "frame_reader.h"
#include "input_list.h"
#include "input_notes.h"
#include "input_probe.h"
#include "join_plan.h"
#include "join_request.h"
#include "output_file.h"
#include "output_site.h"
#include "owned_file.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// A join ready to run, or to be shown by a dry run.
struct PreparedJoin {
    // The inputs' names, which the probes' arguments point into.
    InputNames names;
    JoinPlan plan;
    // What the look found, input by input.
    std::vector<InputProbe> probes;
    // By input, the streams the looks opened.
    std::map<size_t, OwnedFile> streams;
    // The regular files the looks opened, held for a run's join as far as
    // the run may hold files open; the join opens any other again.
    HeldFiles heldFiles;
    // The first input's reader, where it is a stream whose start was read
    // before the join; it holds the bytes read, which cannot be read again.
    std::unique_ptr<FrameReader> firstReader;
    // Under each input, lines that hint its frames may not be what the join
    // takes them for, or nothing: a dry run shows them, a run warns.
    InputHints hints;
    // The join's one frame buffer; empty when the frames are not known yet.
    FrameBuffer buffer;
    // Where the output's name leads and how the join is written there.
    OutputSite site;
    // The file the join is written into, taken as the site's way says; a
    // dry run lets it go unwritten.
    std::unique_ptr<OutputFile> output;
    // --sync: the join's data on the disk before it takes the output's name.
    bool sync = false;
    // --framemd5: where the frames' checksums go; empty for none.
    std::string checksumName;
    // Where that name leads, looked at once as the output's is.
    OutputSite checksumSite;
    // The file the checksums are written into, made as the output's is; a
    // dry run lets it go unwritten.
    std::unique_ptr<ChecksumFile> checksums;
    // --split: the frames of each chunk, and how the chunks are named from
    // the output name's number; 0 for a join into one output. A split takes
    // no output here: each chunk takes its own when its frames come.
    int64_t chunkFrames = 0;
    ChunkPattern chunkNames;
    // --framemd5 with a number in its name and --split: each chunk's
    // checksums go into a file of their own, named so; none is made here.
    bool checksumsByChunk = false;
    ChunkPattern checksumNames;
    // The copy methods --copy-method forces, for the benchmark.
    bool hasForcedCopyMethods = false;
    CopyMethods forcedCopyMethods = {CopyMethod::fileRange, CopyMethod::fileRange};
};

// The stream the look at input `input` opened, taken from `streams`; not
// open where it opened none.
OwnedFile takeStream(std::map<size_t, OwnedFile> &streams, size_t input);

// In order, the first failure winning:
// 0. with --split, refuses standard output, and an output or checksum
//    name without one number to name the chunks by;
// 1. looks at every input once, without waiting, and holds what it opened
//    for the join: streams, and regular files as far as the run may;
// 2. refuses standard input given twice and an empty range;
// 3. looks at where the output's name leads, and refuses an input that is
//    the output under any name, and a checksum file that is an input, the
//    output or standard input;
// 4. reads the start of a stream that comes first (not in a dry run);
// 5. plans the join's frames and output, a y4m output where standard
//    output is a y4m file appended to (">>"), and refuses checksums of a
//    format ffmpeg hashes otherwise than it is stored;
// 6. checks every input against the plan, in command-line order, then the
//    output's name;
// 7. checks the samples of raw inputs against the format, and notes what
//    may show a wrong frame size or format;
// 8. takes the frame buffer;
// 9. checks that a join appended to standard output (">>") continues a y4m
//    stream of its frames there, or raw frames of its size, or an empty file;
// 10. chooses how the output is written, making the file the join would be
//    written into beside it and trying there what the file system can do,
//    reserves the output's room where that pays and checks the rest, the
//    checksum file's too, against the free room its file system reports,
//    and makes the checksum file;
//    a split instead refuses a chunk's name that is an input, for as many
//    chunks as the inputs' known frames fill, and leaves each chunk's output
//    and checksums to the run.
// Nothing here writes, cuts or replaces the output; `inputs` is kept in
// `prepared`, as the probes' arguments point into it. REQUIRES: at least one input.
// The output taken as `prepared.site` says, for a join or a split's chunk:
// a file beside it made and tried where it could be written so, and the
// way chosen again from what the trial showed.
Failure takeOutput(const std::string &outputName, PreparedJoin &prepared);

// The checksum file `prepared.checksumName`, made as the output is.
Failure takeChecksumFile(LookFor purpose, PreparedJoin &prepared);

// An input that is the file `site` leads to, under any name.
Failure inputThatIsOutput(const OutputSite &site, const std::vector<InputProbe> &probes);

Failure prepareJoin(const JoinRequest &request, const std::string &outputName, InputNames inputs,
                    PreparedJoin &prepared);
