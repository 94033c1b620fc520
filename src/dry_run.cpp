/*
 * Builds the text of a dry run from a join plan and its input probes, line by line, without
 * reading any stream. writeDryRun puts the output's line first, then the output file's line when a
 * site is given, then where size, format and rate came from, then a line for each input with any
 * hint under it, and a closing total. Each input's line also hands back how many frames that input
 * gives, and the total adds these up. dryRunText gathers the same pieces into one string, while
 * the checksum and chunk lines are made by their own functions.
 */
#include "dry_run.h"

#include "join_room.h"
#include <algorithm>

namespace {

// Wraps a name in double quotes as given; quotes inside the name are not escaped.
std::string quoted(std::string_view name) {
    std::string line = "\"";
    line.append(name);
    return line + "\"";
}

// Says where a frame parameter came from; `option` names the flag when an option gave it, and the
// fallback kind, or any kind outside the switch, reads as the default.
std::string sourceText(const FrameSource &source, const char *option) {
    switch (source.kind) {
    case FrameSource::option:
        return std::string("from ") + option;
    case FrameSource::header:
        return "from the header of " + quoted(source.input);
    case FrameSource::name:
        return "from the name of " + quoted(source.input);
    case FrameSource::fallback:
        break;
    }
    return "from the default";
}

// When frames are not known this needs at least one probe, because it names the first input as the
// one the frames wait on.
std::string outputLine(const JoinPlan &plan, const std::vector<InputProbe> &probes) {
    std::string line = "Output " + quoted(plan.outputName) + ": " +
                       (plan.outputKind == OutputKind::y4m ? "y4m" : "raw") + ", ";
    if (!plan.framesKnown)
        return line + "frames not known until " + quoted(probes.front().argument.shown()) +
               " is read\n";
    return line + describeJoinFrames(plan) + ", " + std::to_string(plan.frames.frameBytes) +
           " bytes a frame\n";
}

// Puts each way of writing the output into words. A refused way, and any way outside the switch,
// fall through to plain in-place writing. For a new file, renameIfFree naming adds that the name
// must still be free when the join ends.
std::string wayText(const OutputSite &site) {
    switch (site.way) {
    case OutputWay::replace:
        return "exists, replaced once the join is complete";
    case OutputWay::create:
        return site.trial.naming == NamingMethod::renameIfFree
                   ? "new, put in place when the join ends if the name is still free"
                   : "new, put in place when the join ends";
    case OutputWay::standardOutput:
        return "standard output, written where it stands";
    case OutputWay::descriptorName:
        return "the name of an open file, written in place";
    case OutputWay::fifo:
        return "a FIFO, written in place";
    case OutputWay::device:
        return "a device, written in place";
    case OutputWay::hardLinks:
        return "has " + std::to_string(site.file.st_nlink) +
               " hard links, cut and written in place";
    case OutputWay::mountPoint:
        return "a file mounted on its name, cut and written in place";
    case OutputWay::othersInSticky:
        return "another user's file in a sticky folder, cut and written in place";
    case OutputWay::folderTakesNoFiles:
        return "in a folder that takes no new files, cut and written in place";
    case OutputWay::attributesNotKept:
        return "its " + site.trial.attributeNotKept +
               " cannot be given to a new file here, cut and written in place";
    case OutputWay::refused:
        break;
    }
    return "written in place";
}

// The bytes a file takes, and the free room where it goes where it takes
// room there; a join too large for it is refused before the dry run shows
// this.
std::string bytesText(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                      const JoinBytes &planned, bool takesRoom, int64_t freeBytes) {
    // While frames are not known, nothing about bytes or room can be said, so free room is left
    // out as well.
    if (!plan.framesKnown)
        return "; the bytes to write are not known until " + quoted(probes.front().argument.text) +
               " is read";
    std::string text = "; " + std::to_string(planned.bytes) + " bytes to write";
    // A count that is not exact leaves out the bytes from pipes, and the text says so.
    if (!planned.exact)
        text += " and what the pipes hold";
    // Free room is shown only where the output takes room there; a negative freeBytes means it
    // could not be read.
    if (!takesRoom)
        return text;
    if (freeBytes < 0)
        return text + ", free room not known";
    return text + ", " + std::to_string(freeBytes) + " bytes free";
}

std::string sourcesLine(const JoinPlan &plan) {
    std::string line = "Size " + sourceText(plan.sizeSource, "--size") + ", pixel format " +
                       sourceText(plan.formatSource, "--pixel-format");
    // Only a y4m output carries a frame rate, so a raw output leaves its source out.
    if (plan.outputKind == OutputKind::y4m)
        line += ", frame rate " + sourceText(plan.rateSource, "--frame-rate");
    return line + "\n";
}

// The frames a range takes of `whole`, as a range is written: the first
// and the last taken, and the step between them where there is one; none
// when there are none.
std::string takenText(const FrameSpan &span, int64_t whole, int64_t &taken) {
    // With first 2, step 3 and four frames taken, the text is 2-11/3, since the last is 2 + 3 × 3;
    // with step 1 the step is left off, as in 2-5.
    taken = span.framesTaken(whole);
    if (taken == 0)
        return "none";
    const std::string text =
        std::to_string(span.first) + "-" + std::to_string(span.first + (taken - 1) * span.step);
    return span.step == 1 ? text : text + "/" + std::to_string(span.step);
}

// What follows the whole frames of an input: a partial frame's bytes, or,
// after a y4m input's range, something that is not a y4m record.
std::string afterWholeFrames(const InputProbe &probe, off_t more) {
    // For a corrupt y4m input the trailing bytes are not counted; the text says instead that the
    // records stop at something else.
    if (probe.kind == InputKind::y4m && probe.y4mCorrupt())
        return ", then something that is not a y4m frame";
    return more > 0 ? " and " + std::to_string(more) + " bytes more" : "";
}

// The input's frames at the join's frame size, or its length where that is
// not known yet.
std::string inputLine(const JoinPlan &plan, const InputProbe &probe, int64_t &taken) {
    std::string line = "Input " + quoted(probe.argument.shown()) + ": ";
    taken = 0;
    // A pipe not read yet has no length, so it adds no frames to the total.
    if (probe.kind == InputKind::notReadYet)
        return line + "a pipe, read when joined\n";
    const bool y4m = probe.kind == InputKind::y4m;
    line += y4m ? "y4m, " : "raw, ";
    const int64_t whole = wholeFramesOf(plan, probe);
    // A raw input whose frame size is not known yet is shown only by its byte length and counts no
    // frames.
    if (!y4m && !plan.framesKnown)
        return line + std::to_string(probe.file.size) + " bytes\n";
    line += std::to_string(whole) + " whole frames";
    // For raw input, what is left is the size less the bytes of the whole frames: 1000 bytes at
    // 300 a frame with 3 whole frames leaves 100. For y4m input, the probe gives the bytes after
    // its records.
    const off_t more = y4m ? probe.bytesAfterRecords()
                           : probe.file.size - whole * static_cast<off_t>(plan.frames.frameBytes);
    line += afterWholeFrames(probe, more);
    return line + ", takes " + takenText(probe.argument.span, whole, taken) + "\n";
}

std::string totalLine(const JoinPlan &plan, const std::vector<InputProbe> &probes, int64_t frames) {
    if (!plan.framesKnown)
        return "Would write frames not known until " + quoted(probes.front().argument.shown()) +
               " is read.\n";
    // Any input still to be read from a pipe makes the count a floor, because the pipe may hold
    // more frames.
    for (const InputProbe &probe : probes) {
        if (probe.kind == InputKind::notReadYet)
            return "Would write " + std::to_string(frames) + " frames, and what the pipes hold.\n";
    }
    return "Would write " + std::to_string(frames) + " frames.\n";
}

} // namespace

