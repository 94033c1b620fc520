// A list of inputs cut into names, whatever pieces its bytes arrive in.
#include "input_list.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> namesInOrder(const InputNames &names) {
    std::vector<std::string> all;
    names.forEach([&all](std::string_view name) { all.emplace_back(name); });
    return all;
}

std::vector<std::string> cut(const std::string &list, char separator, size_t piece) {
    InputNames names;
    InputListCutter cutter(separator, names);
    for (size_t at = 0; at < list.size(); at += piece)
        cutter.take(std::string_view(list).substr(at, piece));
    cutter.finish();
    EXPECT_EQ(names.size(), namesInOrder(names).size());
    return namesInOrder(names);
}

// Names kept in blocks come back in order and whole: empty ones, ones with
// a NUL, one longer than a block, and enough to fill several blocks.
TEST(InputNames, KeepsEveryNameWholeAndInOrder) {
    std::vector<std::string> given = {"", std::string("a\0b", 3), std::string(100 * 1024, 'x'),
                                      "c:1-2"};
    for (int i = 0; i < 20000; ++i)
        given.push_back("frames/f" + std::to_string(i) + ".yuv");
    given.emplace_back("last");
    const InputNames names(given);
    EXPECT_EQ(names.size(), given.size());
    EXPECT_EQ(namesInOrder(names), given);
    // Each followed by a NUL, to be opened as it stands.
    names.forEach([](std::string_view name) { EXPECT_EQ(name.data()[name.size()], '\0'); });
}

// The command line's names are pointed to, and a list's added after them.
TEST(InputNames, PointsToTheCommandLinesNames) {
    char first[] = "a.yuv", second[] = "b.yuv:1-2";
    char *argv[] = {first, second};
    InputNames names(argv, argv + 2);
    names.add("listed.yuv");
    EXPECT_EQ(namesInOrder(names), (std::vector<std::string>{"a.yuv", "b.yuv:1-2", "listed.yuv"}));
    std::vector<const char *> where;
    names.forEach([&where](std::string_view name) { where.push_back(name.data()); });
    EXPECT_EQ(where[0], first);
    EXPECT_EQ(where[1], second);
}

TEST(InputListCutter, CutsAtEachSeparatorInPiecesOfAnySize) {
    using Names = std::vector<std::string>;
    const struct {
        const char *about;
        std::string list;
        char separator;
        Names names;
    } cases[] = {
        {"lines", "a.yuv\nb.yuv\n", '\n', {"a.yuv", "b.yuv"}},
        {"no last line feed", "a.yuv\nb.yuv", '\n', {"a.yuv", "b.yuv"}},
        {"an empty line", "a.yuv\n\nb.yuv\n", '\n', {"a.yuv", "", "b.yuv"}},
        {"an empty first line", "\na.yuv\n", '\n', {"", "a.yuv"}},
        {"blanks and a carriage return kept", " a b \r\n", '\n', {" a b \r"}},
        {"nothing", "", '\n', {}},
        {"a lone line feed", "\n", '\n', {""}},
        {"NUL-separated", std::string("a\nb\0c\0", 6), '\0', {"a\nb", "c"}},
        {"a NUL inside a line", std::string("a\0b\n", 4), '\n', {std::string("a\0b", 3)}},
    };
    for (const auto &c : cases) {
        for (size_t piece : {1, 2, 3, 64}) {
            EXPECT_EQ(cut(c.list, c.separator, piece), c.names)
                << c.about << ", in pieces of " << piece;
        }
    }
}

} // namespace
