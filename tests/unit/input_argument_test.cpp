// Input names: those that end in a frame range, and how messages show them.
#include "input_argument.h"

#include "file_open.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

struct RangeCase {
    const char *text;
    bool isRange;
    const char *path;
    int64_t first;
    int64_t last;
    int64_t step = 1; // 0: a step that is none, refused by the run
};

TEST(FrameRange, EndsTheNameAfterItsLastColon) {
    const RangeCase cases[] = {
        {"clip.yuv:5", true, "clip.yuv", 5, 5},
        {"clip.yuv:100-199", true, "clip.yuv", 100, 199},
        {"clip.yuv:50-", true, "clip.yuv", 50, -1},
        {"clip.yuv:0-0", true, "clip.yuv", 0, 0},
        {"clip.yuv:9-3", true, "clip.yuv", 9, 3}, // empty, refused by the run
        {"a:b.yuv:1-2", true, "a:b.yuv", 1, 2},
        {"dir/clip.yuv:007", true, "dir/clip.yuv", 7, 7},
        {"clip.yuv:123456789012345678", true, "clip.yuv", 123456789012345678, 123456789012345678},
        {"clip.yuv:1234567890123456789", false, "", 0, 0},
        {"clip.yuv", false, "", 0, 0},
        {"clip.yuv:", false, "", 0, 0},
        {"clip.yuv:-5", false, "", 0, 0},
        {"clip.yuv:+5", false, "", 0, 0},
        {"clip.yuv:5-+6", false, "", 0, 0},
        {"clip.yuv:5--6", false, "", 0, 0},
        {"clip.yuv: 5", false, "", 0, 0},
        {"clip.yuv:5 ", false, "", 0, 0},
        {"clip.yuv:1-2-3", false, "", 0, 0},
        {"clip.yuv:0x10", false, "", 0, 0},
        {"clip.yuv:-", false, "", 0, 0},
        {":5", false, "", 0, 0},
        {"clip.yuv:5:", false, "", 0, 0},
        // A step after a range of two ends, or one open at its end.
        {"clip.yuv:0-99/8", true, "clip.yuv", 0, 99, 8},
        {"clip.yuv:3-/5", true, "clip.yuv", 3, -1, 5},
        {"clip.yuv:0-9/1", true, "clip.yuv", 0, 9, 1},
        {"clip.yuv:4-4/3", true, "clip.yuv", 4, 4, 3},
        {"clip.yuv:0-9/007", true, "clip.yuv", 0, 9, 7},
        {"a:0-9/2:1-2", true, "a:0-9/2", 1, 2},
        {"clip.yuv:1-2/123456789012345678", true, "clip.yuv", 1, 2, 123456789012345678},
        // A range followed by a slash and no step is a range all the same,
        // to be refused, not a part of the name.
        {"clip.yuv:0-9/", true, "clip.yuv", 0, 9, 0},
        {"clip.yuv:0-9/x", true, "clip.yuv", 0, 9, 0},
        {"clip.yuv:0-9/0", true, "clip.yuv", 0, 9, 0},
        {"clip.yuv:0-/000", true, "clip.yuv", 0, -1, 0},
        {"clip.yuv:5/2", true, "clip.yuv", 5, 5, 0},
        {"clip.yuv:0-9/2/3", true, "clip.yuv", 0, 9, 0},
        {"clip.yuv:0-9/-2", true, "clip.yuv", 0, 9, 0},
        {"clip.yuv:0-9/ 2", true, "clip.yuv", 0, 9, 0},
        {"clip.yuv:0-9/1234567890123456789", true, "clip.yuv", 0, 9, 0},
        {"dir:1/b.yuv", true, "dir", 1, 1, 0},
        // Before the slash, no range: the whole is a name.
        {"clip.yuv:/2", false, "", 0, 0},
        {"clip.yuv:-3/2", false, "", 0, 0},
        {"clip.yuv:x-9/2", false, "", 0, 0},
        {"clip.yuv:1-2-3/2", false, "", 0, 0},
    };
    for (const RangeCase &c : cases) {
        std::string path;
        FrameSpan span;
        ASSERT_EQ(splitRange(c.text, path, span), c.isRange) << c.text;
        if (!c.isRange)
            continue;
        EXPECT_EQ(path, c.path) << c.text;
        EXPECT_EQ(span.first, c.first) << c.text;
        EXPECT_EQ(span.last, c.last) << c.text;
        EXPECT_EQ(span.step, c.step) << c.text;
        EXPECT_EQ(span.isEmpty(), c.step == 0 || (c.last >= 0 && c.first > c.last)) << c.text;
    }
}

// A console line shows every byte of a name but its control characters,
// which are escaped; UTF-8 stays as it is.
TEST(InputArgumentText, EscapesControlCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"a.yuv\r", "a.yuv\\r"},
        {std::string("\t\n\0", 3), "\\t\\n\\0"},
        {"\x1b[2J\x7f\x01", "\\x1b[2J\\x7f\\x01"},
        {"caf\xc3\xa9 \\r.yuv", "caf\xc3\xa9 \\r.yuv"},
    };
    for (const auto &[name, shown] : cases)
        EXPECT_EQ(withControlsEscaped(name), shown) << name;

    InputArgument argument;
    argument.text = "a.yuv\r";
    EXPECT_EQ(argument.shown(), "a.yuv\r") << "a command line's name, as given";
    argument.listed = true;
    EXPECT_EQ(argument.shown(), "a.yuv\\r");
}

