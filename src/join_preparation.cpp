#include "join_preparation.h"

#include "appended_output.h"
#include "file_open.h"
#include "framemd5.h"
#include "input_notes.h"
#include "join_room.h"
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
            return failure(FailureKind::emptyRange, probe.argument.shown());
    }
    return {};
}

// Standard input is read as a stream, whatever it is: "- < joined.yuv".
bool isStandardInputFile(const InputProbe &probe, const struct stat &file) {
    struct stat input;
    return probe.argument.isStandardInput() && fstat(STDIN_FILENO, &input) == 0 &&
           S_ISREG(input.st_mode) && input.st_dev == file.st_dev && input.st_ino == file.st_ino;
}

bool isStandardInputName(const std::string &name) {
    return name == "/dev/stdin" || name == "/dev/fd/0" || name == "/proc/self/fd/0";
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether two names, symlinks followed, lead to the same name in the same
// folder: the same file once both are put in place, even where neither
// exists yet.
bool sameNameInSameFolder(const OutputSite &a, const OutputSite &b) {
    struct stat folderA, folderB;
    return !a.name.empty() && a.name == b.name && stat(a.folder.c_str(), &folderA) == 0 &&
           stat(b.folder.c_str(), &folderB) == 0 && sameFile(folderA, folderB);
}

// The checksum file is written beside itself and put in place like the
// output, so it may be none of the files the join reads or writes.
Failure checksumFileRefused(const std::string &name, const OutputSite &target,
                            const std::string &listName, const std::string &outputName,
                            const OutputSite &site, const std::vector<InputProbe> &probes) {
    if (name.empty())
        return {};
    struct stat standardOutput;
    if (name == "-") {
        const bool outputThere =
            outputName == "-" || (site.exists && fstat(STDOUT_FILENO, &standardOutput) == 0 &&
                                  sameFile(site.file, standardOutput));
        return outputThere ? failure(FailureKind::checksumsToStandardOutput, name) : Failure();
    }
    if (name == outputName || sameNameInSameFolder(target, site))
        return failure(FailureKind::checksumsIsOutput, name);
    struct stat info;
    if (isStandardInputName(name))
        return failure(FailureKind::checksumsIsStandardInput, name);
    if (stat(name.c_str(), &info) != 0)
        return {};
    if (site.exists && sameFile(site.file, info))
        return failure(FailureKind::checksumsIsOutput, name);
    for (const InputProbe &probe : probes) {
        if (probe.file.isSameFileAs(info))
            return failure(FailureKind::checksumsIsInput, name);
    }
    // The list of inputs is an input too.
    struct stat list;
    if (!listName.empty() && stat(listName.c_str(), &list) == 0 && sameFile(list, info))
        return failure(FailureKind::checksumsIsInput, name);
    // Standard input whatever it is named, unless it is a terminal or a
    // device such as /dev/null, which writing to takes nothing from.
    struct stat standardInput;
    const bool standardInputFile = fstat(STDIN_FILENO, &standardInput) == 0 &&
                                   sameFile(standardInput, info) &&
                                   (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode));
    if (standardInputFile)
        return failure(FailureKind::checksumsIsStandardInput, name);
    if (target.target == OutputTarget::unusable) {
        Failure failed = failure(FailureKind::checksumsCannotOpen, name);
        failed.cause = causeOfOpenError(target.error);
        return failed;
    }
    return {};
}

// ffmpeg's raw video path hashes a palette format with its palette and
// unpacks one packed by the bit: their checksums would not be ffmpeg's.
Failure checksumsOfFormatRefused(const JoinRequest &request, const JoinPlan &plan) {
    if (request.checksumName.empty() || !plan.framesKnown ||
        hashedAsStored(plan.frames.pixelFormat))
        return {};
    return failure(FailureKind::cannotHashFormat, pixelFormatName(plan.frames.pixelFormat));
}

