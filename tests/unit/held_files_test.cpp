// The descriptors held for the join are closed together at its end, in
// runs of numbers: only they, whatever lies between them.
#include "input_probe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

bool isOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

OwnedFile openNull() {
    return OwnedFile(open("/dev/null", O_RDONLY | O_CLOEXEC), "/dev/null");
}

// Held files taken and given back, held files never taken, one taken and
// closed by its reader, and a file of another owner whose number lies in
// the middle of theirs, given back as the join gives back every input it
// has read: all of the held ones are closed, and only they.
TEST(HeldFiles, CloseWhatTheyHoldAndWhatIsGivenBackAndNothingElse) {
    constexpr size_t inputs = 200;
    constexpr size_t foreignInput = 100;
    std::vector<OwnedFile> opened;
    for (size_t i = 0; i < inputs; ++i)
        opened.push_back(openNull());
    ASSERT_TRUE(opened.back().isOpen());
    std::vector<int> numbers;
    for (const OwnedFile &file : opened)
        numbers.push_back(file.fd());
    OwnedFile foreign = std::move(opened[foreignInput]);
    {
        HeldFiles held(numbers.back() + 1, inputs);
        for (size_t i = 0; i < inputs; ++i) {
            if (i != foreignInput)
                held.hold(i, opened[i]);
        }
        for (size_t i = 0; i < inputs; ++i)
            EXPECT_FALSE(opened[i].isOpen()) << "input " << i << " not taken by the hold";
        for (size_t i = 0; i < 150; ++i) {
            OwnedFile taken = held.take(i);
            EXPECT_EQ(taken.isOpen(), i != foreignInput) << "input " << i;
            if (i < 120)
                held.giveBack(taken);
            EXPECT_EQ(taken.isOpen(), i >= 120 && i != foreignInput) << "input " << i;
        }
        EXPECT_FALSE(held.take(0).isOpen()) << "input 0 taken twice";
        held.giveBack(foreign);
        EXPECT_TRUE(foreign.isOpen()) << "another owner's file taken";
        // Given back, they stay open until all are let go.
        EXPECT_TRUE(isOpen(numbers[0]));
    }
    for (size_t i = 0; i < inputs; ++i) {
        if (i != foreignInput) {
            EXPECT_FALSE(isOpen(numbers[i])) << "input " << i << " left open";
        }
    }
    EXPECT_TRUE(isOpen(foreign.fd())) << "another owner's file closed";
}

} // namespace
