// framesplice: joins the whole frames of raw and y4m video files into one.
// The run reads top to bottom: parse, prepare, join or show, report.
#include "console.h"
#include "dry_run.h"
#include "failure.h"
#include "help_text.h"
#include "input_list.h"
#include "input_notes.h"
#include "join.h"
#include "join_preparation.h"
#include "join_request.h"
#include "memory_shortage.h"
#include "options.h"
#include "signals.h"
#include "split_join.h"

#include <cinttypes>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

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
        warnings.say("%s", runWarnings(prepared.probes[input].argument.shown(), hint).c_str());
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
    InputNames inputs(argv + line.firstName + 1, argv + argc);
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
        const bool split = prepared.chunkFrames > 0;
        writeDryRun(prepared.plan, prepared.probes, prepared.hints,
                    split ? nullptr : &prepared.site,
                    [&console](const std::string &piece) { console.say("%s", piece.c_str()); });
        if (split)
            console.say("%s", chunkFileLines(prepared.plan, prepared.probes, prepared.chunkFrames,
                                             prepared.chunkNames)
                                  .c_str());
        if (!prepared.checksumName.empty())
            console.say("%s", checksumFileLine(prepared.checksumName, prepared.checksumSite,
                                               prepared.plan, prepared.probes,
                                               prepared.checksums != nullptr
                                                   ? prepared.checksums->attributeNotKept()
                                                   : std::string())
                                  .c_str());
        return 0;
    }
    warnOfHints(prepared, consoles.warnings);
    int64_t frames = 0;
    if (prepared.chunkFrames > 0) {
        // The chunks finished before a failure stay, and are named.
        FinishedChunks finished;
        if (Failure failed = runSplit(std::move(prepared), consoles.chatter, frames, finished)) {
            Console(stderr).say("%s", finished.text().c_str());
            return report(console, failed);
        }
    } else if (Failure failed = runJoin(std::move(prepared), consoles.chatter, frames)) {
        return report(console, failed);
    }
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
    // Checksums on standard output take it as the output would: the
    // console text goes to standard error.
    const bool checksumsOnStandardOutput =
        line.framemd5 != nullptr && isStandardOutput(line.framemd5);
    const char *textKeptOff = checksumsOnStandardOutput ? "-" : outputName;
    const Console console = consoleFor(textKeptOff);
    const Consoles consoles = {console, line.quiet ? Console(nullptr) : console,
                               line.quiet ? Console(nullptr) : warningsFor(textKeptOff)};
    // Nothing before this allocates; from here on every shortage, even one
    // whose exception cannot be made, ends with its text on this console.
    reportShortagesTo(console.fd());
    consoles.chatter.say("Tolvane Framesplice (10-29-2014)\n");
    if (line.help) {
        console.say("%s", helpText().c_str());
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