void lookAtInputs(LookFor purpose, PreparedJoin &prepared) {
    const InputNames &names = prepared.names;
    prepared.probes.resize(names.size());
    // A dry run joins nothing, and holds no file for it.
    prepared.heldFiles =
        HeldFiles(purpose == LookFor::run ? heldFilesCeiling(names.size()) : 0, names.size());
    size_t input = 0;
    names.forEach([&prepared, &names, &input, purpose](std::string_view text) {
        OwnedFile opened;
        InputProbe &probe = prepared.probes[input];
        probe = probeInput(text.data(), purpose, opened);
        probe.argument.listed = names.isListed(input);
        if (probe.kind == InputKind::notReadYet)
            prepared.streams.emplace(input, std::move(opened));
        else if (probe.isRegular)
            prepared.heldFiles.hold(input, opened);
        ++input;
    });
}

// The join would wait on a stream that comes first right after opening the
// output; waiting now lets its start choose the frames, and every later
// input be checked against them, while the output is as it was.
void readFirstStreamStart(PreparedJoin &prepared) {
    if (prepared.probes.front().kind != InputKind::notReadYet)
        return;
    StartedStream started =
        readStreamStart(prepared.probes.front(), takeStream(prepared.streams, 0));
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

// What standard output holds where a join is appended to it (">>"); fresh
// for any other output.
AppendedOutput lookAtAppended(const std::string &outputName) {
    return outputName == standardStream ? lookAtAppendedOutput(STDOUT_FILENO) : AppendedOutput{};
}

// A file appended to keeps its form: one that starts as y4m is continued as
// y4m unless an option says otherwise.
JoinRequest keepingAppendedForm(const JoinRequest &request, const AppendedOutput &appended) {
    JoinRequest kept = request;
    if (!request.hasOutputKind && appended.startsAsY4m) {
        kept.hasOutputKind = true;
        kept.outputKind = OutputKind::y4m;
    }
    return kept;
}

// A y4m join appended to standard output (">>") continues a y4m stream there
// of its frames with its records, and writes no header of its own.
Failure continueAppendedY4m(JoinPlan &plan, const AppendedOutput &appended) {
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
    plan.continuedHeader = appended.header.line;
    return {};
}

// Raw frames appended after part of a frame would each be read shifted by
// that part.
Failure continueAppendedRaw(const JoinPlan &plan, const AppendedOutput &appended) {
    if (!plan.framesKnown)
        return {};
    const auto frameBytes = static_cast<int64_t>(plan.frames.frameBytes);
    const int64_t partBytes = appended.bytes % frameBytes;
    if (partBytes == 0)
        return {};
    Failure failed = failure(FailureKind::outputNotWholeFrames, plan.outputName);
    failed.wanted = describeJoinFrames(plan);
    failed.cause = "it holds " + std::to_string(partBytes) +
                   " bytes after its last whole frame of " + std::to_string(frameBytes) + " bytes";
    return failed;
}

Failure continueAppended(JoinPlan &plan, const AppendedOutput &appended) {
    if (appended.kind == AppendedOutput::fresh)
        return {};
    return plan.outputKind == OutputKind::y4m ? continueAppendedY4m(plan, appended)
                                              : continueAppendedRaw(plan, appended);
}

Failure outputRefused(const OutputSite &site, const std::string &outputName) {
    Failure failed = failure(FailureKind::outputCannotOpen, outputName);
    failed.cause = causeOfOpenError(refusalError(site));
    return failed;
}

// A split's output name, and a checksum name with a number, each hold
// exactly one number to name the chunks by; standard output is one stream.
Failure splitRefused(const JoinRequest &request, const std::string &outputName,
                     PreparedJoin &prepared) {
    if (request.chunkFrames == 0)
        return {};
    if (outputName == standardStream)
        return failure(FailureKind::splitToStandardOutput, outputName);
    switch (readChunkPattern(outputName, prepared.chunkNames)) {
    case ChunkPatternRead::pattern:
        break;
    case ChunkPatternRead::noNumber:
        return failure(FailureKind::splitNameWithoutNumber, outputName);
    case ChunkPatternRead::moreNumbers:
        return failure(FailureKind::splitNameWithNumbers, outputName);
    }
    prepared.chunkFrames = request.chunkFrames;
    const std::string &sums = request.checksumName;
    if (sums.empty() || !hasChunkNumber(sums))
        return {};
    if (readChunkPattern(sums, prepared.checksumNames) != ChunkPatternRead::pattern)
        return failure(FailureKind::splitNameWithNumbers, sums);
    prepared.checksumsByChunk = true;
    return {};
}

// The chunks the inputs' known frames fill (at least one): those whose
// names can be checked before anything is written. A stream's chunks are
// checked as the run comes to them.
int64_t chunksKnown(const PreparedJoin &prepared) {
    int64_t frames = 0;
    if (prepared.plan.framesKnown) {
        for (const InputProbe &probe : prepared.probes) {
            if (probe.isRegular)
                frames += probe.argument.span.framesTaken(wholeFramesOf(prepared.plan, probe));
        }
    }
    return std::max<int64_t>(1, (frames + prepared.chunkFrames - 1) / prepared.chunkFrames);
}

// Every chunk's name, and every chunk's checksum name, checked as the
// output's and the checksum file's are: a file the join reads may not be
// one it writes.
Failure chunkThatIsInput(const JoinRequest &request, const PreparedJoin &prepared) {
    const int64_t chunks = chunksKnown(prepared);
    for (int64_t chunk = 0; chunk < chunks; ++chunk) {
        const std::string name = chunkName(prepared.chunkNames, chunk);
        const OutputSite site = lookAtOutput(name);
        if (Failure failed = inputThatIsOutput(site, prepared.probes))
            return failed;
        if (!prepared.checksumsByChunk)
            continue;
        const std::string sums = chunkName(prepared.checksumNames, chunk);
        if (Failure failed = checksumFileRefused(sums, lookAtOutput(sums), request.listName, name,
                                                 site, prepared.probes))
            return failed;
    }
    return {};
}

} // namespace

