/*
 * Runs one FileJoinCase end to end: writes its input files, and any earlier output, into a fresh
 * TempDir, runs the tool there with the case's arguments, and checks the console text, warnings,
 * exit status and output bytes.
 */
#include "file_join_case.h"

#include "clips.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

void PrintTo(const FileJoinCase &c, std::ostream *os) {
    *os << c.title;
}

void expectJoin(const FileJoinCase &c) {
    TempDir dir;
    ASSERT_TRUE(writeFiles(dir, c.files));
    if (!c.outputBefore.str().empty())
        writeFile(dir.path(c.outputName), c.outputBefore);

    RunResult run = runTool(c.args, {dir.root});

    EXPECT_EQ(run.out, banner + c.text);
    // Standard error must hold the case's warnings, followed by whatever adviceAfter derives from
    // the expected console text.
    EXPECT_EQ(run.err, c.err + adviceAfter(c.text));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(firstDifference(readFile(dir.path(c.outputName)), c.output, qcifFrameSize), "");
}
