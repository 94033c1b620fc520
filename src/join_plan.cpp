#include "join_plan.h"

#include <cctype>

namespace {

bool endsInY4m(const std::string &name) {
    if (name.size() < 4)
        return false;
    const char *end = name.c_str() + name.size() - 4;
    return end[0] == '.' && std::tolower(static_cast<unsigned char>(end[1])) == 'y' &&
           end[2] == '4' && std::tolower(static_cast<unsigned char>(end[3])) == 'm';
}

// What a y4m output also needs to match: " F25:1 Ip".
std::string rateAndInterlacing(const FrameRate &rate, char interlacing, OutputKind outputKind) {
    if (outputKind != OutputKind::y4m)
        return "";
    return std::string(" F") + rate.text() + " I" + interlacing;
}

bool interlacingFits(char input, char join) {
    return input == join || input == '?' || join == '?';
}

// The first input whose name declares what `has` picks out; y4m inputs are
// judged by their headers, not their names.
const InputProbe *firstNameDeclaring(const std::vector<InputProbe> &probes,
                                     bool NameDeclaration::*has) {
    for (const InputProbe &probe : probes) {
        if (probe.kind != InputKind::y4m && probe.kind != InputKind::badHeader && probe.name.*has)
            return &probe;
    }
    return nullptr;
}

Failure firstBadHeader(const std::vector<InputProbe> &probes) {
    for (const InputProbe &probe : probes) {
        if (probe.kind == InputKind::badHeader)
            return failure(FailureKind::inputNotY4m, probe.argument.text);
    }
    return {};
}

// One property of the join's frames: the option's, else the first y4m
// input's header's, else the first name's that declares it, else the
// default.
template <typename Value>
Value chooseProperty(bool optionGiven, const Value &option, const InputProbe *y4m,
                     Value Y4mHeader::*inHeader, const std::vector<InputProbe> &probes,
                     bool NameDeclaration::*declared, Value NameDeclaration::*inName,
                     const Value &fallback, FrameSource &source) {
    const InputProbe *named = firstNameDeclaring(probes, declared);
    if (optionGiven) {
        source = {FrameSource::option, ""};
        return option;
    }
    if (y4m != nullptr) {
        source = {FrameSource::header, y4m->argument.text};
        return y4m->header.*inHeader;
    }
    if (named != nullptr) {
        source = {FrameSource::name, named->argument.text};
        return named->name.*inName;
    }
    source = {FrameSource::fallback, ""};
    return fallback;
}

// A regular input that lacks a frame its range asks for.
Failure checkRange(const JoinPlan &plan, const InputProbe &probe) {
    const FrameSpan &span = probe.argument.span;
    if (span.first == 0 && span.last < 0)
        return {};
    const int64_t frames = wholeFramesOf(plan, probe);
    const int64_t wanted = (span.last >= 0 ? span.last : span.first) + 1;
    if (frames < 0 || frames >= wanted)
        return {};
    Failure failed = failure(FailureKind::inputEndsBefore, probe.argument.text);
    failed.frame = frames;
    return failed;
}

} // namespace

OutputKind outputKindFor(const JoinRequest &request, const std::string &outFile) {
    if (request.hasOutputKind)
        return request.outputKind;
    return endsInY4m(outFile) ? OutputKind::y4m : OutputKind::raw;
}

const InputProbe *firstY4mInput(const std::vector<InputProbe> &probes) {
    for (const InputProbe &probe : probes) {
        if (probe.kind == InputKind::y4m)
            return &probe;
    }
    return nullptr;
}

