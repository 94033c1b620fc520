// The copy of one input's frames to the output, the engine's whole read and
// write path. The first three bytes choose the frame length, the output's
// form and the frames to take, with a step or without; the rest is the
// input, given as a regular
// file copied by each method a join can pick, and as a pipe. All must end
// alike and write the same output, always a header and whole records; a raw
// input's frames must be the ones asked for; and no descriptor may be left
// open.
//
// Kept apart from the parsers' targets and small, as the engine's interface
// changes: join() makes every call into it.
#include "frame_copy.h"
#include "frame_buffer.h"
#include "frame_reader.h"
#include "frame_writer.h"
#include "fuzz_check.h"
#include "progress.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A y4m output's header; its contents are the writer's to copy, not to read.
const std::string y4mOutputHeader = "YUV4MPEG2 W8 H4 F25:1 Ip A0:0 Cmono\n";

struct Choice {
    size_t frameBytes = 1;
    bool y4mOutput = false;
    FrameSpan span;
};

// Frames of 1 to 48 bytes, so that a small input holds many; a span that
// starts at frame 0 to 15 and runs up to 15 frames further or to the end,
// taking every frame or every 2nd to 8th.
Choice choose(const uint8_t *data) {
    Choice choice;
    choice.frameBytes = 1 + data[0] % 48;
    choice.y4mOutput = (data[1] & 0x80) != 0;
    choice.span.first = data[1] & 0x0f;
    choice.span.step = 1 + ((data[1] >> 4) & 0x07);
    choice.span.last = (data[2] & 0x80) != 0 ? -1 : choice.span.first + (data[2] & 0x0f);
    return choice;
}

struct CopyResult {
    StartResult start = StartResult::readFailed;
    std::string inputHeader; // a y4m input's header line
    CopyOutcome outcome;
    int64_t framesCounted = 0;
    std::string output;
};

std::string describe(const CopyResult &join) {
    return "start " + std::to_string(static_cast<int>(join.start)) + ", outcome " +
           std::to_string(join.outcome.kind) + " missing frame " +
           std::to_string(join.outcome.missingFrame) + ", " + std::to_string(join.framesCounted) +
           " frames counted, " + std::to_string(join.output.size()) + " bytes written";
}

int countOpenDescriptors() {
    DIR *directory = opendir("/proc/self/fd");
    if (directory == nullptr)
        failCheck("/proc/self/fd cannot be read");
    int count = 0;
    while (readdir(directory) != nullptr)
        ++count;
    closedir(directory);
    return count;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

OwnedFile inputAsFile(std::string_view stream) {
    const int fd = memfd_create("input", MFD_CLOEXEC);
    if (fd < 0 || !writeAll(fd, stream))
        failCheck("the input file cannot be made");
    return OwnedFile(fd, "input");
}

// The whole input is in the pipe, its writing end closed, before the
// reader starts, so no thread is needed to feed it.
OwnedFile inputAsPipe(std::string_view stream) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        failCheck("the input pipe cannot be made");
    OwnedFile reading(ends[0], "input");
    OwnedFile writing(ends[1], "input");
    const int capacity = fcntl(writing.fd(), F_GETPIPE_SZ);
    if (capacity < 0 || (static_cast<size_t>(capacity) < stream.size() &&
                         fcntl(writing.fd(), F_SETPIPE_SZ, static_cast<int>(stream.size())) < 0))
        failCheck("a pipe cannot hold %zu bytes", stream.size());
    if (!writeAll(writing.fd(), stream) || !writing.close())
        failCheck("the input pipe cannot be filled");
    return reading;
}

std::string readBack(int fd) {
    std::string bytes;
    char block[4096];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, block, sizeof block, at);
        if (got < 0)
            failCheck("the output cannot be read back");
        if (got == 0)
            return bytes;
        bytes.append(block, static_cast<size_t>(got));
        at += got;
    }
}

// The join of one input, as the tool runs it, into a fresh memfd.
CopyResult join(OwnedFile input, const Choice &choice, CopyMethod method = CopyMethod::fileRange) {
    CopyResult result;
    FrameReader reader(std::move(input));
    result.start = reader.start();
    if (result.start != StartResult::raw && result.start != StartResult::y4m)
        return result;
    if (reader.isY4m())
        result.inputHeader = reader.header().line;
    reader.setFrameBytes(choice.frameBytes);

    const int output = memfd_create("output", MFD_CLOEXEC);
    const int outputCopy = output >= 0 ? fcntl(output, F_DUPFD_CLOEXEC, 0) : -1;
    if (outputCopy < 0)
        failCheck("the output file cannot be made");
    OwnedFile keptOutput(outputCopy, "output");
    {
        FrameWriter writer(
            OwnedFile(output, "output"), choice.y4mOutput ? y4mOutputHeader : std::string(),
            choice.y4mOutput ? std::string(bareFrameLine) : std::string(), choice.frameBytes);
        const FrameBuffer buffer(choice.frameBytes);
        Progress progress{Console(nullptr)};
        result.outcome =
            copyFrames(reader, writer, buffer, choice.span, progress, {method, method});
        if (!writer.close())
            failCheck("the output cannot be closed");
        result.framesCounted = progress.frames();
    }
    result.output = readBack(keptOutput.fd());
    return result;
}

