// framesplice: joins the whole frames of raw and y4m video files into one.
#include "console.h"
#include "file_open.h"
#include "frame_buffer.h"
#include "frame_copy.h"
#include "frame_reader.h"
#include "frame_writer.h"
#include "input_argument.h"
#include "join_plan.h"
#include "options.h"
#include "progress.h"
#include "signals.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

namespace {

void printUsage() {
    say("Concatenates two or more .yuv files given\n");
    say("Parameter 1: output filename with .yuv extension\n");
    say("Parameters 2 through n: names of files to combine\n");
}

void printHelp() {
    printUsage();
    say("  --size=WxH           frame size in pixels, or a name such as cif, hd720, hd1080 or 4k"
        " (default %s)\n",
        defaultFrameSize);
    say("  --pixel-format=NAME  pixel format as ffmpeg names it, such as yuv420p, yuv422p10le,"
        " nv12, uyvy422, gray or rgb24 (default %s)\n",
        defaultPixelFormat);
    say("  --frame-rate=RATE    frames per second of a y4m output, such as 25, 30000/1001 or"
        " ntsc (default 25)\n");
    say("  --output-format=FMT  raw or y4m (default y4m when the output name ends in .y4m,"
        " else raw)\n");
    say("  --help               show this help\n");
    say("  --version            show the version\n");
    say("Inputs that start with a YUV4MPEG2 header are read as y4m files.\n");
    say("Where an option is not given, the first y4m input's header, then the first input name"
        " that declares it (as in clip_416x240_30fps_10bit_420.yuv), then the default gives the"
        " frame size, pixel format and frame rate.\n");
    say("An input given as NAME:N, NAME:FIRST-LAST or NAME:FIRST- takes only those frames,"
        " counted from 0.\n");
}

// True when an option could not be taken, which is then reported.
bool reportOptionError(const CommandLine &line) {
    switch (line.error) {
    case OptionError::unknown:
        say("Option \"%s\" is not known\n", line.badOption);
        return true;
    case OptionError::missingValue:
        say("Option \"%s\" needs a value\n", line.badOption);
        return true;
    case OptionError::none:
        break;
    }
    return false;
}

// True when the size and pixel format asked for (or their defaults) make a
// frame; reported when not.
bool checkFrameOptions(const CommandLine &line, JoinRequest &request) {
    const char *sizeText = line.sizeText != nullptr ? line.sizeText : defaultFrameSize;
    const char *formatName = line.pixelFormat != nullptr ? line.pixelFormat : defaultPixelFormat;
    FrameDescription frames;
    DescriptionResult result = parseFrameSize(sizeText, request.size);
    if (result == DescriptionResult::described)
        result = parsePixelFormat(formatName, request.pixelFormat);
    if (result == DescriptionResult::described)
        result = describeFrames(request.size, request.pixelFormat, frames);
    switch (result) {
    case DescriptionResult::described:
        request.hasSize = line.sizeText != nullptr;
        request.hasPixelFormat = line.pixelFormat != nullptr;
        return true;
    case DescriptionResult::badSize:
        say("Frame size \"%s\" is not WIDTHxHEIGHT or a known size name\n", sizeText);
        break;
    case DescriptionResult::tooLarge:
        say("Frame size \"%s\" is too large\n", sizeText);
        break;
    case DescriptionResult::unknownFormat:
        say("Pixel format \"%s\" is not known\n", formatName);
        break;
    case DescriptionResult::noFrameLayout:
        say("Pixel format \"%s\" has no frame layout in memory\n", formatName);
        break;
    }
    return false;
}

// True when the options' values can all be used; reported when not.
bool readRequest(const CommandLine &line, JoinRequest &request) {
    if (!checkFrameOptions(line, request))
        return false;
    if (line.frameRate != nullptr) {
        if (!parseFrameRate(line.frameRate, request.rate)) {
            say("Frame rate \"%s\" is not known\n", line.frameRate);
            return false;
        }
        request.hasRate = true;
    }
    if (line.outputFormat != nullptr) {
        const bool y4m = std::strcmp(line.outputFormat, "y4m") == 0;
        if (!y4m && std::strcmp(line.outputFormat, "raw") != 0) {
            say("Output format \"%s\" is not known\n", line.outputFormat);
            return false;
        }
        request.hasOutputKind = true;
        request.outputKind = y4m ? OutputKind::y4m : OutputKind::raw;
    }
    return true;
}

std::vector<InputArgument> resolveInputs(int count, char *const names[]) {
    std::vector<InputArgument> inputs;
    for (int i = 0; i < count; ++i)
        inputs.push_back(resolveInputArgument(names[i]));
    return inputs;
}

// True when a range asks for no frame at all, which is then reported.
bool reportEmptyRange(const std::vector<InputArgument> &inputs) {
    for (const InputArgument &input : inputs) {
        if (input.span.isEmpty()) {
            say("Frame range \"%s\" is empty\n", input.text.c_str());
            return true;
        }
    }
    return false;
}

void sayNotY4m(const InputArgument &input) {
    say("Input file \"%s\" is not a y4m file that can be read, aborting\n", input.text.c_str());
}

void sayEndsBefore(const InputArgument &input, int64_t frame) {
    say("Input file \"%s\" ends before frame %" PRId64 ", aborting\n", input.text.c_str(), frame);
}

// True when an input that starts as y4m has a header that cannot be read.
bool reportBadHeader(const std::vector<InputArgument> &inputs,
                     const std::vector<InputStart> &starts) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (starts[i].badHeader) {
            sayNotY4m(inputs[i]);
            return true;
        }
    }
    return false;
}

