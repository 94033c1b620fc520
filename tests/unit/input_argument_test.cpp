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
