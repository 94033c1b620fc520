// How the copy table is read: the first matching row wins, a row's 0
// matches any file system, and a pairing no row matches gets the kernel's
// copy. That a join takes its row's methods on the file systems at hand is
// proven end to end, with strace, by the copy-method and block-sharing
// suites.
#include "copy_method.h"

#include <gtest/gtest.h>
#include <iterator>
#include <linux/magic.h>

namespace {

const CopyMethod kernel = CopyMethod::fileRange;
const CopyMethod pipe = CopyMethod::pipe;
const CopyMethod buffer = CopyMethod::buffer;
const CopyMethods allKernel = {kernel, kernel};

// A table whose rows overlap, so that their order decides.
const CopyRow overlapping[] = {
    {TMPFS_MAGIC, EXT4_SUPER_MAGIC, {buffer, buffer}},
    {anyFileSystem, EXT4_SUPER_MAGIC, {pipe, pipe}},
    {TMPFS_MAGIC, anyFileSystem, {pipe, buffer}},
    {XFS_SUPER_MAGIC, EXT4_SUPER_MAGIC, {kernel, buffer}}, // hidden by the row above it
};
const CopyRows overlappingRows = {overlapping, std::size(overlapping)};

struct RuleCase {
    const char *rule;
    uint32_t input;
    uint32_t output;
    CopyMethods wanted;
};

TEST(CopyMethodTable, TakesTheFirstRowThatMatches) {
    const RuleCase cases[] = {
        {"an exact row before a wider one", TMPFS_MAGIC, EXT4_SUPER_MAGIC, {buffer, buffer}},
        {"any input onto the output named", BTRFS_SUPER_MAGIC, EXT4_SUPER_MAGIC, {pipe, pipe}},
        {"a wider row before an exact one", XFS_SUPER_MAGIC, EXT4_SUPER_MAGIC, {pipe, pipe}},
        {"the input named onto any output", TMPFS_MAGIC, XFS_SUPER_MAGIC, {pipe, buffer}},
        {"no row: the kernel's copy", XFS_SUPER_MAGIC, XFS_SUPER_MAGIC, allKernel},
        {"no file system known", 0, 0, allKernel},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(chooseCopyMethods(c.input, c.output, overlappingRows), c.wanted);
    }
    EXPECT_EQ(chooseCopyMethods(TMPFS_MAGIC, EXT4_SUPER_MAGIC, {overlapping, 0}), allKernel);
}

// Every measured row is reached by its own pairing (a row that an earlier
// one hides would be a measurement that never counts), and a pairing the
// table does not name gets the kernel's copy.
TEST(CopyMethodTable, ReachesEveryMeasuredRowAndGivesTheRestTheKernelCopy) {
    const uint32_t somewhere = 0x12345678; // no file system's number
    for (const CopyRow &row : measuredCopyRows()) {
        const uint32_t input = row.input == anyFileSystem ? somewhere : row.input;
        const uint32_t output = row.output == anyFileSystem ? somewhere : row.output;
        SCOPED_TRACE(std::to_string(input) + ">" + std::to_string(output));
        EXPECT_EQ(chooseCopyMethods(input, output), row.methods);
    }
    EXPECT_EQ(chooseCopyMethods(somewhere, somewhere), allKernel);
    EXPECT_EQ(chooseCopyMethods(0, 0), allKernel);
    EXPECT_EQ(chooseCopyMethods(OVERLAYFS_SUPER_MAGIC, OVERLAYFS_SUPER_MAGIC), allKernel);
}

} // namespace