Failure planJoin(const JoinRequest &request, const std::vector<InputProbe> &probes,
                 const std::string &outFile, JoinPlan &plan) {
    if (Failure failed = firstBadHeader(probes))
        return failed;
    JoinPlan chosen;
    chosen.outputName = outFile;
    chosen.outputKind = outputKindFor(request, outFile);
    chosen.request = request;
    chosen.framesKnown = probes.empty() || probes.front().kind != InputKind::stream;
    const InputProbe *y4m = firstY4mInput(probes);
    FrameSize defaultSize;
    (void)parseFrameSize(defaultFrameSize, defaultSize);
    int defaultFormat = -1;
    (void)parsePixelFormat(defaultPixelFormat, defaultFormat);
    const FrameSize size = chooseProperty(request.hasSize, request.size, y4m, &Y4mHeader::size,
                                          probes, &NameDeclaration::hasSize, &NameDeclaration::size,
                                          defaultSize, chosen.sizeSource);
    const int pixelFormat =
        chooseProperty(request.hasPixelFormat, request.pixelFormat, y4m, &Y4mHeader::pixelFormat,
                       probes, &NameDeclaration::hasPixelFormat, &NameDeclaration::pixelFormat,
                       defaultFormat, chosen.formatSource);
    chosen.rate = chooseProperty(request.hasRate, request.rate, y4m, &Y4mHeader::rate, probes,
                                 &NameDeclaration::hasRate, &NameDeclaration::rate, FrameRate{},
                                 chosen.rateSource);
    if (y4m != nullptr)
        chosen.interlacing = y4m->header.interlacing;
    if (describeFrames(size, pixelFormat, chosen.frames) != DescriptionResult::described)
        return failure(FailureKind::frameSizeTooLarge,
                       std::to_string(size.width) + "x" + std::to_string(size.height));
    if (chosen.outputKind == OutputKind::y4m) {
        if (!canWriteY4m(pixelFormat))
            return failure(FailureKind::cannotWriteY4m, pixelFormatName(pixelFormat));
        chosen.outputHeader = y4m != nullptr ? y4mOutputHeader(y4m->header, chosen.rate)
                                             : y4mHeaderFor(chosen.frames, chosen.rate);
    }
    plan = std::move(chosen);
    return {};
}

Failure checkInputsFit(const JoinPlan &plan, const std::vector<InputProbe> &probes) {
    if (!plan.framesKnown)
        return {};
    for (const InputProbe &probe : probes) {
        Failure failed = probe.kind == InputKind::y4m
                             ? checkY4mFits(plan, probe.argument.text, probe.header)
                             : checkNameFits(plan, probe);
        if (!failed && probe.isRegular)
            failed = checkRange(plan, probe);
        if (failed)
            return failed;
    }
    return {};
}

Failure checkY4mFits(const JoinPlan &plan, const std::string &input, const Y4mHeader &header) {
    const FrameDescription &frames = plan.frames;
    bool fits = header.size.width == frames.width && header.size.height == frames.height &&
                header.pixelFormat == frames.pixelFormat;
    if (plan.outputKind == OutputKind::y4m) {
        fits = fits && interlacingFits(header.interlacing, plan.interlacing) &&
               (plan.request.hasRate || header.rate.sameRateAs(plan.rate));
    }
    if (fits)
        return {};
    Failure failed = failure(FailureKind::inputHasOtherFrames, input);
    failed.found = framesText(header.size, header.pixelFormat) +
                   rateAndInterlacing(header.rate, header.interlacing, plan.outputKind);
    failed.wanted = describeJoinFrames(plan);
    return failed;
}

Failure checkNameFits(const JoinPlan &plan, const InputProbe &probe) {
    const NameDeclaration &name = probe.name;
    const FrameDescription &frames = plan.frames;
    const bool otherSize = !plan.request.hasSize && name.hasSize &&
                           (name.size.width != frames.width || name.size.height != frames.height);
    const bool otherFormat = !plan.request.hasPixelFormat && name.hasPixelFormat &&
                             name.pixelFormat != frames.pixelFormat;
    if (!otherSize && !otherFormat)
        return {};
    Failure failed = failure(FailureKind::inputNamedOtherwise, probe.argument.text);
    failed.found = framesText(name.hasSize ? name.size : FrameSize{frames.width, frames.height},
                              name.hasPixelFormat ? name.pixelFormat : frames.pixelFormat);
    failed.wanted = frames.text();
    return failed;
}

int64_t wholeFramesOf(const JoinPlan &plan, const InputProbe &probe) {
    if (!probe.isRegular)
        return -1;
    if (probe.kind == InputKind::y4m)
        return probe.y4mRecords;
    if (probe.kind != InputKind::raw || plan.frames.frameBytes == 0)
        return -1;
    return probe.size / static_cast<off_t>(plan.frames.frameBytes);
}

std::string describeJoinFrames(const JoinPlan &plan) {
    return plan.frames.text() + rateAndInterlacing(plan.rate, plan.interlacing, plan.outputKind);
}
