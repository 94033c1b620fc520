#include "options.h"

#include <cstring>
#include <iterator>

namespace {

#define FRAMESPLICE_TEXT(value) #value
#define FRAMESPLICE_NUMBER_TEXT(value) FRAMESPLICE_TEXT(value)
#define FRAMESPLICE_DEFAULT_SIZE                                                                   \
    FRAMESPLICE_NUMBER_TEXT(FRAMESPLICE_WIDTH) "x" FRAMESPLICE_NUMBER_TEXT(FRAMESPLICE_HEIGHT)

// Every option, once: how it is read, and how --help and the manual show
// it. Options with a value come first, as --help lists them.
struct OptionRow {
    const char *name;
    const char *valueName;           // null for an option without a value
    const char *CommandLine::*value; // where a value goes
    bool CommandLine::*flag;         // where an option without a value goes
    bool endsReading;                // --help and --version: nothing after them is read
    const char *help;                // null: not shown, for the benchmark and the tests
};

const OptionRow optionTable[] = {
    {"--size", "WxH", &CommandLine::sizeText, nullptr, false,
     "frame size in pixels, or a name such as cif or hd1080 (default " FRAMESPLICE_DEFAULT_SIZE
     ")"},
    {"--pixel-format", "NAME", &CommandLine::pixelFormat, nullptr, false,
     "pixel format as ffmpeg names it, such as yuv420p, yuv422p10le, nv12 or uyvy422, or a "
     "FourCC such as i420 or yuy2 (default yuv420p)"},
    {"--frame-rate", "RATE", &CommandLine::frameRate, nullptr, false,
     "frames per second of a y4m output, such as 25, 30000/1001, 29.97 or ntsc (default 25)"},
    {"--output-format", "FMT", &CommandLine::outputFormat, nullptr, false,
     "raw or y4m (default y4m for an OUTPUT ending in .y4m)"},
    {"--framemd5", "FILE", &CommandLine::framemd5, nullptr, false,
     "write each frame's MD5 to FILE as ffmpeg -f framemd5 does for the output (- for standard "
     "output)"},
    {"--split", "N", &CommandLine::split, nullptr, false,
     "write the join as successive outputs of N frames each (the last may hold fewer), named "
     "from OUTPUT's one number such as %03d, counted from 0 (%% for a percent sign); a FILE of "
     "--framemd5 with a number gives each output its own checksums"},
    {"--inputs-from", "FILE", &CommandLine::inputsFrom, nullptr, false,
     "more inputs, one a line, after those given here; - is standard input"},
    {"--copy-method", "RUNS[,FRAMES]", &CommandLine::copyMethods, nullptr, false, nullptr},
    {"--dry-run", nullptr, nullptr, &CommandLine::dryRun, false,
     "check everything and show the join; write nothing"},
    {"--quiet", nullptr, nullptr, &CommandLine::quiet, false,
     "no banner, progress or warnings; failures and the summary still show"},
    {"--ignore-names", nullptr, nullptr, &CommandLine::ignoreNames, false,
     "read no frame size, format or rate from the names, and check none against the join"},
    {"--sync", nullptr, nullptr, &CommandLine::sync, false,
     "have the join's data on the disk before the output takes its name (and before an output "
     "written in place is done), as dd conv=fsync"},
    {"--null", nullptr, nullptr, &CommandLine::nullSeparated, false,
     "the names in the --inputs-from list end with a NUL, not a line feed, as find -print0 "
     "writes them"},
    {"--help", nullptr, nullptr, &CommandLine::help, true, "show this help"},
    {"--version", nullptr, nullptr, &CommandLine::version, true, "show the version"},
};

// Every form an input argument takes, once: the range it ends in is read
// by splitRange (input_argument.h).
const InputFormHelp inputForms[] = {
    {"INPUT:N", "frame N alone"},
    {"INPUT:FIRST-LAST", "frames FIRST to LAST, both included"},
    {"INPUT:FIRST-", "frames FIRST to the last whole frame"},
    {"INPUT:FIRST-LAST/STEP", "every STEP-th frame: FIRST, FIRST+STEP, ... up to LAST"},
    {"INPUT:FIRST-/STEP", "every STEP-th frame from FIRST to the end (INPUT:0-/8: every 8th)"},
};

const OptionRow *flagNamed(const char *arg) {
    for (const OptionRow &row : optionTable) {
        if (row.flag != nullptr && std::strcmp(arg, row.name) == 0)
            return &row;
    }
    return nullptr;
}

// Matches "--name=value" and "--name value"; the value is null when it is
// missing or empty.
bool takeValuedOption(const char *name, int argc, char *argv[], int &i, const char *&value) {
    const char *arg = argv[i];
    size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0)
        return false;
    if (arg[length] == '=') {
        value = arg[length + 1] != '\0' ? arg + length + 1 : nullptr;
        return true;
    }
    if (arg[length] != '\0')
        return false;
    value = i + 1 < argc ? argv[++i] : nullptr;
    return true;
}

