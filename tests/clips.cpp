/*
 * Builds stamped test frames and y4m records from them, and gives the tests file helpers:
 * whole-file reads and writes, writing a case's files into a folder, listing what a folder holds,
 * and placing the first difference between two byte strings in frames. TempDir makes a unique
 * folder with mkdtemp, joins names onto it with path, and removes it with everything in it when
 * destroyed.
 */
#include "clips.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

// Every byte follows from clip and index alone, so the same frame comes out on every call;
// frameSize must be at least the stamp's length for the stamp at the end to fit.
std::string stampedFrame(int clip, int index, size_t frameSize) {
    // Byte i is (clip * 67 + index * 13 + i) % 251: one cycle of 251 bytes,
    // repeated, which keeps large frames quick to make in sanitized builds.
    std::string cycle(251, '\0');
    // Example: clip 1, index 2 gives (67 + 26) % 251 = 93, so byte 0 is 93 and byte 158 wraps to
    // 0.
    const int start = (clip * 67 + index * 13) % 251;
    for (int i = 0; i < 251; ++i)
        cycle[static_cast<size_t>(i)] = static_cast<char>((start + i) % 251);
    std::string frame;
    frame.reserve(frameSize);
    while (frame.size() < frameSize)
        frame.append(cycle, 0, std::min(cycle.size(), frameSize - frame.size()));
    std::string stamp = "clip " + std::to_string(clip) + " frame " + std::to_string(index) + ";";
    frame.replace(0, stamp.size(), stamp);
    frame.replace(frame.size() - stamp.size(), stamp.size(), stamp);
    return frame;
}

std::string clipBytes(int clip, int frames, size_t tailBytes, size_t frameSize) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(frames) * frameSize + tailBytes);
    for (int i = 0; i < frames; ++i)
        bytes += stampedFrame(clip, i, frameSize);
    // The tail is the start of the next frame in the sequence, as a cut-short frame would hold it;
    // tailBytes 0 adds nothing.
    bytes += stampedFrame(clip, frames, frameSize).substr(0, tailBytes);
    return bytes;
}

std::string y4mRecords(int clip, int first, int count, size_t frameSize,
                       const std::string &frameLine) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(count) * (frameLine.size() + frameSize));
    for (int i = first; i < first + count; ++i)
        bytes += frameLine + stampedFrame(clip, i, frameSize);
    return bytes;
}

std::string clipBytesInTenBits(int clip, int frames, size_t tailBytes, size_t frameSize) {
    std::string bytes = clipBytes(clip, frames, tailBytes, frameSize);
    // Odd positions are the high bytes of little-endian words; masking leaves at most 0x03FF =
    // 1023 in each word.
    for (size_t at = 1; at < bytes.size(); at += 2)
        bytes[at] = static_cast<char>(bytes[at] & 0x03);
    return bytes;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool writeFiles(const TempDir &dir, const Files &files) {
    for (const auto &[name, bytes] : files) {
        if (bytes.str() == aDirectory) {
            if (mkdir(dir.path(name).c_str(), 0755) != 0)
                return false;
        } else {
            writeFile(dir.path(name), bytes);
        }
    }
    return true;
}

std::set<std::string> namesIn(const std::string &folder) {
    std::set<std::string> names;
    std::error_code ignored;
    // Errors, denied folders among them, are ignored, so an unreadable part only leaves the set
    // shorter.
    for (auto entry = std::filesystem::recursive_directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied, ignored);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored))
        names.insert(std::filesystem::relative(entry->path(), folder).string());
    return names;
}

std::string firstDifference(const std::string &actual, const std::string &expected,
                            size_t frameSize) {
    if (actual == expected)
        return "";
    size_t at = 0;
    // When one string is a prefix of the other, at stops at the shorter length. Example: frameSize
    // 384 and at 1000 give frame 2, byte 232.
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    std::ostringstream text;
    text << "length " << actual.size() << " (" << actual.size() / frameSize << " frames + "
         << actual.size() % frameSize << " bytes), expected " << expected.size() << " ("
         << expected.size() / frameSize << " frames + " << expected.size() % frameSize
         << " bytes); first difference in frame " << at / frameSize << " at byte "
         << at % frameSize;
    return text.str();
}

TempDir::TempDir(const std::string &parent) {
    std::filesystem::path base =
        parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string pattern = (base / "framesplice-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then names the folder made.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are ignored so that the destructor never throws.
    std::filesystem::remove_all(root, ignored);
}

std::string TempDir::path(const std::string &name) const {
    return root + "/" + name;
}
