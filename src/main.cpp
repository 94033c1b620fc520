// framesplice: joins the whole frames of raw and y4m video files into one.
// The run reads top to bottom: parse, probe, plan, check, join, report.
#include "console.h"
#include "dry_run.h"
#include "failure.h"
#include "file_open.h"
#include "frame_buffer.h"
#include "frame_description.h"
#include "input_probe.h"
#include "join.h"
#include "join_plan.h"
#include "join_request.h"
#include "memory_shortage.h"
#include "options.h"
#include "output_file.h"
#include "sample_look.h"
#include "signals.h"

#include <algorithm>
#include <cinttypes>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Kept to 80 columns.
void printHelp(const Console &console) {
    const FrameDescription &fallback = defaultFrames();
    console.say("%s", reportOf(failure(FailureKind::tooFewNames)).text.c_str());
    console.say("Usage: framesplice [OPTION]... [--] OUTPUT INPUT...\n"
                "  --size=WxH           frame size in pixels, or a name such as cif or hd1080\n"
                "                       (default %dx%d)\n"
                "  --pixel-format=NAME  pixel format as ffmpeg names it, such as yuv420p,\n"
                "                       yuv422p10le, nv12 or uyvy422 (default %s)\n"
                "  --frame-rate=RATE    frames per second of a y4m output, such as 25,\n"
                "                       30000/1001, 29.97 or ntsc (default 25)\n"
                "  --output-format=FMT  raw or y4m (default y4m for an OUTPUT ending in .y4m)\n"
                "  --dry-run            check everything and show the join; write nothing\n"
                "  --help               show this help\n"
                "  --version            show the version\n"
                "An option's value may also follow it as the next argument.\n"
                "Inputs that start with a YUV4MPEG2 header are read as y4m files.\n"
                "Where no option gives them, the first y4m input's header, then the first\n"
                "input name that declares them (clip_416x240_30fps_10bit.yuv, foreman_cif.yuv),\n"
                "then the default give the frame size, pixel format and frame rate. Every raw\n"
                "input whose name declares a size or format must declare the join's.\n"
                "INPUT:N, INPUT:FIRST-LAST or INPUT:FIRST- takes only those frames, from 0.\n"
                "A regular OUTPUT is written beside itself and takes its name only once the\n"
                "join is complete: a join that fails or is interrupted leaves an existing\n"
                "OUTPUT as it was, and a new one with the whole frames written. -, FIFOs,\n"
                "devices and files with other hard links are written in place.\n"
                "An OUTPUT or INPUT of - is standard output or input (./- names a file):\n"
                "  framesplice --output-format=y4m - a.y4m b.y4m | x264 --demuxer y4m -o o.264 -\n",
                fallback.width, fallback.height, pixelFormatName(fallback.pixelFormat));
}

// Prints a failure's text; the exit status.
int report(const Console &console, const Failure &failed) {
    if (!failed)
        return 0;
    FailureReport report = reportOf(failed);
    console.say("%s", report.text.c_str());
    return report.status;
}

Failure firstEmptyRange(const std::vector<InputProbe> &probes) {
    for (const InputProbe &probe : probes) {
        if (probe.argument.span.isEmpty())
            return failure(FailureKind::emptyRange, probe.argument.text);
    }
    return {};
}

// Standard input can be read once.
Failure secondStandardInput(const std::vector<InputProbe> &probes) {
    const auto count = std::count_if(probes.begin(), probes.end(), [](const InputProbe &probe) {
        return probe.argument.isStandardInput();
    });
    return count > 1 ? failure(FailureKind::standardInputTwice, standardStream) : Failure{};
}

// Writing the output would change an input that is that same file as it
// is read: standard output too, when it is a file (">> joined.yuv").
Failure inputThatIsOutput(const std::string &outputName, const std::vector<InputProbe> &probes) {
    struct stat output;
    if (!findExistingOutput(outputName, output))
        return {};
    for (const InputProbe &probe : probes) {
        if (probe.isFile(output))
            return failure(FailureKind::inputNotFound, probe.argument.text);
    }
    return {};
}

// Taken before the output is touched, so that a shortage leaves it as it
// was; a dry run takes it too, to say what the run would.
Failure takeFrameBuffer(const JoinPlan &plan, FrameBuffer &buffer) {
    if (!plan.framesKnown)
        return {};
    buffer = FrameBuffer(plan.frames.frameBytes);
    return buffer.isEmpty() ? failure(FailureKind::noMemory) : Failure{};
}