// True when argv[i] (and its value, if separate) is one of the valued
// options, which is then set or its error noted.
bool takeAnyValuedOption(int argc, char *argv[], int &i, CommandLine &line) {
    const char *arg = argv[i];
    for (const OptionRow &option : optionTable) {
        if (option.value == nullptr)
            continue;
        const char *value = nullptr;
        if (!takeValuedOption(option.name, argc, argv, i, value))
            continue;
        if (value == nullptr && line.error == OptionError::none) {
            line.error = OptionError::missingValue;
            line.badOption = arg;
        }
        line.*option.value = value;
        return true;
    }
    return false;
}

// A name that starts with a dash is taken for a mistyped option, as in
// coreutils, so that it cannot become an input that is "not found": "-"
// and "-:RANGE" name standard input, and "--" or "./-z" name such files.
bool looksLikeOption(const char *arg) {
    return arg[0] == '-' && arg[1] != '\0' && arg[1] != ':';
}

// An option as it would be given before the output name: a flag, or a
// valued option with or without "=value".
bool isKnownOption(const char *arg) {
    if (flagNamed(arg) != nullptr)
        return true;
    for (const OptionRow &option : optionTable) {
        const size_t length = std::strlen(option.name);
        if (option.value != nullptr && std::strncmp(arg, option.name, length) == 0 &&
            (arg[length] == '\0' || arg[length] == '='))
            return true;
    }
    return false;
}

} // namespace

CommandLine parseCommandLine(int argc, char *argv[]) {
    CommandLine line;
    int i = 1;
    bool optionsEnded = false;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            ++i;
            optionsEnded = true;
            break;
        }
        if (const OptionRow *flag = flagNamed(arg)) {
            // --help or --version after an error leaves the error to be told.
            if (flag->endsReading && line.error != OptionError::none)
                continue;
            line.*flag->flag = true;
            if (flag->endsReading)
                return line;
            continue;
        }
        if (!takeAnyValuedOption(argc, argv, i, line) && line.error == OptionError::none) {
            line.error = OptionError::unknown;
            line.badOption = arg;
        }
    }
    line.firstName = i;
    for (; !optionsEnded && i < argc; ++i) {
        if (looksLikeOption(argv[i]) && line.error == OptionError::none) {
            line.error = isKnownOption(argv[i]) ? OptionError::afterOutput : OptionError::unknown;
            line.badOption = argv[i];
        }
    }
    return line;
}

std::vector<OptionHelp> optionHelp() {
    std::vector<OptionHelp> shown;
    for (const OptionRow &row : optionTable) {
        if (row.help != nullptr)
            shown.push_back({row.name, row.valueName, row.help, row.endsReading});
    }
    return shown;
}

TableRows<InputFormHelp> inputFormHelp() {
    return {inputForms, std::size(inputForms)};
}