// True when the input's frames are not the join's, which is then reported.
bool reportMisfit(const InputArgument &input, bool isY4m, const Y4mHeader &header,
                  const JoinFrames &join) {
    std::string declared;
    if (isY4m && !y4mInputFits(header, join)) {
        say("Input file \"%s\" has frames of %s, not %s, aborting\n", input.text.c_str(),
            describeY4mInput(header, join.outputKind).c_str(), describeJoin(join).c_str());
        return true;
    }
    if (!isY4m && !rawInputNameFits(input, join, declared)) {
        say("Input file \"%s\" is named as %s frames, not %s, aborting\n", input.text.c_str(),
            declared.c_str(), describeJoin(join).c_str());
        return true;
    }
    return false;
}

// True when a regular input lacks a frame its range asks for, which is then
// reported. Corrupt data or a failed read is left for the join to meet.
bool reportShortRange(const InputArgument &input, const JoinFrames &join) {
    if (input.span.first == 0 && input.span.last < 0)
        return false;
    FrameReader reader(openRegularInput(input.path));
    if (reader.fd() < 0 || reader.start() == StartResult::readFailed)
        return false;
    reader.setFrameBytes(join.frames.frameBytes);
    const int64_t wanted = (input.span.last >= 0 ? input.span.last : input.span.first) + 1;
    int64_t frames = 0;
    if (reader.skipFrames(wanted, nullptr, frames) != ReadResult::ended)
        return false;
    sayEndsBefore(input, frames);
    return true;
}

// Every input is checked before the output is touched, as far as it can be
// without waiting on a pipe, so that a join that cannot work leaves the
// output as it was.
bool reportInputsThatDoNotFit(const std::vector<InputArgument> &inputs,
                              const std::vector<InputStart> &starts, const JoinFrames &join) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Names are read without opening anything, so even a pipe's name is
        // checked here; as its form is not known yet, it is taken as raw.
        if (reportMisfit(inputs[i], starts[i].isY4m, starts[i].header, join))
            return true;
        if (starts[i].isKnown && reportShortRange(inputs[i], join))
            return true;
    }
    return false;
}

// The first y4m input of the join gives its frames where the options do
// not; one that is a pipe could not be read before the join, and so y4m
// streams need no options. False when the run must stop, which has been reported.
bool adoptHeader(const Y4mHeader &header, JoinFrames &join, FrameWriter &writer,
                 FrameBuffer &buffer) {
    const size_t frameBytes = join.frames.frameBytes;
    if (!adoptY4mHeader(header, join))
        return true; // the check that follows reports the frames
    writer.changeFrames(join.outputHeader, join.frames.frameBytes);
    if (join.frames.frameBytes != frameBytes)
        buffer = FrameBuffer(join.frames.frameBytes);
    if (buffer.isEmpty()) {
        say("Not enough memory for the frame buffer, aborting\n");
        return false;
    }
    return true;
}

