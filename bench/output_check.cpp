#include "output_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace bench {

namespace {

// The bytes a scenario's output should hold, handed over a header, a FRAME
// line or a frame at a time, regenerated from the inputs' seeds so that
// no more than a frame is ever held.
void forEachWantedChunk(const Scenario &scenario,
                        const std::function<void(const char *, size_t)> &take) {
    if (scenario.output == Form::y4m)
        take(y4mHeader.data(), y4mHeader.size());
    for (const FrameRun &run : scenario.wanted) {
        NoiseFrames noise(run.seed);
        for (long long i = 0; i < run.first; ++i)
            noise.next();
        for (long long i = 0; i < run.count; ++i) {
            if (scenario.output == Form::y4m)
                take(frameLine.data(), frameLine.size());
            take(noise.next(), frameSize);
        }
    }
}

// One output being read from its start, in step with the wanted bytes.
class OutputReader {
  public:
    explicit OutputReader(const CheckedOutput &output)
        : who(output.who), fd(open(output.path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd < 0)
            throw std::runtime_error("cannot open " + output.path + " to check it");
    }
    ~OutputReader() {
        close(fd);
    }
    OutputReader(const OutputReader &) = delete;
    OutputReader &operator=(const OutputReader &) = delete;

    // Fills the buffer with the next `length` bytes, or fewer at the end of
    // the file; returns how many it read.
    size_t read(char *buffer, size_t length) {
        size_t filled = 0;
        while (filled < length) {
            ssize_t got = ::read(fd, buffer + filled, length - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw std::runtime_error("cannot read " + who + "'s output to check it");
            if (got == 0)
                break;
            filled += static_cast<size_t>(got);
        }
        return filled;
    }

    const std::string who;
    uintmax_t offset = 0; // of the next byte read

  private:
    int fd;
};

[[noreturn]] void failCheck(const Scenario &scenario, const OutputReader &output, uintmax_t offset,
                            const std::string &what) {
    throw std::runtime_error("scenario " + scenario.name + ": " + output.who + "'s output " + what +
                             " at byte " + std::to_string(offset) + " (the scenario wants " +
                             std::to_string(scenario.outputBytes()) + " bytes)");
}

// Compares `expected` with the next bytes of the output.
void checkChunk(const Scenario &scenario, OutputReader &output, const char *expected, size_t length,
                std::vector<char> &buffer) {
    const size_t got = output.read(buffer.data(), length);
    if (std::memcmp(buffer.data(), expected, got) != 0) {
        const size_t same = static_cast<size_t>(
            std::mismatch(expected, expected + got, buffer.data()).first - expected);
        failCheck(scenario, output, output.offset + same, "differs from the wanted bytes");
    }
    if (got < length)
        failCheck(scenario, output, output.offset + got, "ends early");
    output.offset += length;
}

} // namespace

void checkOutputs(const Scenario &scenario, const std::vector<CheckedOutput> &outputs) {
    std::vector<std::unique_ptr<OutputReader>> readers;
    for (const CheckedOutput &output : outputs)
        readers.push_back(std::make_unique<OutputReader>(output));
    std::vector<char> buffer(frameSize);
    forEachWantedChunk(scenario, [&](const char *expected, size_t length) {
        for (const std::unique_ptr<OutputReader> &reader : readers)
            checkChunk(scenario, *reader, expected, length, buffer);
    });
    for (const std::unique_ptr<OutputReader> &reader : readers)
        if (reader->read(buffer.data(), 1) != 0)
            failCheck(scenario, *reader, reader->offset, "goes on past the wanted bytes");
}

bool sameBytes(const std::string &path, const std::string &other) {
    std::ifstream one(path, std::ios::binary), two(other, std::ios::binary);
    std::vector<char> a(1 << 20), b(1 << 20);
    while (one && two) {
        one.read(a.data(), static_cast<std::streamsize>(a.size()));
        two.read(b.data(), static_cast<std::streamsize>(b.size()));
        if (one.gcount() != two.gcount() ||
            !std::equal(a.begin(), a.begin() + one.gcount(), b.begin()))
            return false;
    }
    return one.eof() && two.eof();
}

} // namespace bench
