// The command line: long options first, then the output and input names.
#pragma once

#include "table_rows.h"

#include <vector>

enum class OptionError { none, unknown, missingValue, afterOutput };

// Each value is null when its option is not given.
struct CommandLine {
    const char *sizeText = nullptr;
    const char *pixelFormat = nullptr;
    const char *frameRate = nullptr;
    const char *outputFormat = nullptr;
    // --copy-method=RUNS[,FRAMES]: not in --help; the benchmark times each
    // copy method with it, and the tests prove each one with it.
    const char *copyMethods = nullptr;
    const char *framemd5 = nullptr; // --framemd5=FILE: per-frame checksums
    // --inputs-from=FILE: more inputs, one a line ("-" is standard input).
    const char *inputsFrom = nullptr;
    // --split=N: the join's frames go into successive outputs of N frames.
    const char *split = nullptr;
    bool help = false;
    bool version = false;
    bool dryRun = false;
    bool quiet = false;
    bool ignoreNames = false;
    bool sync = false;
    bool nullSeparated = false; // --null: the list's names end with NUL
    OptionError error = OptionError::none;
    const char *badOption = nullptr; // the first argument an error is about
    int firstName = 1;               // index of the output name in argv; argc when none
};

// Options stand only before the output name, and "--" ends them. Every
// argument from the first that does not start with "--" is a file name,
// "-" standing for standard input or output; before a "--", a name that
// starts with a dash and is not "-" or "-:RANGE" is a known option placed
// after the output name (afterOutput), or else an unknown option, as it is
// most likely a mistyped one. When an option
// is given twice, the last one counts. After an option error the rest is
// still read, so that `firstName` finds the output name and the console can
// be kept off it; an unknown option is taken to have no separate value.
CommandLine parseCommandLine(int argc, char *argv[]);

// An option as --help and the manual show it, from the one table that also
// reads it.
struct OptionHelp {
    const char *name;
    const char *valueName; // null for an option without a value
    const char *help;
    bool alone; // --help and --version, given without anything else
};

// The options --help shows, in its order.
std::vector<OptionHelp> optionHelp();

// A form of an input argument as --help and the manual show it: the words
// in capitals stand for what the user gives (INPUT, N, FIRST, LAST, STEP),
// in the form and in its help alike.
struct InputFormHelp {
    const char *form;
    const char *help;
};

// The forms of an input argument, in the order --help lists them.
TableRows<InputFormHelp> inputFormHelp();
