/*
 * Turns a suspicion about an input's frame size into text. Regular raw inputs joined at the
 * fallback size whose bytes do not divide into whole frames get a note in the hints. runWarnings
 * then turns each hint line into a warning that names the input.
 */
#include "input_notes.h"

namespace {

std::string leftOverNote(const JoinPlan &plan, const InputProbe &probe) {
    const int64_t whole = wholeFramesOf(plan, probe);
    // These are the bytes past the last whole frame. For example, a 100000-byte file with
    // 38016-byte frames has 2 whole frames and 23968 bytes more, reported "after frame 1". With no
    // whole frame, the note says "less than a frame" instead.
    const off_t more = probe.file.size - whole * static_cast<off_t>(plan.frames.frameBytes);
    if (whole < 0 || more <= 0)
        return "";
    const std::string where =
        whole > 0 ? " after frame " + std::to_string(whole - 1) : ", less than a frame,";
    return "  " + std::to_string(more) + " bytes" + where +
           " were left out; its frame size is the default " + std::to_string(plan.frames.width) +
           "x" + std::to_string(plan.frames.height) + "\n";
}

} // namespace

void addLeftOverNotes(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                      InputHints &hints) {
    if (!plan.framesKnown || plan.sizeSource.kind != FrameSource::fallback)
        return;
    for (size_t i = 0; i < probes.size(); ++i) {
        const InputProbe &probe = probes[i];
        // Only regular raw files read to their end are noted. A range with a last frame stops
        // before the end, so bytes left there say nothing about the size.
        if (!probe.isRegular || probe.kind != InputKind::raw || probe.argument.span.last >= 0)
            continue;
        const std::string note = leftOverNote(plan, probe);
        if (!note.empty())
            hints[i] += note;
    }
}

std::string runWarnings(std::string_view name, const std::string &hints) {
    std::string text;
    size_t start = 0;
    while (start < hints.size()) {
        size_t end = hints.find('\n', start);
        if (end == std::string::npos)
            end = hints.size();
        // Blank or space-only lines are skipped, and a line's indentation is dropped. So "  12
        // bytes ..." becomes `Input file "a.yuv": 12 bytes ...`.
        const size_t words = hints.find_first_not_of(' ', start);
        if (words < end)
            text.append("Input file \"")
                .append(name)
                .append("\": ")
                .append(hints, words, end - words)
                .append("\n");
        start = end + 1;
    }
    return text;
}
