// Looks shared among threads: every input looked at once, by its own name,
// however many there are, and a failing look reported to the caller.
#include "shared_looks.h"

#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> numberedNames(size_t count) {
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        names.push_back("f" + std::to_string(i) + ".yuv");
    return names;
}

// Across a chunk's edges and past the thread count's: none, one, a chunk,
// a chunk and one, and many chunks.
TEST(SharedLooks, LookAtEveryInputOnceByItsOwnName) {
    for (const size_t count : {0, 1, 64, 65, 129, 5000}) {
        const std::vector<std::string> given = numberedNames(count);
        const InputNames names(given);
        std::vector<int> looks(count, 0);
        std::vector<std::string> seen(count);
        std::mutex threadsSeen;
        std::set<std::thread::id> threads;
        lookAtEachShared(names, [&](size_t input, std::string_view name) {
            ++looks[input];
            seen[input] = std::string(name);
            const std::lock_guard<std::mutex> lock(threadsSeen);
            threads.insert(std::this_thread::get_id());
        });
        EXPECT_EQ(looks, std::vector<int>(count, 1)) << count << " inputs";
        EXPECT_EQ(seen, given) << count << " inputs";
        // A join of few inputs starts no thread for them.
        if (count <= 64) {
            EXPECT_LE(threads.size(), 1u) << count << " inputs";
        }
    }
}

// The first failure stops the looks, on whichever thread it came, and is
// thrown to the caller once they have stopped: not lost in a helper, which
// would end the process.
TEST(SharedLooks, ThrowWhatALookThrew) {
    const InputNames names(numberedNames(5000));
    std::vector<int> looks(5000, 0);
    for (const size_t failing : {0, 63, 64, 4999}) {
        std::fill(looks.begin(), looks.end(), 0);
        EXPECT_THROW(lookAtEachShared(names,
                                      [&](size_t input, std::string_view) {
                                          ++looks[input];
                                          if (input == failing)
                                              throw std::runtime_error("look failed");
                                      }),
                     std::runtime_error)
            << "input " << failing;
        for (const int count : looks)
            EXPECT_LE(count, 1);
    }
}

} // namespace
