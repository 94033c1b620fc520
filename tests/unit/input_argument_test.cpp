// Input names that end in a frame range.
#include "input_argument.h"

#include <gtest/gtest.h>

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

TEST(FrameRange, CountsWhatIsLeft) {
    EXPECT_TRUE((FrameSpan{9, 3}).isEmpty());
    EXPECT_FALSE((FrameSpan{3, 3}).isEmpty());
    EXPECT_FALSE((FrameSpan{3, -1}).isEmpty());
    EXPECT_EQ((FrameSpan{100, 199}).framesLeftFrom(150), 50);
    EXPECT_EQ((FrameSpan{100, -1}).framesLeftFrom(150), INT64_MAX);
}

} // namespace
