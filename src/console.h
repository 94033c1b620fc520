// Where the tool's own text goes: standard output, unless that is the output
// itself.
#pragma once

// Holds /dev/null by its path (O_PATH) on any of descriptors 0, 1 and 2 that
// is closed, so that no file the run opens later takes one of them and
// receives console text, while "-" there still stands for a closed stream.
// False when that cannot be done.
bool fillClosedStandardDescriptors();

#include <cstdio>
#include <string>

// Where the run's text goes, handed to whatever prints.
class Console {
  public:
    // Null says nothing. `advice` is where advice goes: standard error, or
    // null for nowhere.
    explicit Console(FILE *stream, FILE *advice = nullptr) : stream_(stream), advice_(advice) {}

    // Prints one piece of console text and shows it at once. A console that
    // cannot be written (a reader gone, a full device) does not stop the
    // join.
    void say(const char *format, ...) const __attribute__((format(printf, 2, 3)));
    // Prints a line of advice apart from the console text, so that the text
    // stays what scripts read.
    void advise(const std::string &text) const;
    // The descriptor it writes to, or -1.
    int fd() const;

  private:
    FILE *stream_;
    FILE *advice_;
};

// Standard output, but standard error when standard output is the output
// ("-", or a regular file or pipe under any name), and nothing when standard
// error is that too, so that the output holds frames only. Advice goes to
// standard error unless that is the output.
Console consoleFor(const char *outputName);
// Whether a name is standard output: "-", or a regular file or pipe that
// standard output is, under any name (/dev/stdout, a redirection's file).
bool isStandardOutput(const char *name);
// Standard error, unless that is the output.
Console warningsFor(const char *outputName);

// Where each kind of text goes: failures, the dry run and the summary
// always; the banner and progress lines, and warnings, unless the run is
// asked to be quiet.
struct Consoles {
    Console text;
    Console chatter;
    Console warnings;
};