bool sameJoin(const CopyResult &a, const CopyResult &b) {
    return a.start == b.start && a.inputHeader == b.inputHeader &&
           a.outcome.kind == b.outcome.kind && a.outcome.missingFrame == b.outcome.missingFrame &&
           a.framesCounted == b.framesCounted && a.output == b.output;
}

// The header, then as many records (a FRAME line for y4m, and a frame) as
// were counted.
void checkWholeRecords(const CopyResult &join, const Choice &choice) {
    const std::string header = choice.y4mOutput ? y4mOutputHeader : "";
    const std::string_view prefix = choice.y4mOutput ? bareFrameLine : "";
    const size_t record = prefix.size() + choice.frameBytes;
    const std::string_view output = join.output;
    if (output.substr(0, header.size()) != header || (output.size() - header.size()) % record != 0)
        failCheck("%zu bytes written are not a header of %zu and records of %zu", output.size(),
                  header.size(), record);
    const size_t records = (output.size() - header.size()) / record;
    if (static_cast<int64_t>(records) != join.framesCounted)
        failCheck("%zu records written, %lld counted", records,
                  static_cast<long long>(join.framesCounted));
    for (size_t at = header.size(); at < output.size(); at += record) {
        if (output.substr(at, prefix.size()) != prefix)
            failCheck("the record at %zu does not start with its FRAME line", at);
    }
}

// A raw input's frames are its bytes cut in frame lengths: the output must
// hold exactly the span's frames that the input has, and the copy must
// say where the input fell short.
void checkRawFrames(const CopyResult &join, const Choice &choice, std::string_view stream) {
    const int64_t whole = static_cast<int64_t>(stream.size() / choice.frameBytes);
    const FrameSpan span = choice.span;
    // The frames asked for: from FIRST, STEP apart, up to LAST; FIRST-
    // asks for frame FIRST, the input from frame 0 for none. The first of
    // them the input lacks is named.
    std::vector<int64_t> asked;
    for (int64_t frame = span.first; frame <= (span.last >= 0 ? span.last : span.first);
         frame += span.step)
        asked.push_back(frame);
    const bool asksForNone = span.first == 0 && span.last < 0;
    const auto missing =
        std::find_if(asked.begin(), asked.end(), [&](int64_t frame) { return frame >= whole; });
    const bool complete = asksForNone || missing == asked.end();
    const CopyOutcome::Kind kind = complete ? CopyOutcome::copied : CopyOutcome::endedEarly;
    if (join.outcome.kind != kind || (!complete && join.outcome.missingFrame != *missing))
        failCheck("%lld whole frames, frames %lld to %lld by %lld asked for: %s",
                  static_cast<long long>(whole), static_cast<long long>(span.first),
                  static_cast<long long>(span.last), static_cast<long long>(span.step),
                  describe(join).c_str());
    const int64_t end = span.last < 0 ? whole : std::min(whole, span.last + 1);
    std::string expected = choice.y4mOutput ? y4mOutputHeader : "";
    for (int64_t frame = span.first; frame < end; frame += span.step) {
        if (choice.y4mOutput)
            expected += bareFrameLine;
        expected +=
            stream.substr(static_cast<size_t>(frame) * choice.frameBytes, choice.frameBytes);
    }
    if (join.output != expected)
        failCheck("frames %lld to %lld by %lld of %lld whole frames are not the ones written",
                  static_cast<long long>(span.first), static_cast<long long>(end - 1),
                  static_cast<long long>(span.step), static_cast<long long>(whole));
}

} // namespace

// The progress line goes to standard output at every tenth frame; it is
// sent away so that runs of many tiny frames do not fill the log.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0)
        failCheck("standard output cannot be sent to /dev/null");
    close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    const Choice choice = choose(data);
    const std::string_view stream(reinterpret_cast<const char *>(data) + 3, size - 3);
    // A pipe must hold the whole input: 64 KiB is the most one holds by
    // default, and far more than a fuzzer's inputs.
    if (stream.size() > 65536)
        return 0;

    const int descriptorsBefore = countOpenDescriptors();
    const CopyResult fromFile = join(inputAsFile(stream), choice);
    const CopyResult fromFileByBuffer = join(inputAsFile(stream), choice, CopyMethod::buffer);
    const CopyResult fromFileByPipe = join(inputAsFile(stream), choice, CopyMethod::pipe);
    const CopyResult fromPipe = join(inputAsPipe(stream), choice);
    const int descriptorsAfter = countOpenDescriptors();
    if (descriptorsAfter != descriptorsBefore)
        failCheck("%d descriptors open before the joins, %d after", descriptorsBefore,
                  descriptorsAfter);

    if (!sameJoin(fromFile, fromFileByBuffer))
        failCheck("from a file in the kernel: %s; through the buffer: %s",
                  describe(fromFile).c_str(), describe(fromFileByBuffer).c_str());
    if (!sameJoin(fromFile, fromFileByPipe))
        failCheck("from a file in the kernel: %s; through a pipe: %s", describe(fromFile).c_str(),
                  describe(fromFileByPipe).c_str());
    if (!sameJoin(fromFile, fromPipe))
        failCheck("from a file: %s; from a pipe: %s", describe(fromFile).c_str(),
                  describe(fromPipe).c_str());
    if (fromFile.start != StartResult::raw && fromFile.start != StartResult::y4m)
        return 0;
    checkWholeRecords(fromFile, choice);
    if (fromFile.start == StartResult::raw)
        checkRawFrames(fromFile, choice, stream);
    return 0;
}
