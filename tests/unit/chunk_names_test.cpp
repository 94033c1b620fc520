// The chunk names of a split: the one number read from the output name,
// "%%" kept as a percent sign, and every other '%' refused.
#include "chunk_names.h"

#include <gtest/gtest.h>

namespace {

struct PatternCase {
    const char *name;
    ChunkPatternRead read;
    const char *first;   // chunk 0's name, for a pattern
    const char *twelfth; // chunk 11's
};

// Each row gives an output name, what readChunkPattern should make of it and, for a pattern, the
// names of chunks 0 and 11. Chunk 11 has two digits, so a width shows in both ways: "%03d" pads it
// to "011", while "%01d" leaves "11" as it is.
TEST(ChunkNames, ReadsOneNumberAndMakesEachName) {
    const PatternCase cases[] = {
        {"chunk%d.yuv", ChunkPatternRead::pattern, "chunk0.yuv", "chunk11.yuv"},
        {"chunk%03d.y4m", ChunkPatternRead::pattern, "chunk000.y4m", "chunk011.y4m"},
        {"%01d", ChunkPatternRead::pattern, "0", "11"},
        {"dir/a_%02d_b", ChunkPatternRead::pattern, "dir/a_00_b", "dir/a_11_b"},
        {"100%%_%d.yuv", ChunkPatternRead::pattern, "100%_0.yuv", "100%_11.yuv"},
        {"%d%%", ChunkPatternRead::pattern, "0%", "11%"},
        {"%%d_%d", ChunkPatternRead::pattern, "%d_0", "%d_11"},
        {"take.yuv", ChunkPatternRead::noNumber, "", ""},
        {"100%%.yuv", ChunkPatternRead::noNumber, "", ""},
        {"take%s.yuv", ChunkPatternRead::noNumber, "", ""},
        {"take%3d.yuv", ChunkPatternRead::noNumber, "", ""}, // spaces, not zeros
        {"take%", ChunkPatternRead::noNumber, "", ""},
        {"take%0d.yuv%", ChunkPatternRead::noNumber, "", ""},
        {"take%099d", ChunkPatternRead::noNumber, "", ""},
        {"%d_%d.yuv", ChunkPatternRead::moreNumbers, "", ""},
        {"%03d/%d.yuv", ChunkPatternRead::moreNumbers, "", ""},
    };
    // The pattern starts out non-empty so that a refused name can be seen to leave it as it was.
    for (const PatternCase &c : cases) {
        ChunkPattern pattern;
        pattern.before = "untouched";
        EXPECT_EQ(readChunkPattern(c.name, pattern), c.read) << c.name;
        if (c.read != ChunkPatternRead::pattern) {
            EXPECT_EQ(pattern.before, "untouched") << c.name;
            continue;
        }
        // Only a name read as a pattern is asked for its chunk names; the other rows leave first
        // and twelfth empty.
        EXPECT_EQ(chunkName(pattern, 0), c.first) << c.name;
        EXPECT_EQ(chunkName(pattern, 11), c.twelfth) << c.name;
    }
}

// The width is a least width. 1000 outgrows "%03d" and 123456789012 outgrows 32 bits, yet neither
// is cut.
TEST(ChunkNames, NumbersPastTheWidthKeepEveryDigit) {
    ChunkPattern pattern;
    ASSERT_EQ(readChunkPattern("c%03d", pattern), ChunkPatternRead::pattern);
    EXPECT_EQ(chunkName(pattern, 999), "c999");
    EXPECT_EQ(chunkName(pattern, 1000), "c1000");
    EXPECT_EQ(chunkName(pattern, 123456789012), "c123456789012");
}

TEST(ChunkNames, TellsANameWithANumber) {
    EXPECT_TRUE(hasChunkNumber("sums%04d.md5"));
    // hasChunkNumber only tells that a number is there. It is readChunkPattern that answers
    // moreNumbers for "a%d%d".
    EXPECT_TRUE(hasChunkNumber("a%d%d")); // more than one is refused, not plain
    EXPECT_FALSE(hasChunkNumber("sums.md5"));
    EXPECT_FALSE(hasChunkNumber("100%%.md5"));
}

} // namespace
