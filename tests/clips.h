// Test clips whose frames are stamped with their clip and index, so that a
// frame out of order, repeated, missing or cut short shows in the output.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A yuv420p frame as libavutil lays it out: chroma planes of odd sizes are
// rounded up.
constexpr size_t yuv420pFrameSize(size_t width, size_t height) {
    return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
}
constexpr size_t testFrameSize = yuv420pFrameSize(TEST_FRAME_WIDTH, TEST_FRAME_HEIGHT);

std::string stampedFrame(int clip, int index, size_t frameSize = testFrameSize);
// `frames` whole frames of clip `clip`, then `tailBytes` bytes of a frame cut short.
std::string clipBytes(int clip, int frames, size_t tailBytes = 0, size_t frameSize = testFrameSize);
// The same with every second byte cut to its two low bits, so that read as
// 16-bit little-endian words, as 10-bit and 12-bit formats are stored, no
// sample is too large for them.
std::string clipBytesInTenBits(int clip, int frames, size_t tailBytes = 0,
                               size_t frameSize = testFrameSize);

// Small frames for the y4m, range and name suites, which choose their own
// sizes: 176x144 yuv420p.
constexpr size_t qcifFrameSize = yuv420pFrameSize(176, 144);
// The header ffmpeg writes for them.
inline const std::string qcifHeader = "YUV4MPEG2 W176 H144 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";

// Frames `first` to `first + count - 1` of clip `clip`, each after `frameLine`:
// the records of a y4m stream.
std::string y4mRecords(int clip, int first, int count, size_t frameSize = qcifFrameSize,
                       const std::string &frameLine = "FRAME\n");

// Bytes made once and shared by every copy. gtest copies each case of a
// table several times as it registers it, in every test process, even one
// that runs another test: with the cases' files held as plain strings, each
// start of the end-to-end suite spent 2.4 s of CPU under the sanitizers
// copying them.
class SharedBytes {
  public:
    SharedBytes(std::string bytes = "")
        : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
    SharedBytes(const char *bytes) : SharedBytes(std::string(bytes)) {}
    operator const std::string &() const {
        return *bytes_;
    }
    const std::string &str() const {
        return *bytes_;
    }

  private:
    std::shared_ptr<const std::string> bytes_;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);

// A case's files, by name in its folder; bytes of `aDirectory` make a
// directory of that name.
using Files = std::vector<std::pair<std::string, SharedBytes>>;
inline const std::string aDirectory = "<directory>";
struct TempDir;
// Writes every file of `files` into `dir`; false when one cannot be made.
bool writeFiles(const TempDir &dir, const Files &files);
// Every name under `folder`, subfolders' too, as paths relative to it: what
// a run left beside its files.
std::set<std::string> namesIn(const std::string &folder);

// "" when equal; else where the first difference lies, in frames, so that a
// failure names the frame instead of dumping megabytes.
std::string firstDifference(const std::string &actual, const std::string &expected,
                            size_t frameSize = testFrameSize);

// A fresh directory (in the system's temporary directory unless a parent is
// given), removed with all it holds when this goes out of scope.
struct TempDir {
    explicit TempDir(const std::string &parent = "");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path(const std::string &name) const;
    std::string root;
};