std::string outputFileLine(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                           const OutputSite &site) {
    std::string line = "Output file " + quoted(plan.outputName);
    if (!site.symlinkTarget.empty())
        line += " (a symlink to " + quoted(site.symlinkTarget) + ")";
    line += ": ";
    // A recordsBefore of 0 or more marks an append to a y4m stream on standard output; this takes
    // the place of the site's way of writing, and no header is written.
    if (plan.recordsBefore >= 0)
        line += "standard output, appended to the " + std::to_string(plan.recordsBefore) +
                " frames of its y4m stream, with no header";
    else
        line += wayText(site);
    // Bytes are planned only when frames are known; otherwise an empty JoinBytes is passed, which
    // bytesText returns before reading.
    const JoinBytes planned = plan.framesKnown ? plannedBytes(plan, probes) : JoinBytes{};
    return line + bytesText(plan, probes, planned, takesRoom(site.way), site.freeBytes) + "\n";
}

std::string checksumFileLine(const std::string &name, const OutputSite &site, const JoinPlan &plan,
                             const std::vector<InputProbe> &probes,
                             const std::string &attributeNotKept) {
    std::string line = "Checksum file " + quoted(name) + ": framemd5 of the output's frames, ";
    // Standard output is named as such. A missing or regular file gets a new file beside it,
    // unless one of its attributes cannot be kept. Every other target is written in place, with no
    // byte count.
    switch (site.target) {
    case OutputTarget::standardOutput:
        return line + "to standard output\n";
    case OutputTarget::nothing:
    case OutputTarget::regular:
        if (!attributeNotKept.empty())
            return line + "its " + attributeNotKept +
                   " cannot be given to a new file here, cut and written in place\n";
        break;
    default:
        return line + "written in place\n";
    }
    // The checksum file always takes room where it goes, so its free room is always shown.
    const JoinBytes planned = plan.framesKnown ? checksumFileBytes(plan, probes) : JoinBytes{};
    return line + "written beside it and put in place when the join ends" +
           bytesText(plan, probes, planned, true, site.freeBytes) + "\n";
}

