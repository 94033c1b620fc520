// Opening the output and the inputs: each an owned descriptor, or none.
#pragma once

#include "input_argument.h"
#include "owned_file.h"

#include <string>
#include <sys/stat.h>

// The output, created or cut to zero length and held for this run alone;
// not open when it cannot be had. "-" is standard output, written where it
// stands and not cut, as cat writes it: ">> joined.yuv" appends.
OwnedFile openOutput(const std::string &outputName);

// The folder a path names a file in: "." for a bare name, "/" at the root.
std::string folderOf(const std::string &path);

// Whether a FIFO is opened for reading, or only held by its path (O_PATH),
// which no writer takes for a reader.
enum class FifoOpening { open, leave };

// The input an argument names, opened without waiting, and the argument as
// it was read: a name that is a file as it stands is that file, colons and
// all; else (none by that name, a name too long to be one, or one with a
// file where it names a folder) a name ending in a range whose part before
// the colon is a file is that file's range; "-" and "-:RANGE" are standard
// input. Not open when nothing can be opened.
OwnedFile openNamedInput(const char *text, FifoOpening fifos, InputArgument &argument);

// A regular input opened again for the join, without waiting, so that a
// FIFO put in its place since is found changed, not waited on.
OwnedFile openInputAgain(const std::string &path);
// How the join reads a regular input: once from start to end, where a
// larger read-ahead pays off on disk, or frames apart, as a range with a
// step takes them, where reading ahead reads what is left out.
enum class ReadPattern { wholeInOrder, framesApart };
void adviseRead(const OwnedFile &input, off_t size, ReadPattern pattern);

// A stream the look opened without waiting, made to wait: for a FIFO, until
// its writer has written or gone; then every read waits for its bytes.
OwnedFile waitForStream(OwnedFile stream);