// Appends one input's frames; false when the run must stop, which has then
// been reported.
bool joinInput(const InputArgument &input, JoinFrames &join, FrameWriter &writer,
               FrameBuffer &buffer, Progress &progress, const char *outFile) {
    FrameReader reader(openInput(input.path, writer.file()));
    if (reader.fd() < 0) {
        say("Input file \"%s\" not found, aborting\n", input.text.c_str());
        return false;
    }
    switch (reader.start()) {
    case StartResult::readFailed:
        say("Input file \"%s\" cannot be read, aborting\n", input.text.c_str());
        return false;
    case StartResult::badHeader:
        sayNotY4m(input);
        return false;
    case StartResult::y4m:
        if (!writer.hasWritten() && !adoptHeader(reader.header(), join, writer, buffer))
            return false;
        [[fallthrough]];
    case StartResult::raw:
        if (reportMisfit(input, reader.isY4m(), reader.header(), join))
            return false;
        break;
    }
    reader.setFrameBytes(join.frames.frameBytes);
    CopyOutcome outcome = copyFrames(reader, writer, buffer, input.span, progress);
    switch (outcome.kind) {
    case CopyOutcome::copied:
        return true;
    case CopyOutcome::endedEarly:
        sayEndsBefore(input, outcome.missingFrame);
        break;
    case CopyOutcome::corrupt:
        sayNotY4m(input);
        break;
    case CopyOutcome::readFailed:
        say("Input file \"%s\" cannot be read, aborting\n", input.text.c_str());
        break;
    case CopyOutcome::writeFailed:
        say("Output file \"%s\" cannot be written, aborting\n", outFile);
        break;
    }
    return false;
}

// Opens the output and appends every input to it; the exit status.
int join(const char *outFile, const std::vector<InputArgument> &inputs, JoinFrames join) {
    OwnedFile output = openOutput(outFile);
    if (!output.isOpen()) {
        say("Output file \"%s\" cannot be opened for writing\n", outFile);
        return 2;
    }
    const std::string prefix = join.outputKind == OutputKind::y4m ? std::string(bareFrameLine) : "";
    FrameWriter writer(std::move(output), join.outputHeader, prefix, join.frames.frameBytes);
    FrameBuffer buffer(join.frames.frameBytes);
    if (buffer.isEmpty()) {
        say("Not enough memory for the frame buffer, aborting\n");
        return 2;
    }
    Progress progress;
    for (const InputArgument &input : inputs) {
        if (!joinInput(input, join, writer, buffer, progress, outFile))
            return 2;
    }
    if (!writer.close()) {
        say("Output file \"%s\" cannot be written, aborting\n", outFile);
        return 2;
    }
    say("Done writing %" PRId64 " frames.\n", progress.frames());
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    if (!fillClosedStandardDescriptors())
        return 2;
    stopOnSignals();

    const CommandLine line = parseCommandLine(argc, argv);
    if (line.firstName < argc)
        keepConsoleOffOutput(argv[line.firstName]);
    say("Tolvane Framesplice (10-29-2014)\n");
    if (line.help) {
        printHelp();
        return 0;
    }
    if (line.version) {
        say("framesplice %s\n", FRAMESPLICE_VERSION);
        return 0;
    }
    JoinRequest request;
    if (reportOptionError(line) || !readRequest(line, request))
        return 1;
    if (argc - line.firstName < 2) {
        printUsage();
        return 1;
    }

    const char *outFile = argv[line.firstName];
    const std::vector<InputArgument> inputs =
        resolveInputs(argc - line.firstName - 1, argv + line.firstName + 1);
    if (reportEmptyRange(inputs))
        return 1;
    // Cutting the output would destroy an input that is that same file.
    if (const InputArgument *outputAsInput = findInputThatIsOutput(outFile, inputs)) {
        say("Input file \"%s\" not found, aborting\n", outputAsInput->text.c_str());
        return 2;
    }
    std::vector<InputStart> starts;
    for (const InputArgument &input : inputs)
        starts.push_back(readInputStart(input.path));
    if (reportBadHeader(inputs, starts))
        return 2;
    JoinFrames frames;
    if (!chooseJoinFrames(request, inputs, starts, outputKindFor(request, outFile), frames)) {
        say("Frame size \"%dx%d\" is too large\n", frames.frames.width, frames.frames.height);
        return 1;
    }
    if (frames.outputKind == OutputKind::y4m && !canWriteY4m(frames.frames.pixelFormat)) {
        say("Pixel format \"%s\" cannot be written as y4m\n",
            pixelFormatName(frames.frames.pixelFormat));
        return 1;
    }
    if (reportInputsThatDoNotFit(inputs, starts, frames))
        return 2;
    return join(outFile, inputs, frames);
}
