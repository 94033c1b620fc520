// The names asked ahead of the join: each input's answer is its own file's,
// whichever thread asked, however far ahead, whether the look held the
// file or the answer opened it again.
#include "inputs_ahead.h"

#include "cores.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class Folder {
  public:
    Folder() {
        char name[] = "/tmp/inputs-ahead-XXXXXX";
        if (mkdtemp(name) != nullptr)
            path_ = name;
    }
    ~Folder() {
        if (!path_.empty())
            (void)std::system(("rm -rf '" + path_ + "'").c_str());
    }
    std::string file(size_t i) const {
        return path_ + "/f" + std::to_string(i);
    }
    const std::string &path() const {
        return path_;
    }

  private:
    std::string path_;
};

void writeBytes(const std::string &path, size_t bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string content(bytes, 'x');
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
}

ino_t inodeOf(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 ? info.st_ino : 0;
}

// 600 inputs: most small; every 97th large, which the thread may not pass
// before the join does; the first 200 held, the rest opened again; one
// removed after the look. The join takes its time now and then, so that
// the thread runs a whole window ahead, and at other times none, so that
// it catches the thread up.
TEST(InputsAhead, AnswerEachInputWithItsOwnFile) {
    if (usableCores() < 2)
        GTEST_SKIP() << "one core: the join asks every input itself";
    constexpr size_t inputs = 600;
    constexpr size_t removed = 450;
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    std::vector<std::string> names;
    for (size_t i = 0; i < inputs; ++i) {
        names.push_back(folder.file(i));
        writeBytes(names.back(), i % 97 == 0 ? 100 * 1024 : 256);
    }
    std::vector<InputProbe> probes;
    HeldFiles held(1 << 20, inputs);
    for (size_t i = 0; i < inputs; ++i) {
        OwnedFile opened;
        probes.push_back(probeInput(names[i].c_str(), LookFor::run, opened));
        ASSERT_TRUE(probes.back().isRegular) << names[i];
        if (i < 200)
            held.hold(i, opened);
    }
    ASSERT_EQ(unlink(names[removed].c_str()), 0);

    size_t known = 0;
    InputsAhead ahead(probes, held);
    for (size_t i = 0; i < inputs; ++i) {
        ReadyInput ready = ahead.reach(i);
        OwnedFile file = held.take(i);
        if (i % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ready.known)
            continue;
        ++known;
        EXPECT_NE(i % 97, 0u) << "input " << i << " is large, and asked ahead";
        EXPECT_EQ(ready.found, i != removed) << "input " << i;
        if (!ready.found)
            continue;
        EXPECT_EQ(ready.now.info.st_ino, probes[i].file.inode) << "input " << i;
        EXPECT_EQ(ready.opened.isOpen(), i >= 200) << "input " << i;
        if (ready.opened.isOpen()) {
            EXPECT_EQ(inodeOf(ready.opened.fd()), probes[i].file.inode) << "input " << i;
        }
    }
    // Else the thread answered for none, and nothing above was checked.
    EXPECT_GT(known, 0u);
}

} // namespace