// The join written into `output`, which is closed when this returns.
Failure writeJoin(const JoinPlan &plan, OwnedFile output, FrameBuffer buffer,
                  std::vector<InputProbe> &probes, StartedStream first, const Console &console,
                  int64_t &frames) {
    if (!output.isOpen())
        return failure(FailureKind::outputCannotBeWritten, plan.outputName);
    Join join(plan, std::move(output), std::move(buffer), console);
    join.guardOutputOnSignals();
    for (size_t i = 0; i < probes.size(); ++i) {
        if (Failure failed = join.append(probes[i], i == 0 ? std::move(first.reader) : nullptr))
            return failed;
    }
    frames = join.frames();
    return join.finish();
}

// Room for a join of known size, taken before a frame is copied.
Failure reserveRoom(OutputFile &output, const JoinPlan &plan,
                    const std::vector<InputProbe> &probes) {
    const JoinBytes planned = plannedBytes(plan, probes);
    if (planned.exact && !output.reserve(planned.bytes))
        return failure(FailureKind::outputCannotBeWritten, plan.outputName);
    return {};
}

Failure runJoin(const JoinPlan &plan, FrameBuffer buffer, std::vector<InputProbe> &probes,
                StartedStream first, const Console &console) {
    OutputFile output(lookAtOutput(plan.outputName), plan.outputName);
    if (!output.isOpen())
        return failure(FailureKind::outputCannotOpen, plan.outputName);
    int64_t frames = 0;
    Failure failed = reserveRoom(output, plan, probes);
    if (!failed)
        failed = writeJoin(plan, output.forWriting(), std::move(buffer), probes, std::move(first),
                           console, frames);
    // The output changes hands only now, once the join is whole.
    if (!output.settle(!failed) && !failed)
        failed = failure(FailureKind::outputCannotBeWritten, plan.outputName);
    if (failed)
        return failed;
    console.say("Done writing %" PRId64 " frames.\n", frames);
    return {};
}

Failure run(const CommandLine &line, int argc, char *argv[], const Console &console) {
    JoinRequest request;
    if (Failure failed = readRequest(line, request))
        return failed;
    if (argc - line.firstName < 2)
        return failure(FailureKind::tooFewNames);
    const std::string outputName = argv[line.firstName];

    // Each input looked at once, before the output is touched.
    const LookFor purpose = request.dryRun ? LookFor::dryRun : LookFor::run;
    std::vector<InputProbe> probes;
    for (int i = line.firstName + 1; i < argc; ++i)
        probes.push_back(probeInput(argv[i], purpose));
    if (Failure failed = secondStandardInput(probes))
        return failed;
    if (Failure failed = firstEmptyRange(probes))
        return failed;
    if (Failure failed = inputThatIsOutput(outputName, probes))
        return failed;
    // The join would wait on a stream that comes first right after opening
    // the output; waiting now lets its start choose the frames and every
    // later input be checked against them while the output is as it was.
    StartedStream first;
    if (!request.dryRun && probes.front().kind == InputKind::stream) {
        first = readStreamStart(std::move(probes.front()));
        probes.front() = std::move(first.probe);
    }

    JoinPlan plan;
    if (Failure failed = planJoin(request, probes, outputName, plan))
        return failed;
    if (Failure failed = checkInputsFit(plan, probes))
        return failed;
    std::vector<std::string> hints;
    if (Failure failed = checkInputSamples(plan, probes, purpose, hints))
        return failed;
    FrameBuffer buffer;
    if (Failure failed = takeFrameBuffer(plan, buffer))
        return failed;
    if (request.dryRun) {
        if (!outputCouldBeOpened(outputName))
            return failure(FailureKind::outputCannotOpen, outputName);
        const OutputSite site = lookAtOutput(outputName);
        console.say("%s", dryRunText(plan, probes, hints, &site).c_str());
        return {};
    }
    return runJoin(plan, std::move(buffer), probes, std::move(first), console);
}

} // namespace

int main(int argc, char *argv[]) {
    if (!fillClosedStandardDescriptors())
        return 2;
    stopOnSignals();

    const CommandLine line = parseCommandLine(argc, argv);
    const Console console = consoleFor(line.firstName < argc ? argv[line.firstName] : "");
    // Nothing before this allocates; from here on every shortage, even one
    // whose exception cannot be made, ends with its text on this console.
    reportShortagesTo(console.fd());
    console.say("Tolvane Framesplice (10-29-2014)\n");
    if (line.help) {
        printHelp(console);
        return 0;
    }
    if (line.version) {
        console.say("framesplice %s\n", FRAMESPLICE_VERSION);
        return 0;
    }
    try {
        return report(console, run(line, argc, argv, console));
    } catch (const std::bad_alloc &) {
        return report(console, failure(FailureKind::noMemory));
    }
}
