// The command line: any arguments, cut from the input at NUL bytes, are read
// without a look past them, and read as a model of the rules reads them:
// options up to the first argument that does not start with "--" or up to
// "--"; a valued option given alone takes the next argument as its value;
// an unknown option takes none; the first error is the one reported, and
// the output name is found all the same.
#include "fuzz_check.h"
#include "options.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace {

const char *const valuedOptions[] = {"--size",          "--pixel-format", "--frame-rate",
                                     "--output-format", "--inputs-from",  "--copy-method",
                                     "--framemd5",      "--split"};

// The value's place in the model for each of valuedOptions, in order.
const char *CommandLine::*const valueFields[] = {
    &CommandLine::sizeText,     &CommandLine::pixelFormat, &CommandLine::frameRate,
    &CommandLine::outputFormat, &CommandLine::inputsFrom,  &CommandLine::copyMethods,
    &CommandLine::framemd5,     &CommandLine::split};

void noteError(CommandLine &line, OptionError error, const char *arg) {
    if (line.error != OptionError::none)
        return;
    line.error = error;
    line.badOption = arg;
}

// Takes argv[i] as a valued option when it is one, "--name=value" or "--name"
// and the next argument.
bool takeValued(int argc, char *argv[], int &i, CommandLine &line) {
    const std::string_view arg = argv[i];
    for (size_t option = 0; option < std::size(valuedOptions); ++option) {
        const std::string_view name = valuedOptions[option];
        const char *value = nullptr;
        if (arg == name) {
            value = i + 1 < argc ? argv[++i] : nullptr;
        } else if (arg.substr(0, name.size()) == name && arg.size() > name.size() &&
                   arg[name.size()] == '=') {
            value = arg.size() > name.size() + 1 ? argv[i] + name.size() + 1 : nullptr;
        } else {
            continue;
        }
        if (value == nullptr)
            noteError(line, OptionError::missingValue, argv[i]);
        line.*valueFields[option] = value;
        return true;
    }
    return false;
}

// A flag, or a valued option alone or with "=value".
bool isOption(std::string_view arg) {
    if (arg == "--dry-run" || arg == "--ignore-names" || arg == "--quiet" || arg == "--sync" ||
        arg == "--null" || arg == "--help" || arg == "--version")
        return true;
    for (const char *option : valuedOptions) {
        const std::string_view name = option;
        if (arg.substr(0, name.size()) == name &&
            (arg.size() == name.size() || arg[name.size()] == '='))
            return true;
    }
    return false;
}

CommandLine model(int argc, char *argv[]) {
    CommandLine line;
    int i = 1;
    bool ended = false;
    for (; i < argc && std::string_view(argv[i]).substr(0, 2) == "--"; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            ended = true;
            break;
        }
        if ((arg == "--help" || arg == "--version") && line.error == OptionError::none) {
            (arg == "--help" ? line.help : line.version) = true;
            return line;
        }
        if (arg == "--dry-run")
            line.dryRun = true;
        else if (arg == "--ignore-names")
            line.ignoreNames = true;
        else if (arg == "--quiet")
            line.quiet = true;
        else if (arg == "--sync")
            line.sync = true;
        else if (arg == "--null")
            line.nullSeparated = true;
        else if (!takeValued(argc, argv, i, line))
            noteError(line, OptionError::unknown, argv[i]);
    }
    line.firstName = i;
    // Unless "--" ended the options, a later argument that starts with a
    // dash, save "-" and "-:RANGE" (standard input), is an option after the
    // output name where it is one, else an unknown option.
    for (; !ended && i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-' && arg[1] != ':')
            noteError(line, isOption(arg) ? OptionError::afterOutput : OptionError::unknown,
                      argv[i]);
    }
    return line;
}

std::string describe(const char *value) {
    return value == nullptr ? "none" : '"' + std::string(value) + '"';
}

void compare(const CommandLine &parsed, const CommandLine &expected) {
    if (parsed.help != expected.help || parsed.version != expected.version ||
        parsed.dryRun != expected.dryRun || parsed.ignoreNames != expected.ignoreNames ||
        parsed.quiet != expected.quiet || parsed.sync != expected.sync ||
        parsed.nullSeparated != expected.nullSeparated)
        failCheck("help %d, version %d, dry run %d, names ignored %d, quiet %d, sync %d, "
                  "null %d; expected %d, %d, %d, %d, %d, %d, %d",
                  parsed.help, parsed.version, parsed.dryRun, parsed.ignoreNames, parsed.quiet,
                  parsed.sync, parsed.nullSeparated, expected.help, expected.version,
                  expected.dryRun, expected.ignoreNames, expected.quiet, expected.sync,
                  expected.nullSeparated);
    if (parsed.error != expected.error || parsed.badOption != expected.badOption)
        failCheck("error %d about %s; expected %d about %s", static_cast<int>(parsed.error),
                  describe(parsed.badOption).c_str(), static_cast<int>(expected.error),
                  describe(expected.badOption).c_str());
    for (size_t option = 0; option < std::size(valuedOptions); ++option) {
        const char *value = parsed.*valueFields[option];
        const char *expectedValue = expected.*valueFields[option];
        if (value != expectedValue)
            failCheck("%s is %s; expected %s", valuedOptions[option], describe(value).c_str(),
                      describe(expectedValue).c_str());
    }
    // After --help or --version nothing else is read, and no name wanted.
    if (!expected.help && !expected.version && parsed.firstName != expected.firstName)
        failCheck("the first name is argument %d; expected %d", parsed.firstName,
                  expected.firstName);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // argv[0] is the program; the rest come from the input, each its own
    // heap copy, and the array itself ends with its null entry.
    std::vector<ExactString> arguments;
    arguments.emplace_back("framesplice");
    for (std::string_view piece : splitAtNul(data, size))
        arguments.emplace_back(piece);
    const int argc = static_cast<int>(arguments.size());
    std::unique_ptr<char *[]> argv(new char *[arguments.size() + 1]);
    for (size_t i = 0; i < arguments.size(); ++i)
        argv[i] = arguments[i].c_str();
    argv[arguments.size()] = nullptr;

    const CommandLine parsed = parseCommandLine(argc, argv.get());
    const CommandLine expected = model(argc, argv.get());
    compare(parsed, expected);
    return 0;
}