// Writing the output would change an input that is that same file as it
// is read: standard output too, when it is a file (">> joined.yuv"), and
// standard input (">> joined.yuv < joined.yuv").
Failure inputThatIsOutput(const OutputSite &site, const std::vector<InputProbe> &probes) {
    if (!site.exists || !S_ISREG(site.file.st_mode))
        return {};
    for (const InputProbe &probe : probes) {
        if ((probe.isRegular && probe.file.isSameFileAs(site.file)) ||
            isStandardInputFile(probe, site.file)) {
            Failure failed = failure(FailureKind::inputIsOutput, probe.argument.shown());
            failed.cause = "it is the output";
            return failed;
        }
    }
    return {};
}

// The one choice of how the output is written: a file beside it is made
// and tried where the output could be written so, and the choice made
// again from what the trial showed.
Failure takeOutput(const std::string &outputName, PreparedJoin &prepared) {
    OutputSite &site = prepared.site;
    prepared.output = std::make_unique<OutputFile>();
    site.way = chooseOutputWay(site);
    if (site.writtenBeside()) {
        site.trial = prepared.output->tryNewFile(site);
        site.way = chooseOutputWay(site);
    }
    if (const int error = prepared.output->takeAsChosen(site, outputName)) {
        site.error = error;
        site.way = OutputWay::refused;
    }
    if (site.way == OutputWay::refused)
        return outputRefused(site, outputName);
    return {};
}

OwnedFile takeStream(std::map<size_t, OwnedFile> &streams, size_t input) {
    const auto found = streams.find(input);
    if (found == streams.end())
        return OwnedFile();
    OwnedFile stream = std::move(found->second);
    streams.erase(found);
    return stream;
}