std::string chunkFileLines(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                           int64_t chunkFrames, const ChunkPattern &names) {
    // Without known frames, only the first chunk's name can be given.
    if (!plan.framesKnown)
        return "Chunk files " + quoted(chunkName(names, 0)) + " on, of " +
               std::to_string(chunkFrames) + " frames each, as many as the frames fill\n";
    int64_t frames = 0;
    bool pipes = false;
    for (const InputProbe &probe : probes) {
        int64_t taken = 0;
        // Pipes and other non-regular inputs add no frames here; they only call for the extra
        // closing line.
        if (probe.kind == InputKind::notReadYet || !probe.isRegular)
            pipes = true;
        else
            (void)takenText(probe.argument.span, wholeFramesOf(plan, probe), taken);
        frames += taken;
    }
    std::string lines;
    // The loop runs at least once, so a join of no known frames still shows chunk 0 with no
    // frames. With 700 frames at 300 a chunk, the chunks are 0-299, 300-599 and 600-699, and the
    // loop stops when first reaches 900.
    for (int64_t first = 0, chunk = 0; first < frames || chunk == 0;
         first += chunkFrames, ++chunk) {
        const std::string name = chunkName(names, chunk);
        // Each chunk's name is looked at by itself, since one may exist and another may not.
        OutputSite site = lookAtOutput(name);
        site.way = chooseOutputWay(site);
        // The last chunk is cut short at the join's end; with no frames, last is -1, which is
        // before first and reads as no frames.
        const int64_t last = std::min(frames, first + chunkFrames) - 1;
        lines += "Chunk file " + quoted(name) + ": " +
                 (last < first ? std::string("no frames")
                               : "frames " + std::to_string(first) + "-" + std::to_string(last)) +
                 ", " + wayText(site) + "\n";
    }
    if (pipes)
        lines += "Chunk files after these: as many as the pipes fill, of " +
                 std::to_string(chunkFrames) + " frames each\n";
    return lines;
}

void writeDryRun(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                 const InputHints &hints, const OutputSite *site,
                 const std::function<void(const std::string &)> &write) {
    // The text is handed on after an input's line once it reaches 64 KiB, so each piece ends on a
    // whole line and may pass 64 KiB by one input's text.
    constexpr size_t pieceBytes = 64 * 1024;
    std::string text = outputLine(plan, probes);
    if (site != nullptr)
        text += outputFileLine(plan, probes, *site);
    if (plan.framesKnown)
        text += sourcesLine(plan);
    int64_t frames = 0;
    for (size_t i = 0; i < probes.size(); ++i) {
        int64_t taken = 0;
        text += inputLine(plan, probes[i], taken);
        // Hints are keyed by the input's position in probes; an input with no entry gets nothing
        // under it.
        const auto hint = hints.find(i);
        if (hint != hints.end())
            text += hint->second;
        frames += taken;
        if (text.size() >= pieceBytes) {
            write(text);
            text.clear();
        }
    }
    // The last write always happens and carries what is left plus the total, even when nothing
    // came before it.
    write(text + totalLine(plan, probes, frames));
}

std::string dryRunText(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                       const InputHints &hints, const OutputSite *site) {
    std::string text;
    // Appends each piece in order, which builds the same text the pieces would make.
    writeDryRun(plan, probes, hints, site, [&text](const std::string &piece) { text += piece; });
    return text;
}
