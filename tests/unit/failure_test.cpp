// Every way a run can stop, to its exact console text and exit status.
#include "failure.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace {

// One expected rendering: the kind, the exact console text when the failure carries the name "N",
// found "F", wanted "W" and frame 7, and the exit status, where 1 marks a refusal of the command
// line and 2 a failure met while working on a file or memory.
struct FailureCase {
    FailureKind kind;
    const char *text;
    int status;
};

// Checks the table in both directions: no kind is listed twice and every kind after none up to
// noMemory is listed. Then it renders each case with all fields filled, so each text shows exactly
// which fields that kind puts in.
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
        {FailureKind::standardInputTwice,
         "Standard input \"-\" can be given as an input only once\n", 1},
        {FailureKind::inputHeaderTooLong,
         "Input file \"N\" has a y4m header too long to be written again, aborting\n", 2},
        {FailureKind::outputNamedOtherwise,
         "Output file \"N\" is named as F frames, not W, aborting\n", 2},
        {FailureKind::outputNotY4m,
         "Output file \"N\" is not a y4m file that can be appended to, aborting\n", 2},
        {FailureKind::outputNotWholeFrames,
         "Output file \"N\" does not end with a whole frame of W, aborting\n", 2},
        {FailureKind::outputHasOtherFrames, "Output file \"N\" has frames of F, not W, aborting\n",
         2},
        {FailureKind::checksumsToStandardOutput,
         "Checksum file \"N\" cannot be standard output when the output is\n", 1},
        {FailureKind::cannotHashFormat,
         "Pixel format \"N\" is hashed by ffmpeg otherwise than stored; --framemd5 cannot check "
         "it\n",
         1},
        {FailureKind::badChunkFrames, "Chunk size \"N\" is not a number of frames above 0\n", 1},
        {FailureKind::splitToStandardOutput,
         "Output \"N\" is standard output, which --split cannot write into files\n", 1},
        {FailureKind::splitNameWithoutNumber,
         "Name \"N\" holds no number such as %03d to number the files of --split\n", 1},
        {FailureKind::splitNameWithNumbers,
         "Name \"N\" holds more than one number to number the files of --split\n", 1},
        {FailureKind::checksumsIsInput, "Checksum file \"N\" is an input, aborting\n", 2},
        {FailureKind::checksumsIsOutput, "Checksum file \"N\" is the output, aborting\n", 2},
        {FailureKind::checksumsIsStandardInput, "Checksum file \"N\" is standard input, aborting\n",
         2},
        {FailureKind::checksumsCannotOpen, "Checksum file \"N\" cannot be opened for writing\n", 2},
        {FailureKind::checksumsCannotBeWritten, "Checksum file \"N\" cannot be written, aborting\n",
         2},
        {FailureKind::noMemory, "Not enough memory for the frame buffer, aborting\n", 2},
    };
    // The cases above are every kind there is, each once.
    std::set<FailureKind> listed;
    // insert returns false in second when the kind is already in the set, so a repeated row fails
    // and prints its text.
    for (const FailureCase &c : cases)
        EXPECT_TRUE(listed.insert(c.kind).second) << c.text;
    // Walks the enum's integer values from just past none through noMemory, so only kinds whose
    // values lie in that range are required to appear among the cases.
    for (int kind = static_cast<int>(FailureKind::none) + 1;
         kind <= static_cast<int>(FailureKind::noMemory); ++kind)
        EXPECT_EQ(listed.count(static_cast<FailureKind>(kind)), 1u) << "kind " << kind;
    for (const FailureCase &c : cases) {
        // Every case gets the same name, found, wanted and frame, whether or not its text uses
        // them. For example, inputEndsBefore must show frame 7, inputHasOtherFrames must show F
        // and W, and inputIsOutput must read just like inputNotFound.
        Failure failed = failure(c.kind, "N");
        failed.found = "F";
        failed.wanted = "W";
        failed.frame = 7;
        FailureReport report = reportOf(failed);
        // Compared whole, trailing newline included, so a change of a single character or line
        // break in a message fails here.
        EXPECT_EQ(report.text, c.text);
        EXPECT_EQ(report.status, c.status) << c.text;
        // Only a name can be overruled, by an option.
        EXPECT_EQ(report.advice,
                  c.kind == FailureKind::inputNamedOtherwise ||
                          c.kind == FailureKind::outputNamedOtherwise
                      ? "Give --ignore-names to take the frames from the options and y4m "
                        "headers, not the names\n"
                      : "")
            << c.text;
    }
}

// The manual lists the table, so every row must say what to do, once per
// kind, in the order of the kinds: a refusal (1) before a file's failure (2).
TEST(FailureTable, HasOneRowAKindEachWithWhatToDo) {
    std::set<FailureKind> seen;
    // Starting at 1 and requiring each status to be at least the one before keeps all status 1
    // rows ahead of any status 2 row.
    int lastStatus = 1;
    for (const FailureRow &row : failureRows()) {
        EXPECT_TRUE(seen.insert(row.kind).second) << row.text;
        EXPECT_TRUE(row.status == 1 || row.status == 2) << row.text;
        EXPECT_GE(row.status, lastStatus) << row.text;
        lastStatus = row.status;
        // ASSERT ends the test at a null remedy, before strlen would be handed it.
        ASSERT_NE(row.remedy, nullptr) << row.text;
        EXPECT_GT(std::strlen(row.remedy), 0u) << row.text;
        // Each remedy must end with a full stop.
        EXPECT_EQ(row.remedy[std::strlen(row.remedy) - 1], '.') << row.remedy;
    }
    // With duplicates rejected above, this size matches one row per kind only when the number of
    // kinds equals noMemory's value, that is, when none is 0 and the kinds that follow have no
    // gaps.
    EXPECT_EQ(seen.size(), static_cast<size_t>(FailureKind::noMemory));
}

// The name holds printf and brace markers and quotes, and found holds another field's marker. The
// expected text keeps all of them literally: %s is not expanded, {found} in the name is not
// replaced, and {wanted} coming from found is not replaced by wanted, so fields are put in in one
// pass and never read as a format.
TEST(FailureTable, PutsNamesInAsTheyStand) {
    Failure failed = failure(FailureKind::inputHasOtherFrames, "%s {found} \"x\"");
    failed.found = "{wanted}";
    failed.wanted = "176x144 yuv420p";
    EXPECT_EQ(reportOf(failed).text,
              "Input file \"%s {found} \"x\"\" has frames of {wanted}, not 176x144 yuv420p, "
              "aborting\n");
}

// A default Failure tests false and reports status 0 with empty text, the result of a run that did
// not fail.
TEST(FailureTable, NoFailureIsStatusZero) {
    Failure none;
    EXPECT_FALSE(none);
    EXPECT_EQ(reportOf(none).status, 0);
    EXPECT_EQ(reportOf(none).text, "");
}

} // namespace