// Whether the checksums go into a file made beside the name and put in
// place when the join ends, rather than into what the name leads to now.
bool checksumsWrittenBeside(const OutputSite &site) {
    return site.target == OutputTarget::regular || site.target == OutputTarget::nothing;
}

namespace {

// "no room: 1052 bytes to write, 0 free", as a full disk met before the
// first frame says it.
Failure noRoom(FailureKind kind, const std::string &name, int64_t bytes, int64_t freeBytes,
               const std::string &after = "") {
    Failure failed = failure(kind, name);
    failed.cause = "no room: " + std::to_string(bytes) + " bytes to write, " +
                   std::to_string(std::max<int64_t>(freeBytes, 0)) + " free" + after;
    return failed;
}

// What the output takes of its file system's room, found by takeRoom.
struct OutputRoom {
    FreeRoom left;      // the room there once the output's is reserved
    int64_t bytes = 0;  // the output's bytes, where it takes room of its own
    int64_t wanted = 0; // what it takes of `left`: none where reserved
};

// The output's room reserved where that pays (ext4), else checked against
// the free room its file system reports: exFAT, NTFS and other FUSE file
// systems cannot reserve, and on tmpfs reserving does not pay.
Failure takeOutputRoom(const PreparedJoin &prepared, const JoinBytes &planned, OutputRoom &room) {
    const OutputSite &site = prepared.site;
    if (!takesRoom(site.way))
        return {};
    room.left = freeRoomIn(site.folder);
    if (!outputTakesRoom(site, prepared.probes, room.left.device))
        return {};
    room.bytes = planned.bytes;
    const std::string &name = prepared.plan.outputName;
    int64_t reserved = 0;
    if (planned.exact && prepared.output->reserve(room.bytes, reserved) != 0)
        return noRoom(FailureKind::outputCannotBeWritten, name, room.bytes,
                      freeRoomIn(site.folder).bytes);
    if (reserved > 0) {
        room.left = freeRoomIn(site.folder);
        return {};
    }
    // A file cut to be written in place frees its blocks first.
    const int64_t freed = bytesFreedByCut(site);
    room.wanted = inWholeBlocks(room.bytes, room.left.blockBytes) - freed;
    if (room.left.known() && room.wanted > room.left.bytes)
        return noRoom(FailureKind::outputCannotBeWritten, name, room.bytes,
                      room.left.bytes + freed);
    return {};
}

// The checksum file's room, checked against the free room where it goes;
// on the output's file system, against what the output leaves.
Failure checkChecksumRoom(const PreparedJoin &prepared, const OutputRoom &output) {
    const OutputSite &site = prepared.checksumSite;
    if (prepared.checksumName.empty() || !checksumsWrittenBeside(site))
        return {};
    FreeRoom room = freeRoomIn(site.folder);
    if (!room.known())
        return {};
    const bool besideOutput = output.bytes > 0 && output.left.known() && room.device != 0 &&
                              room.device == output.left.device;
    if (besideOutput)
        room.bytes = output.left.bytes - output.wanted;
    const JoinBytes list = checksumFileBytes(prepared.plan, prepared.probes);
    if (inWholeBlocks(list.bytes, room.blockBytes) <= room.bytes)
        return {};
    return noRoom(FailureKind::checksumsCannotBeWritten, prepared.checksumName, list.bytes,
                  room.bytes,
                  besideOutput ? " after the output's " + std::to_string(output.bytes) : "");
}

// Room for the join's files, the output's and the checksum file's, known
// before a frame is copied: a join that cannot fit is refused before it
// starts, with nothing left behind. Where the free room is not known, the
// join goes on.
Failure takeRoom(const PreparedJoin &prepared) {
    if (!prepared.plan.framesKnown)
        return {};
    const JoinBytes planned = plannedBytes(prepared.plan, prepared.probes);
    OutputRoom output;
    if (Failure failed = takeOutputRoom(prepared, planned, output))
        return failed;
    return checkChecksumRoom(prepared, output);
}

} // namespace

