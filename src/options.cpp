#include "options.h"

#include <cstring>

namespace {

struct ValuedOption {
    const char *name;
    const char *CommandLine::*value;
};

const ValuedOption valuedOptions[] = {
    {"--size", &CommandLine::sizeText},
    {"--pixel-format", &CommandLine::pixelFormat},
    {"--frame-rate", &CommandLine::frameRate},
    {"--output-format", &CommandLine::outputFormat},
    {"--inputs-from", &CommandLine::inputsFrom},
    // Not shown by --help: for the benchmark and the tests.
    {"--copy-method", &CommandLine::copyMethods},
};

// Every option without a value, in one list, so that the reading before
// the output name and the check after it know the same ones.
struct FlagOption {
    const char *name;
    bool CommandLine::*field;
    bool endsReading; // --help and --version: nothing after them is read
};

const FlagOption flagOptions[] = {
    {"--help", &CommandLine::help, true},
    {"--version", &CommandLine::version, true},
    {"--dry-run", &CommandLine::dryRun, false},
    {"--quiet", &CommandLine::quiet, false},
    {"--ignore-names", &CommandLine::ignoreNames, false},
    {"--sync", &CommandLine::sync, false},
    {"--null", &CommandLine::nullSeparated, false},
};

const FlagOption *flagNamed(const char *arg) {
    for (const FlagOption &flag : flagOptions) {
        if (std::strcmp(arg, flag.name) == 0)
            return &flag;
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
    for (const ValuedOption &option : valuedOptions) {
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
    for (const ValuedOption &option : valuedOptions) {
        const size_t length = std::strlen(option.name);
        if (std::strncmp(arg, option.name, length) == 0 &&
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
        if (const FlagOption *flag = flagNamed(arg)) {
            // --help or --version after an error leaves the error to be told.
            if (flag->endsReading && line.error != OptionError::none)
                continue;
            line.*flag->field = true;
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
