// Inputs described in memory, as probing would find them, for tests of the
// plan and what a dry run prints.
#pragma once

#include "input_probe.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

// A regular raw file of `size` bytes, named as if the file before any
// colon existed.
// A probe's argument points into the run's names: here, texts kept for
// the whole test program.
inline std::string_view keptText(const std::string &text) {
    static std::deque<std::string> texts;
    texts.push_back(text);
    return texts.back();
}

inline InputProbe rawProbe(const std::string &text, off_t size = 0) {
    InputProbe probe;
    probe.argument = {keptText(text), text.size(), FrameSpan{}};
    std::string path;
    if (splitRange(text, path, probe.argument.span))
        probe.argument.pathLength = path.size();
    probe.name = declaredByName(probe.argument.path());
    probe.kind = InputKind::raw;
    probe.isRegular = true;
    probe.file.size = size;
    return probe;
}

// A regular y4m file with `records` whole records and `bytesAfter` more.
inline InputProbe y4mProbe(const std::string &text, const std::string &header, int64_t records = 0,
                           off_t bytesAfter = 0) {
    InputProbe probe = rawProbe(text);
    probe.kind = InputKind::y4m;
    Y4mHeader parsed;
    EXPECT_TRUE(parseY4mHeader(header, parsed)) << header;
    probe.setY4m(Y4mLook{parsed, records, bytesAfter});
    return probe;
}

inline InputProbe probeOfKind(const std::string &text, InputKind kind) {
    InputProbe probe = rawProbe(text);
    probe.kind = kind;
    probe.isRegular = kind != InputKind::notReadYet && kind != InputKind::absent;
    return probe;
}
