// The command line read into values: options first, then names.
#include "options.h"

#include "join_request.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One row of the option table: the arguments, the four valued options expected (null when not
// given), the expected error and the option it blames, and firstName, the argv index of the first
// name, with the program name at index 0.
struct OptionCase {
    std::vector<std::string> args; // after the program name
    const char *size;
    const char *pixelFormat;
    const char *frameRate;
    const char *outputFormat;
    OptionError error;
    const char *badOption;
    // In {"--size","cif","--pixel-format","nv12","out"} firstName is 5, because "out" is argv[5].
    // With no name at all, as in {"--frame-rate"}, it equals argc, which is 2.
    int firstName;
};

// Gives null the printable text "(none)", so EXPECT_STREQ shows an absent option readably and two
// absent values compare equal.
const char *text(const char *value) {
    return value != nullptr ? value : "(none)";
}

// Each row is parsed on its own. The table covers joined and separate values and repeats, where
// the last wins ("--size=cif --size=hd720" gives "hd720"). It also covers "--" ending the options,
// names that start with a dash, and errors past which the output name is still located.
TEST(CommandLine, ReadsOptionsBeforeTheNames) {
    const OptionError ok = OptionError::none;
    const OptionCase cases[] = {
        {{"out", "a"}, nullptr, nullptr, nullptr, nullptr, ok, nullptr, 1},
        {{"--size=cif", "out"}, "cif", nullptr, nullptr, nullptr, ok, nullptr, 2},
        {{"--size", "cif", "--pixel-format", "nv12", "out"},
         "cif",
         "nv12",
         nullptr,
         nullptr,
         ok,
         nullptr,
         5},
        {{"--frame-rate=30000/1001", "--output-format=y4m", "out"},
         nullptr,
         nullptr,
         "30000/1001",
         "y4m",
         ok,
         nullptr,
         3},
        {{"--size=cif", "--size=hd720", "out"}, "hd720", nullptr, nullptr, nullptr, ok, nullptr, 3},
        {{"--", "--size=cif"}, nullptr, nullptr, nullptr, nullptr, ok, nullptr, 2},
        // A name that starts with a dash is a misplaced or mistyped option,
        // unless "--" came before it; "-" and "-:RANGE" are standard input.
        {{"out", "--size=cif"},
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         OptionError::afterOutput,
         "--size=cif",
         1},
        {{"out", "a", "--pixel-format", "nv12"},
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         OptionError::afterOutput,
         "--pixel-format",
         1},
        {{"out", "a", "--ignore-names", "--nope"},
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         OptionError::afterOutput,
         "--ignore-names",
         1},
        {{"out", "--sizes=cif", "--dry-run"},
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         OptionError::unknown,
         "--sizes=cif",
         1},
        {{"out", "--dry-run=yes"},
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         OptionError::unknown,
         "--dry-run=yes",
         1},
        {{"keep.yuv", "-z", "a.yuv"},
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         OptionError::unknown,
         "-z",
         1},
        {{"-z", "out"}, nullptr, nullptr, nullptr, nullptr, OptionError::unknown, "-z", 1},
        {{"--", "out", "-z", "--x"}, nullptr, nullptr, nullptr, nullptr, ok, nullptr, 2},
        {{"-", "-", "-:10-99", "./-z"}, nullptr, nullptr, nullptr, nullptr, ok, nullptr, 1},
        {{"--sizes=cif", "out"},
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         OptionError::unknown,
         "--sizes=cif",
         2},
        {{"--frame-rate"},
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         OptionError::missingValue,
         "--frame-rate",
         2},
        {{"--output-format=", "out"},
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         OptionError::missingValue,
         "--output-format=",
         2},
        // Past an error the output name is still found, and the first error
        // is the one reported.
        {{"--colour", "out.yuv", "a.yuv"},
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         OptionError::unknown,
         "--colour",
         2},
        {{"--colour", "--size", "cif", "--nope", "out"},
         "cif",
         nullptr,
         nullptr,
         nullptr,
         OptionError::unknown,
         "--colour",
         5},
        {{"--nope", "--help", "out"},
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         OptionError::unknown,
         "--nope",
         3},
    };
    for (const OptionCase &c : cases) {
        // argv[0] holds a program name, so a row's arguments start at index 1, the same counting
        // firstName uses. const_cast only fits the char ** parameter; the strings stay owned by
        // the table for the whole test.
        std::vector<char *> argv = {const_cast<char *>("framesplice")};
        for (const std::string &arg : c.args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        // The printed argument list goes with each failure, so the row that broke can be
        // identified.
        std::string title = testing::PrintToString(c.args);
        // The count comes from the vector, which ends without a null pointer, so the parser must
        // be bounded by argc.
        CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_STREQ(text(line.sizeText), text(c.size)) << title;
        EXPECT_STREQ(text(line.pixelFormat), text(c.pixelFormat)) << title;
        EXPECT_STREQ(text(line.frameRate), text(c.frameRate)) << title;
        EXPECT_STREQ(text(line.outputFormat), text(c.outputFormat)) << title;
        // Only the first error is compared. For {"--colour","--size","cif","--nope","out"} the
        // error is unknown and blames "--colour", yet "--size cif" is still read and firstName is
        // 5.
        EXPECT_EQ(line.error, c.error) << title;
        EXPECT_STREQ(text(line.badOption), text(c.badOption)) << title;
        EXPECT_EQ(line.firstName, c.firstName) << title;
    }
}

// --help or --version is set even when an unknown option follows it. Only the flag is checked
// here, not the error.
TEST(CommandLine, HelpAndVersionStopReading) {
    char program[] = "framesplice", help[] = "--help", version[] = "--version",
         unknown[] = "--nope";
    char *helpArgs[] = {program, help, unknown};
    EXPECT_TRUE(parseCommandLine(3, helpArgs).help);
    char *versionArgs[] = {program, version, unknown};
    EXPECT_TRUE(parseCommandLine(3, versionArgs).version);
}

// Flags count only before the first name. The first call puts all four before "out", which is
// argv[6], and all four are set. The second call puts "out" first, so none is set and the first
// flag after it is an afterOutput error.
TEST(CommandLine, FlagsAreOptionsLikeAnyOther) {
    char program[] = "framesplice", dryRun[] = "--dry-run", size[] = "--size=cif", out[] = "out",
         ignoreNames[] = "--ignore-names", sync[] = "--sync", null[] = "--null";
    char *args[] = {program, size, dryRun, ignoreNames, sync, null, out};
    CommandLine line = parseCommandLine(7, args);
    EXPECT_TRUE(line.dryRun);
    EXPECT_TRUE(line.ignoreNames);
    EXPECT_TRUE(line.sync);
    EXPECT_TRUE(line.nullSeparated);
    EXPECT_EQ(line.firstName, 6);
    char *after[] = {program, out, dryRun, ignoreNames, sync, null};
    line = parseCommandLine(6, after);
    EXPECT_FALSE(line.dryRun);
    EXPECT_FALSE(line.ignoreNames);
    EXPECT_FALSE(line.sync);
    EXPECT_FALSE(line.nullSeparated);
    EXPECT_EQ(line.error, OptionError::afterOutput);
}

// The list of inputs is a valued option as any other: its value may be
// "-", and it may be the only name after it (the output).
TEST(CommandLine, ReadsTheListOfInputsAsAValuedOption) {
    // In "--inputs-from -", the "-" is the option's value rather than a standard-input name, so
    // firstName is 3, the index of "out".
    char program[] = "framesplice", from[] = "--inputs-from", dash[] = "-",
         fromList[] = "--inputs-from=frames.txt", out[] = "out", empty[] = "--inputs-from=";
    char *separate[] = {program, from, dash, out};
    CommandLine line = parseCommandLine(4, separate);
    EXPECT_STREQ(text(line.inputsFrom), "-");
    EXPECT_EQ(line.firstName, 3);
    EXPECT_EQ(line.error, OptionError::none);
    char *joined[] = {program, fromList, out};
    line = parseCommandLine(3, joined);
    EXPECT_STREQ(text(line.inputsFrom), "frames.txt");
    EXPECT_EQ(line.firstName, 2);
    // An empty value after "=" is missingValue, as with the other valued options.
    char *missing[] = {program, empty, out};
    line = parseCommandLine(3, missing);
    EXPECT_EQ(line.error, OptionError::missingValue);
    char *afterOutput[] = {program, out, fromList};
    // A valued option after the output is refused even in its joined form.
    EXPECT_EQ(parseCommandLine(3, afterOutput).error, OptionError::afterOutput);
}

// --copy-method=RUNS[,FRAMES], not shown by --help: one method sets both,
// and a value it cannot use is an option not known, which changes nothing.
TEST(CopyMethodOption, ForcesTheMethodsItNamesAndRefusesTheRest) {
    // The argument "kernel" maps to CopyMethod::fileRange, as the rows that use it show.
    const CopyMethod kernel = CopyMethod::fileRange, pipe = CopyMethod::pipe,
                     buffer = CopyMethod::buffer;
    // In each row, forced says whether the request must mark the methods as given, and methods
    // holds the runs method, then the frames method.
    struct Case {
        std::vector<std::string> args; // after the program name
        bool forced;
        CopyMethods methods;
        const char *refusal; // the console text of a refused run; empty when taken
    } cases[] = {
        {{"out", "a"}, false, {kernel, kernel}, ""},
        {{"--copy-method=pipe", "out"}, true, {pipe, pipe}, ""},
        {{"--copy-method", "kernel,buffer", "out"}, true, {kernel, buffer}, ""},
        {{"--copy-method=buffer,pipe", "out"}, true, {buffer, pipe}, ""},
        {{"--copy-method=pipe", "--copy-method=buffer", "out"}, true, {buffer, buffer}, ""},
        {{"--copy-method=fast", "out"}, false, {}, "Option \"--copy-method=fast\" is not known\n"},
        {{"--copy-method", "Pipe", "out"},
         false,
         {},
         "Option \"--copy-method=Pipe\" is not known\n"},
        {{"--copy-method=kernel,", "out"},
         false,
         {},
         "Option \"--copy-method=kernel,\" is not known\n"},
        {{"--copy-method=,pipe", "out"},
         false,
         {},
         "Option \"--copy-method=,pipe\" is not known\n"},
        {{"--copy-method=pipe,pipe,pipe", "out"},
         false,
         {},
         "Option \"--copy-method=pipe,pipe,pipe\" is not known\n"},
        {{"--copy-method=", "out"}, false, {}, "Option \"--copy-method=\" needs a value\n"},
        {{"--copy-method"}, false, {}, "Option \"--copy-method\" needs a value\n"},
    };
    // One name sets both runs and frames, and the last option given wins. A leading or trailing
    // comma, a third name, or a different letter case ("Pipe") is refused. The separate form is
    // reported joined, as "--copy-method=Pipe".
    for (const Case &c : cases) {
        std::vector<char *> argv = {const_cast<char *>("framesplice")};
        for (const std::string &arg : c.args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        SCOPED_TRACE(testing::PrintToString(c.args));
        JoinRequest request;
        // The parsed line becomes a request. A refusal comes back as a Failure, which reportOf
        // turns into console text and an exit status.
        const Failure failed =
            readRequest(parseCommandLine(static_cast<int>(argv.size()), argv.data()), request);
        const FailureReport report = reportOf(failed);
        EXPECT_EQ(report.text, c.refusal);
        // The status is expected to be 1 for each refused row and 0 when the option is taken.
        EXPECT_EQ(report.status, *c.refusal != '\0' ? 1 : 0);
        // A refused run leaves nothing in the request worth checking.
        if (failed)
            continue;
        EXPECT_EQ(request.hasCopyMethods, c.forced);
        // Methods are compared only when forced, so the {kernel, kernel} of the first row is never
        // checked against the request's default.
        if (c.forced) {
            EXPECT_EQ(request.copyMethods.runs, c.methods.runs);
            EXPECT_EQ(request.copyMethods.frames, c.methods.frames);
        }
    }
}

} // namespace

// --framemd5 takes its file name as any valued option takes its value,
// "-" included; the last one given counts.
TEST(CommandLine, Framemd5TakesAFileName) {
    // Each row holds the arguments, the expected file name (null when refused), the error, and
    // firstName counted as in the option table above.
    struct Case {
        std::vector<std::string> args;
        const char *framemd5;
        OptionError error;
        int firstName;
    };
    // In {"--framemd5","-","out","in"} the "-" is the value, so firstName is 3, at "out". Placed
    // after the names, as in the last row, the option is an afterOutput error and no file name is
    // recorded.
    const Case cases[] = {
        {{"--framemd5=sums.md5", "out", "in"}, "sums.md5", OptionError::none, 2},
        {{"--framemd5", "sums.md5", "out", "in"}, "sums.md5", OptionError::none, 3},
        {{"--framemd5", "-", "out", "in"}, "-", OptionError::none, 3},
        {{"--framemd5=a", "--framemd5=b", "out"}, "b", OptionError::none, 3},
        {{"--framemd5=", "out"}, nullptr, OptionError::missingValue, 2},
        {{"--framemd5"}, nullptr, OptionError::missingValue, 2},
        {{"out", "in", "--framemd5=sums.md5"}, nullptr, OptionError::afterOutput, 1},
    };
    for (const Case &c : cases) {
        // argv is built as in the option table: the program name first, then arguments borrowed
        // from the row.
        std::vector<char *> argv = {const_cast<char *>("framesplice")};
        for (const std::string &arg : c.args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        const std::string title = testing::PrintToString(c.args);
        const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_STREQ(text(line.framemd5), text(c.framemd5)) << title;
        EXPECT_EQ(line.error, c.error) << title;
        EXPECT_EQ(line.firstName, c.firstName) << title;
    }
}