TEST(FrameRange, CountsWhatIsLeft) {
    EXPECT_TRUE((FrameSpan{9, 3}).isEmpty());
    EXPECT_FALSE((FrameSpan{3, 3}).isEmpty());
    EXPECT_FALSE((FrameSpan{3, -1}).isEmpty());
    EXPECT_EQ((FrameSpan{100, 199}).framesLeftFrom(150), 50);
    EXPECT_EQ((FrameSpan{100, -1}).framesLeftFrom(150), INT64_MAX);
}

// What a span takes of an input of so many whole frames, and the first
// frame it asks for that the input lacks: with a step, only a frame the
// step takes is asked for, so that LAST itself need not be there.
TEST(FrameRange, StepTakesEveryStepthFrameAndAsksForNoOther) {
    struct Case {
        FrameSpan span;
        int64_t whole;
        int64_t taken;
        int64_t missing;
        bool wholeInput;
    } cases[] = {
        {{0, 9, 4}, 10, 3, -1, false},  // 0, 4, 8
        {{0, 10, 4}, 10, 3, -1, false}, // 10 is not asked for
        {{0, 12, 4}, 10, 0, 12, false}, // 12 is, and the input lacks it
        {{0, 12, 4}, 13, 4, -1, false}, // 0, 4, 8, 12
        {{7, 30, 8}, 20, 0, 23, false}, // 7, 15, 23: 23 is the first missing
        {{7, 30, 8}, 24, 3, -1, false}, // 7, 15, 23
        {{3, -1, 5}, 20, 4, -1, false}, // 3, 8, 13, 18
        {{3, -1, 5}, 4, 1, -1, false},  // 3
        {{3, -1, 5}, 3, 0, 3, false},   // FIRST- asks for FIRST
        {{5, -1, 2}, 0, 0, 5, false},   // an empty input
        {{0, -1, 8}, 0, 0, -1, false},  // 0- asks for none, as without a step
        {{4, 4, 3}, 5, 1, -1, false},   // one frame
        {{1, 9, 1}, 5, 0, 5, false},    // no step: LAST asked for
        {{2, -1, 1}, 1, 0, 2, false},   // no step, past the end
        {{0, -1, 1}, 6, 6, -1, true},   // the whole input
    };
    for (const Case &c : cases) {
        const std::string title = std::to_string(c.span.first) + "-" + std::to_string(c.span.last) +
                                  "/" + std::to_string(c.span.step) + " of " +
                                  std::to_string(c.whole);
        EXPECT_EQ(c.span.framesTaken(c.whole), c.taken) << title;
        EXPECT_EQ(c.span.firstMissing(c.whole), c.missing) << title;
        EXPECT_EQ(c.span.isWhole(), c.wholeInput) << title;
        EXPECT_FALSE(c.span.isEmpty()) << title;
    }
}

// The copy's view of a span as it goes: from frame `index`, the frames
// still wanted, how many of them come in a row, and how many frames are
// left out before the next one.
TEST(FrameRange, StepLeavesOutTheFramesBetween) {
    const FrameSpan stepped{2, 20, 8}; // 2, 10, 18
    const FrameSpan plain{2, 20};
    struct Case {
        const FrameSpan &span;
        int64_t index, left, inRow, leftOut;
    } cases[] = {
        {stepped, 2, 3, 1, 0},  {stepped, 3, 2, 1, 7},  {stepped, 10, 2, 1, 0},
        {stepped, 18, 1, 1, 0}, {stepped, 19, 0, 0, 7}, {plain, 2, 19, 19, 0},
        {plain, 20, 1, 1, 0},   {plain, 21, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const std::string title = std::to_string(c.span.step) + " at " + std::to_string(c.index);
        EXPECT_EQ(c.span.framesLeftFrom(c.index), c.left) << title;
        EXPECT_EQ(c.span.framesInRowFrom(c.index), c.inRow) << title;
        EXPECT_EQ(c.span.framesLeftOutFrom(c.index), c.leftOut) << title;
    }
    EXPECT_TRUE((FrameSpan{0, 9, 0}).isEmpty());
    EXPECT_TRUE((FrameSpan{9, 3, 2}).isEmpty());
}

// NAME:1-2 names NAME's frames 1 and 2 where no file is named NAME:1-2,
// and so where that whole text is longer than a name can be: 252 to 255
// bytes of NAME make a whole of 256 to 259.
TEST(FrameRange, FollowsANameThatFillsANameComponent) {
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/ranges-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    for (size_t length : {250, 251, 252, 253, 254, 255}) {
        const std::string path = folder + "/" + std::string(length, 'n');
        OwnedFile made(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), path);
        ASSERT_TRUE(made.isOpen()) << length;
        const std::string text = path + ":1-2";
        InputArgument argument;
        const OwnedFile file = openNamedInput(text.c_str(), FifoOpening::open, argument);
        EXPECT_TRUE(file.isOpen()) << length;
        EXPECT_EQ(argument.text, text) << length;
        EXPECT_EQ(argument.path(), path) << length;
        EXPECT_EQ(argument.span.first, 1) << length;
        EXPECT_EQ(argument.span.last, 2) << length;
        unlink(path.c_str());
        // With no such file, nothing is opened.
        InputArgument missing;
        EXPECT_FALSE(openNamedInput(text.c_str(), FifoOpening::open, missing).isOpen()) << length;
    }
    rmdir(folder.c_str());
}

} // namespace
