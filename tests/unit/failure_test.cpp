// Every way a run can stop, to its exact console text and exit status.
#include "failure.h"

#include <gtest/gtest.h>

namespace {

struct FailureCase {
    FailureKind kind;
    const char *text;
    int status;
};

TEST(FailureTable, GivesEveryKindItsTextAndStatus) {
    const FailureCase cases[] = {
        {FailureKind::tooFewNames,
         "Concatenates two or more .yuv files given\n"
         "Parameter 1: output filename with .yuv extension\n"
         "Parameters 2 through n: names of files to combine\n",
         1},
        {FailureKind::unknownOption, "Option \"N\" is not known\n", 1},
        {FailureKind::optionAfterOutput, "Option \"N\" must come before the output name\n", 1},
        {FailureKind::optionNeedsValue, "Option \"N\" needs a value\n", 1},
        {FailureKind::badFrameSize, "Frame size \"N\" is not WIDTHxHEIGHT or a known size name\n",
         1},
        {FailureKind::frameSizeTooLarge, "Frame size \"N\" is too large\n", 1},
        {FailureKind::unknownPixelFormat, "Pixel format \"N\" is not known\n", 1},
        {FailureKind::noFrameLayout, "Pixel format \"N\" has no frame layout in memory\n", 1},
        {FailureKind::cannotWriteY4m, "Pixel format \"N\" cannot be written as y4m\n", 1},
        {FailureKind::unknownFrameRate, "Frame rate \"N\" is not known\n", 1},
        {FailureKind::unknownOutputFormat, "Output format \"N\" is not known\n", 1},
        {FailureKind::emptyRange, "Frame range \"N\" is empty\n", 1},
        {FailureKind::inputNotFound, "Input file \"N\" not found, aborting\n", 2},
        {FailureKind::inputIsOutput, "Input file \"N\" not found, aborting\n", 2},
        {FailureKind::inputCannotBeRead, "Input file \"N\" cannot be read, aborting\n", 2},
        {FailureKind::inputNotY4m,
         "Input file \"N\" is not a y4m file that can be read, aborting\n", 2},
        {FailureKind::inputEndsBefore, "Input file \"N\" ends before frame 7, aborting\n", 2},
        {FailureKind::inputHasOtherFrames, "Input file \"N\" has frames of F, not W, aborting\n",
         2},
        {FailureKind::inputNamedOtherwise,
         "Input file \"N\" is named as F frames, not W, aborting\n", 2},
        {FailureKind::inputSamplesTooLarge,
         "Input file \"N\" holds samples too large for W frames, aborting\n", 2},
        {FailureKind::inputChanged, "Input file \"N\" changed before it was joined, aborting\n", 2},
        {FailureKind::outputCannotOpen, "Output file \"N\" cannot be opened for writing\n", 2},
        {FailureKind::outputCannotBeWritten, "Output file \"N\" cannot be written, aborting\n", 2},
        {FailureKind::noMemory, "Not enough memory for the frame buffer, aborting\n", 2},
    };
    for (const FailureCase &c : cases) {
        Failure failed = failure(c.kind, "N");
        failed.found = "F";
        failed.wanted = "W";
        failed.frame = 7;
        FailureReport report = reportOf(failed);
        EXPECT_EQ(report.text, c.text);
        EXPECT_EQ(report.status, c.status) << c.text;
        // Only a name can be overruled, by an option.
        EXPECT_EQ(report.advice,
                  c.kind == FailureKind::inputNamedOtherwise
                      ? "Give --ignore-names to take the frames from the options and y4m "
                        "headers, not the names\n"
                      : "")
            << c.text;
    }
}

TEST(FailureTable, PutsNamesInAsTheyStand) {
    Failure failed = failure(FailureKind::inputHasOtherFrames, "%s {found} \"x\"");
    failed.found = "{wanted}";
    failed.wanted = "176x144 yuv420p";
    EXPECT_EQ(reportOf(failed).text,
              "Input file \"%s {found} \"x\"\" has frames of {wanted}, not 176x144 yuv420p, "
              "aborting\n");
}

TEST(FailureTable, NoFailureIsStatusZero) {
    Failure none;
    EXPECT_FALSE(none);
    EXPECT_EQ(reportOf(none).status, 0);
    EXPECT_EQ(reportOf(none).text, "");
}

} // namespace
