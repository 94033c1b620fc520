#include "join_preparation.h"

#include "appended_output.h"
#include "file_open.h"
#include "input_notes.h"
#include "sample_look.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

LookFor purposeOf(const JoinRequest &request) {
    return request.dryRun ? LookFor::dryRun : LookFor::run;
}

// Standard input can be read once.
Failure secondStandardInput(const std::vector<InputProbe> &probes) {
    const auto count = std::count_if(probes.begin(), probes.end(), [](const InputProbe &probe) {
        return probe.argument.isStandardInput();
    });
    return count > 1 ? failure(FailureKind::standardInputTwice, standardStream) : Failure{};
}

Failure firstEmptyRange(const std::vector<InputProbe> &probes) {
    for (const InputProbe &probe : probes) {
        if (probe.argument.span.isEmpty())
            return failure(FailureKind::emptyRange, probe.argument.text);
    }
    return {};
}

// Standard input is read as a stream, whatever it is: "- < joined.yuv".
bool isStandardInputFile(const InputProbe &probe, const struct stat &file) {
    struct stat input;
    return probe.argument.isStandardInput() && fstat(STDIN_FILENO, &input) == 0 &&
           S_ISREG(input.st_mode) && input.st_dev == file.st_dev && input.st_ino == file.st_ino;
}

// Writing the output would change an input that is that same file as it
// is read: standard output too, when it is a file (">> joined.yuv"), and
// standard input (">> joined.yuv < joined.yuv").
Failure inputThatIsOutput(const std::string &outputName, const std::vector<InputProbe> &probes) {
    struct stat output;
    if (!findExistingOutput(outputName, output) || !S_ISREG(output.st_mode))
        return {};
    for (const InputProbe &probe : probes) {
        if ((probe.isRegular && probe.file.isSameFileAs(output)) ||
            isStandardInputFile(probe, output)) {
            Failure failed = failure(FailureKind::inputIsOutput, probe.argument.text);
            failed.cause = "it is the output";
            return failed;
        }
    }
    return {};
}

void lookAtInputs(const std::vector<std::string> &inputs, LookFor purpose, PreparedJoin &prepared) {
    for (const std::string &text : inputs) {
        OwnedFile stream;
        prepared.probes.push_back(probeInput(text, purpose, stream));
        prepared.streams.push_back(std::move(stream));
    }
}

// The join would wait on a stream that comes first right after opening the
// output; waiting now lets its start choose the frames, and every later
// input be checked against them, while the output is as it was.
void readFirstStreamStart(PreparedJoin &prepared) {
    if (prepared.probes.front().kind != InputKind::notReadYet)
        return;
    StartedStream started =
        readStreamStart(prepared.probes.front(), std::move(prepared.streams.front()));
    prepared.probes.front() = std::move(started.probe);
    prepared.firstReader = std::move(started.reader);
}

// Taken before the output is touched, so that a shortage leaves it as it
// was; a dry run takes it too, to say what the run would.
Failure takeFrameBuffer(const JoinPlan &plan, FrameBuffer &buffer) {
    if (!plan.framesKnown)
        return {};
    buffer = FrameBuffer(plan.frames.frameBytes);
    return buffer.isEmpty() ? failure(FailureKind::noMemory) : Failure{};
}

// A y4m join appended to standard output (">>") continues a y4m stream there
// of its frames with its records, and writes no header of its own.
Failure continueAppendedY4m(JoinPlan &plan) {
    if (plan.outputKind != OutputKind::y4m || plan.outputName != standardStream)
        return {};
    const AppendedOutput appended = lookAtAppendedOutput(STDOUT_FILENO);
    if (appended.kind == AppendedOutput::fresh)
        return {};
    if (appended.kind == AppendedOutput::notY4m) {
        Failure failed = failure(FailureKind::outputNotY4m, plan.outputName);
        failed.cause = appended.cause;
        return failed;
    }
    // A dry run with a stream first does not know the frames to compare.
    if (plan.framesKnown) {
        if (Failure failed = checkAppendedY4mFits(plan, appended.header))
            return failed;
    }
    plan.outputHeader.clear();
    plan.recordsBefore = appended.records;
    return {};
}

Failure checkOutputCouldBeOpened(const JoinRequest &request, const std::string &outputName) {
    if (!request.dryRun || outputCouldBeOpened(outputName))
        return {};
    Failure failed = failure(FailureKind::outputCannotOpen, outputName);
    failed.cause = causeOfOpenError(errno);
    return failed;
}

} // namespace

Failure prepareJoin(const JoinRequest &request, const std::string &outputName,
                    const std::vector<std::string> &inputs, PreparedJoin &prepared) {
    const LookFor purpose = purposeOf(request);
    prepared.hasForcedCopyMethods = request.hasCopyMethods;
    prepared.forcedCopyMethods = request.copyMethods;
    lookAtInputs(inputs, purpose, prepared);
    if (Failure failed = secondStandardInput(prepared.probes))
        return failed;
    if (Failure failed = firstEmptyRange(prepared.probes))
        return failed;
    if (Failure failed = inputThatIsOutput(outputName, prepared.probes))
        return failed;
    if (purpose == LookFor::run)
        readFirstStreamStart(prepared);
    if (Failure failed = planJoin(request, prepared.probes, outputName, prepared.plan))
        return failed;
    if (Failure failed = checkInputsFit(prepared.plan, prepared.probes))
        return failed;
    if (Failure failed = checkInputSamples(prepared.plan, prepared.probes, prepared.hints))
        return failed;
    addLeftOverNotes(prepared.plan, prepared.probes, prepared.hints);
    if (Failure failed = takeFrameBuffer(prepared.plan, prepared.buffer))
        return failed;
    if (Failure failed = continueAppendedY4m(prepared.plan))
        return failed;
    return checkOutputCouldBeOpened(request, outputName);
}
