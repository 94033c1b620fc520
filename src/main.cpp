// framesplice: joins the whole frames of raw and y4m video files into one.
// The run reads top to bottom: parse, prepare, join or show, report.
#include "console.h"
#include "dry_run.h"
#include "failure.h"
#include "frame_description.h"
#include "input_list.h"
#include "input_notes.h"
#include "join.h"
#include "join_preparation.h"
#include "join_request.h"
#include "memory_shortage.h"
#include "options.h"
#include "signals.h"

#include <cinttypes>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// Kept to 80 columns.
void printHelp(const Console &console) {
    const FrameDescription &fallback = defaultFrames();
    console.say("%s", reportOf(failure(FailureKind::tooFewNames)).text.c_str());
    console.say("Usage: framesplice [OPTION]... [--] OUTPUT INPUT...\n"
                "  or:  framesplice [OPTION]... --inputs-from=FILE [--] OUTPUT [INPUT]...\n"
                "  --size=WxH           frame size in pixels, or a name such as cif or hd1080\n"
                "                       (default %dx%d)\n"
                "  --pixel-format=NAME  pixel format as ffmpeg names it, such as yuv420p,\n"
                "                       yuv422p10le, nv12 or uyvy422, or a FourCC: i420,\n"
                "                       iyuv, i422, i444, yuy2, yuyv, uyvy, yvyu or y800\n"
                "                       (default %s)\n"
                "  --frame-rate=RATE    frames per second of a y4m output, such as 25,\n"
                "                       30000/1001, 29.97 or ntsc (default 25)\n"
                "  --output-format=FMT  raw or y4m (default y4m for an OUTPUT ending in .y4m)\n"
                "  --dry-run            check everything and show the join; write nothing\n"
                "  --quiet              no banner, progress or warnings; failures and the\n"
                "                       summary still show\n"
                "  --ignore-names       read no frame size, format or rate from the names,\n"
                "                       and check none against the join\n"
                "  --sync               have the join's data on the disk before the output\n"
                "                       takes its name (and before an output written in\n"
                "                       place is done), as dd conv=fsync\n"
                "  --inputs-from=FILE   more inputs, one a line, after those given here;\n"
                "                       - is standard input\n"
                "  --null               the names in FILE end with a NUL, not a line feed,\n"
                "                       as find -print0 writes them\n"
                "  --help               show this help\n"
                "  --version            show the version\n"
                "An option's value may also follow it as the next argument.\n"
                "Inputs that start with a YUV4MPEG2 header are read as y4m files.\n"
                "Where no option gives it, each of the frame size, pixel format and frame rate\n"
                "comes from the first y4m input's header, then from the first raw input name\n"
                "that declares it (clip_416x240_30fps_10bit.yuv, foreman_cif.yuv), then from\n"
                "the default. A raw input whose name declares a size, a format or, for a y4m\n"
                "output without --frame-rate, a rate must agree with the join's.\n"
                "INPUT:N, INPUT:FIRST-LAST or INPUT:FIRST- takes only those frames, from 0.\n"
                "A regular OUTPUT is written beside itself and takes its name only once the\n"
                "join is complete: a join that fails or is interrupted leaves an existing\n"
                "OUTPUT as it was, and a new one with the whole frames written. -, FIFOs,\n"
                "devices, files with other hard links and files whose owner, group or mode\n"
                "a new file cannot take are written in place; --dry-run says which.\n"
                "An OUTPUT or INPUT of - is standard output or input (./- names a file):\n"
                "  framesplice --output-format=y4m - a.y4m b.y4m | x264 --demuxer y4m -o o.264 -\n"
                "A join appended (>>) to a y4m file of the same frames continues it as y4m\n"
                "without a second header; onto other frames, or raw frames onto part of a\n"
                "frame, it is refused.\n",
                fallback.width, fallback.height, pixelFormatName(fallback.pixelFormat));
}

// Prints a failure's text; the exit status.
int report(const Console &console, const Failure &failed) {
    if (!failed)
        return 0;
    FailureReport report = reportOf(failed);
    console.say("%s", report.text.c_str());
    console.advise(report.advice);
    return report.status;
}

void warnOfHints(const PreparedJoin &prepared, const Console &warnings) {
    for (const auto &[input, hint] : prepared.hints)
        warnings.say("%s", runWarnings(prepared.probes[input].argument.text, hint).c_str());
}

// Everything the run decides is prepared by the library before the output
// is touched; a dry run shows it, a run warns of what it shows and joins.
int run(const CommandLine &line, int argc, char *argv[], const Consoles &consoles) {
    const Console &console = consoles.text;
    JoinRequest request;
    if (Failure failed = readRequest(line, request))
        return report(console, failed);
    // With a list of inputs, the output may be the only name.
    const bool hasList = line.inputsFrom != nullptr;
    if (argc - line.firstName < (hasList ? 1 : 2))
        return report(console, failure(FailureKind::tooFewNames));
    const std::string outputName = argv[line.firstName];
    std::vector<std::string> inputs(argv + line.firstName + 1, argv + argc);
    if (hasList) {
        if (Failure failed = appendListedInputs(line.inputsFrom, line.nullSeparated, inputs))
            return report(console, failed);
        if (inputs.empty())
            return report(console, failure(FailureKind::tooFewNames));
    }

    PreparedJoin prepared;
    if (Failure failed = prepareJoin(request, outputName, std::move(inputs), prepared))
        return report(console, failed);
    if (request.dryRun) {
        writeDryRun(prepared.plan, prepared.probes, prepared.hints, &prepared.site,
                    [&console](const std::string &piece) { console.say("%s", piece.c_str()); });
        return 0;
    }
    warnOfHints(prepared, consoles.warnings);
    int64_t frames = 0;
    if (Failure failed = runJoin(std::move(prepared), consoles.chatter, frames))
        return report(console, failed);
    console.say("Done writing %" PRId64 " frames.\n", frames);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    if (!fillClosedStandardDescriptors())
        return 2;
    stopOnSignals();

    const CommandLine line = parseCommandLine(argc, argv);
    const char *outputName = line.firstName < argc ? argv[line.firstName] : "";
    const Console console = consoleFor(outputName);
    const Consoles consoles = {console, line.quiet ? Console(nullptr) : console,
                               line.quiet ? Console(nullptr) : warningsFor(outputName)};
    // Nothing before this allocates; from here on every shortage, even one
    // whose exception cannot be made, ends with its text on this console.
    reportShortagesTo(console.fd());
    consoles.chatter.say("Tolvane Framesplice (10-29-2014)\n");
    if (line.help) {
        printHelp(console);
        return 0;
    }
    if (line.version) {
        console.say("framesplice %s\n", FRAMESPLICE_VERSION);
        return 0;
    }
    try {
        return run(line, argc, argv, consoles);
    } catch (const std::bad_alloc &) {
        return report(console, failure(FailureKind::noMemory));
    }
}