// Made as the output is, before anything is written: one that cannot be
// had leaves the output as it was, and the dry run refuses it too. What is
// written in place (a FIFO, a device, a descriptor's name) only a run
// opens, as an output there is: a dry run must neither wait for a FIFO's
// reader nor cut the file a descriptor's name leads to, and asks only
// whether it may be written.
Failure takeChecksumFile(LookFor purpose, PreparedJoin &prepared) {
    const std::string &name = prepared.checksumName;
    if (name.empty())
        return {};
    const OutputSite &site = prepared.checksumSite;
    int error = 0;
    if (purpose == LookFor::dryRun && !checksumsWrittenBeside(site)) {
        if (site.target != OutputTarget::standardOutput && access(name.c_str(), W_OK) != 0)
            error = errno;
    } else {
        prepared.checksums = std::make_unique<ChecksumFile>();
        error = prepared.checksums->open(name, site);
    }
    if (error != 0) {
        Failure failed = failure(FailureKind::checksumsCannotOpen, name);
        failed.cause = causeOfOpenError(error);
        return failed;
    }
    if (prepared.checksums != nullptr)
        prepared.checksums->guardOnSignals();
    return {};
}

Failure prepareJoin(const JoinRequest &request, const std::string &outputName, InputNames inputs,
                    PreparedJoin &prepared) {
    const LookFor purpose = purposeOf(request);
    prepared.sync = request.sync;
    prepared.hasForcedCopyMethods = request.hasCopyMethods;
    prepared.forcedCopyMethods = request.copyMethods;
    prepared.checksumName = request.checksumName;
    prepared.names = std::move(inputs);
    if (Failure failed = splitRefused(request, outputName, prepared))
        return failed;
    lookAtInputs(purpose, prepared);
    if (Failure failed = secondStandardInput(prepared.probes))
        return failed;
    if (Failure failed = firstEmptyRange(prepared.probes))
        return failed;
    // A split's first chunk stands for its output until each is looked at.
    prepared.site =
        lookAtOutput(prepared.chunkFrames > 0 ? chunkName(prepared.chunkNames, 0) : outputName);
    if (Failure failed = inputThatIsOutput(prepared.site, prepared.probes))
        return failed;
    if (!request.checksumName.empty() && !prepared.checksumsByChunk)
        prepared.checksumSite = lookAtOutput(request.checksumName);
    if (Failure failed =
            prepared.checksumsByChunk
                ? Failure()
                : checksumFileRefused(request.checksumName, prepared.checksumSite, request.listName,
                                      outputName, prepared.site, prepared.probes))
        return failed;
    if (purpose == LookFor::run)
        readFirstStreamStart(prepared);
    const AppendedOutput appended = lookAtAppended(outputName);
    if (Failure failed = planJoin(keepingAppendedForm(request, appended), prepared.probes,
                                  outputName, prepared.plan))
        return failed;
    if (Failure failed = checksumsOfFormatRefused(request, prepared.plan))
        return failed;
    if (Failure failed = checkInputsFit(prepared.plan, prepared.probes))
        return failed;
    if (Failure failed = checkOutputNameFits(prepared.plan))
        return failed;
    if (Failure failed = checkInputSamples(prepared.plan, prepared.probes, prepared.hints))
        return failed;
    addLeftOverNotes(prepared.plan, prepared.probes, prepared.hints);
    if (Failure failed = takeFrameBuffer(prepared.plan, prepared.buffer))
        return failed;
    if (Failure failed = continueAppended(prepared.plan, appended))
        return failed;
    if (prepared.chunkFrames > 0) {
        if (Failure failed = chunkThatIsInput(request, prepared))
            return failed;
        return prepared.checksumsByChunk ? Failure() : takeChecksumFile(purpose, prepared);
    }
    if (Failure failed = takeOutput(outputName, prepared))
        return failed;
    if (Failure failed = takeRoom(prepared))
        return failed;
    return takeChecksumFile(purpose, prepared);
}
