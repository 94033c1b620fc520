#include "join_plan.h"

#include <algorithm>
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

std::string rangeText(bool fullRange) {
    return fullRange ? " full range" : "";
}

// A y4m output carries one rate for every frame; --frame-rate re-times the
// join, whatever the inputs say.
bool rateIsCompared(const JoinPlan &plan) {
    return plan.outputKind == OutputKind::y4m && plan.rateSource.kind != FrameSource::option;
}

bool interlacingFits(char input, char join) {
    return input == join || input == '?' || join == '?';
}

bool isRegularRaw(const InputProbe &probe) {
    return probe.isRegular && probe.kind == InputKind::raw;
}

// A name that chooses or refuses frames: that of a regular raw input, as
// y4m inputs are judged by their headers and a stream is not known to be
// raw until it is read.
bool nameCounts(const JoinPlan &plan, const InputProbe &probe) {
    return !plan.namesIgnored && isRegularRaw(probe);
}

// The first input whose name counts and declares what `has` picks out.
const InputProbe *firstNameDeclaring(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                                     bool DeclaredFrames::*has) {
    for (const InputProbe &probe : probes) {
        if (nameCounts(plan, probe) && probe.name.*has)
            return &probe;
    }
    return nullptr;
}

// The name that gives the join its format where no option or header does:
// the first that gives one, but where that one states only depth and
// chroma (10bit), the first that names a format of them (p010), so that
// the order of the inputs does not decide whether they join.
const InputProbe *firstNameGivingFormat(const JoinPlan &plan,
                                        const std::vector<InputProbe> &probes) {
    const InputProbe *first = firstNameDeclaring(plan, probes, &DeclaredFrames::hasPixelFormat);
    if (first == nullptr || first->name.formatClaim != FormatClaim::depthAndChroma)
        return first;
    for (const InputProbe &probe : probes) {
        if (nameCounts(plan, probe) && probe.name.formatClaim == FormatClaim::formatName &&
            sameDepthAndChroma(probe.name.pixelFormat, first->name.pixelFormat))
            return &probe;
    }
    return first;
}

// One property of the join's frames: the option's, else the first y4m
// input's header's, else the name's that declares it (`named`, or null),
// else the default.
template <typename Value>
Value chooseProperty(bool optionGiven, const Value &option, const InputProbe *y4m,
                     Value Y4mHeader::*inHeader, const InputProbe *named,
                     Value DeclaredFrames::*inName, const Value &fallback, FrameSource &source) {
    if (optionGiven) {
        source = {FrameSource::option, ""};
        return option;
    }
    if (y4m != nullptr) {
        source = {FrameSource::header, y4m->argument.shown()};
        return y4m->header().*inHeader;
    }
    if (named != nullptr) {
        source = {FrameSource::name, named->argument.shown()};
        return named->name.*inName;
    }
    source = {FrameSource::fallback, ""};
    return fallback;
}

// A name that states depth and chroma agrees with every format of them; one
// that names a format, or a size alone, with that format.
bool formatAgrees(const NameDeclaration &name, int pixelFormat) {
    if (name.formatClaim == FormatClaim::depthAndChroma)
        return sameDepthAndChroma(name.pixelFormat, pixelFormat);
    return name.pixelFormat == pixelFormat;
}

// What the look found that no join could take, whatever its frames.
Failure checkLook(const InputProbe &probe) {
    switch (probe.kind) {
    case InputKind::absent: {
        Failure failed = failure(FailureKind::inputNotFound, probe.argument.shown());
        failed.cause = causeOfOpenError(probe.openError);
        return failed;
    }
    case InputKind::unreadable:
        return failure(FailureKind::inputCannotBeRead, probe.argument.shown());
    case InputKind::badHeader:
        return failure(FailureKind::inputNotY4m, probe.argument.shown());
    case InputKind::notReadYet:
    case InputKind::raw:
    case InputKind::y4m:
        break;
    }
    return {};
}

// A y4m file whose records stop at something that is not a record where
// the join would read it: anywhere for a range that runs to the end, else
// before the last frame the range asks for.
Failure checkY4mRecords(const InputProbe &probe) {
    const FrameSpan &span = probe.argument.span;
    if (probe.kind != InputKind::y4m || !probe.y4mCorrupt() ||
        (span.last >= 0 && probe.y4mRecords() >= span.framesNeeded()))
        return {};
    return failure(FailureKind::inputNotY4m, probe.argument.shown());
}

// A regular input that lacks a frame its range asks for.
Failure checkRange(const JoinPlan &plan, const InputProbe &probe) {
    const int64_t whole = wholeFramesOf(plan, probe);
    const int64_t missing = whole < 0 ? -1 : probe.argument.span.firstMissing(whole);
    if (missing < 0)
        return {};
    Failure failed = failure(FailureKind::inputEndsBefore, probe.argument.shown());
    failed.frame = missing;
    return failed;
}

// What a stream that comes first cannot change, as options win over its
// header: a size too large for the format, and a format a y4m output
// cannot carry.
Failure checkOptionsAlone(const JoinRequest &request, OutputKind outputKind) {
    if (!request.hasPixelFormat)
        return {};
    FrameDescription frames;
    if (request.hasSize &&
        describeFrames(request.size, request.pixelFormat, frames) != DescriptionResult::described)
        return failure(FailureKind::frameSizeTooLarge, request.size.text());
    if (outputKind == OutputKind::y4m && !canWriteY4m(request.pixelFormat))
        return failure(FailureKind::cannotWriteY4m, pixelFormatName(request.pixelFormat));
    return {};
}

// What a y4m input's own header and records decide, whatever the join's
// frames: records that stop where the join would read them, and a range
// past its last record.
Failure checkY4mAlone(const JoinPlan &plan, const InputProbe &probe) {
    if (probe.kind != InputKind::y4m)
        return {};
    if (Failure failed = checkY4mRecords(probe))
        return failed;
    return checkRange(plan, probe);
}

Failure checkFrames(const JoinPlan &plan, const InputProbe &probe) {
    if (probe.kind == InputKind::y4m) {
        if (Failure failed = checkY4mFits(plan, probe.argument.shown(), probe.header()))
            return failed;
        if (Failure failed = checkY4mRecords(probe))
            return failed;
    } else if (isRegularRaw(probe)) {
        if (Failure failed = checkNameFits(plan, probe))
            return failed;
    }
    return checkRange(plan, probe);
}

} // namespace

OutputKind outputKindFor(const JoinRequest &request, const std::string &outputName) {
    if (request.hasOutputKind)
        return request.outputKind;
    return endsInY4m(outputName) ? OutputKind::y4m : OutputKind::raw;
}

const InputProbe *firstY4mInput(const std::vector<InputProbe> &probes) {
    for (const InputProbe &probe : probes) {
        if (probe.kind == InputKind::y4m)
            return &probe;
    }
    return nullptr;
}

Failure planJoin(const JoinRequest &request, const std::vector<InputProbe> &probes,
                 const std::string &outputName, JoinPlan &plan) {
    JoinPlan chosen;
    chosen.outputName = outputName;
    chosen.outputKind = outputKindFor(request, outputName);
    chosen.framesKnown = probes.empty() || probes.front().kind != InputKind::notReadYet;
    chosen.namesIgnored = request.ignoreNames;
    if (!chosen.framesKnown) {
        // Nothing is chosen, so nothing that needs the frames is checked;
        // what the options decide alone is refused as the run refuses it.
        plan = std::move(chosen);
        return checkOptionsAlone(request, plan.outputKind);
    }
    const InputProbe *y4m = firstY4mInput(probes);
    const FrameDescription &fallback = defaultFrames();
    const FrameSize size = chooseProperty(
        request.hasSize, request.size, y4m, &Y4mHeader::size,
        firstNameDeclaring(chosen, probes, &DeclaredFrames::hasSize), &DeclaredFrames::size,
        FrameSize{fallback.width, fallback.height}, chosen.sizeSource);
    const int pixelFormat =
        chooseProperty(request.hasPixelFormat, request.pixelFormat, y4m, &Y4mHeader::pixelFormat,
                       firstNameGivingFormat(chosen, probes), &DeclaredFrames::pixelFormat,
                       fallback.pixelFormat, chosen.formatSource);
    chosen.rate = chooseProperty(request.hasRate, request.rate, y4m, &Y4mHeader::rate,
                                 firstNameDeclaring(chosen, probes, &DeclaredFrames::hasRate),
                                 &DeclaredFrames::rate, FrameRate{}, chosen.rateSource);
    if (y4m != nullptr) {
        chosen.interlacing = y4m->header().interlacing;
        chosen.fullRange =
            chosen.formatSource.kind == FrameSource::header && y4m->header().fullRange;
    }
    if (describeFrames(size, pixelFormat, chosen.frames) != DescriptionResult::described)
        return failure(FailureKind::frameSizeTooLarge, size.text());
    if (chosen.outputKind == OutputKind::y4m) {
        if (!canWriteY4m(pixelFormat))
            return failure(FailureKind::cannotWriteY4m, pixelFormatName(pixelFormat));
        chosen.outputHeader = y4m != nullptr ? y4mOutputHeader(y4m->header(), chosen.rate)
                                             : y4mHeaderFor(chosen.frames, chosen.rate);
        // Written longer than a y4m line may be, it could not be read back.
        if (chosen.outputHeader.size() > y4mLineLimit && y4m != nullptr)
            return failure(FailureKind::inputHeaderTooLong, y4m->argument.shown());
    }
    plan = std::move(chosen);
    return {};
}

Failure checkInputsFit(const JoinPlan &plan, const std::vector<InputProbe> &probes) {
    for (const InputProbe &probe : probes) {
        if (Failure failed = checkLook(probe))
            return failed;
        if (Failure failed =
                plan.framesKnown ? checkFrames(plan, probe) : checkY4mAlone(plan, probe))
            return failed;
    }
    return {};
}

namespace {

// Whether a y4m header gives the join's frames; `rate` says whether its
// rate must be the join's too.
bool y4mHeaderFits(const JoinPlan &plan, const Y4mHeader &header, bool rate) {
    const FrameDescription &frames = plan.frames;
    // --pixel-format=yuvj420p asks for the frames a C420jpeg XCOLORRANGE=FULL
    // header gives.
    const Y4mFrames wanted = y4mFramesOf(frames.pixelFormat);
    bool fits = header.size.width == frames.width && header.size.height == frames.height &&
                header.pixelFormat == wanted.pixelFormat &&
                header.fullRange == (plan.fullRange || wanted.fullRange);
    if (plan.outputKind == OutputKind::y4m) {
        fits = fits && interlacingFits(header.interlacing, plan.interlacing) &&
               (!rate || header.rate.sameRateAs(plan.rate));
    }
    return fits;
}

Failure otherFrames(FailureKind kind, std::string_view subject, const JoinPlan &plan,
                    const Y4mHeader &header) {
    Failure failed = failure(kind, subject);
    failed.found = framesText(header.size, header.pixelFormat) + rangeText(header.fullRange) +
                   rateAndInterlacing(header.rate, header.interlacing, plan.outputKind);
    failed.wanted = describeJoinFrames(plan);
    return failed;
}

} // namespace

Failure checkY4mFits(const JoinPlan &plan, std::string_view input, const Y4mHeader &header) {
    if (y4mHeaderFits(plan, header, rateIsCompared(plan)))
        return {};
    return otherFrames(FailureKind::inputHasOtherFrames, input, plan, header);
}

Failure checkAppendedY4mFits(const JoinPlan &plan, const Y4mHeader &header) {
    // The frames there play at the rate their header gives, which the
    // appended ones take too: --frame-rate cannot re-time them.
    if (y4mHeaderFits(plan, header, true))
        return {};
    return otherFrames(FailureKind::outputHasOtherFrames, plan.outputName, plan, header);
}

namespace {

// A name fits unless it declares a size or format that the join has not,
// or a rate where rates are compared; `kind` says whose name it is.
Failure checkDeclarationFits(const JoinPlan &plan, const NameDeclaration &name,
                             std::string_view subject, FailureKind kind) {
    if (plan.namesIgnored)
        return {};
    const FrameDescription &frames = plan.frames;
    const bool formatDeclared =
        name.hasPixelFormat && !(name.formatClaim == FormatClaim::sizeOnly &&
                                 plan.formatSource.kind == FrameSource::option);
    const bool otherSize =
        name.hasSize && (name.size.width != frames.width || name.size.height != frames.height);
    const bool otherFormat = formatDeclared && !formatAgrees(name, frames.pixelFormat);
    const bool otherRate = rateIsCompared(plan) && name.hasRate && !name.rate.sameRateAs(plan.rate);
    if (!otherSize && !otherFormat && !otherRate)
        return {};
    Failure failed = failure(kind, subject);
    failed.found = framesText(name.hasSize ? name.size : FrameSize{frames.width, frames.height},
                              formatDeclared ? name.pixelFormat : frames.pixelFormat);
    failed.wanted = describeJoinPictures(plan);
    // Rates were not compared before: a refusal for a size or format says
    // what it said then.
    if (!otherSize && !otherFormat) {
        failed.found += " F" + name.rate.text();
        failed.wanted += " F" + plan.rate.text();
    }
    return failed;
}

} // namespace

Failure checkNameFits(const JoinPlan &plan, const InputProbe &probe) {
    return checkDeclarationFits(plan, probe.name, probe.argument.shown(),
                                FailureKind::inputNamedOtherwise);
}

Failure checkOutputNameFits(const JoinPlan &plan) {
    if (!plan.framesKnown || plan.outputName == standardStream)
        return {};
    return checkDeclarationFits(plan, declaredByName(plan.outputName), plan.outputName,
                                FailureKind::outputNamedOtherwise);
}

std::string optionsForFormat(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                             int pixelFormat) {
    const std::string formatOption = std::string("--pixel-format=") + pixelFormatName(pixelFormat);
    JoinPlan asked = plan;
    asked.frames.pixelFormat = pixelFormat;
    asked.formatSource = {FrameSource::option, ""};
    const bool refused =
        std::any_of(probes.begin(), probes.end(), [&asked](const InputProbe &probe) {
            return isRegularRaw(probe) && checkNameFits(asked, probe);
        });
    if (!refused)
        return formatOption;
    // Names ignored give nothing: what they gave must come from options.
    std::string options = formatOption + " --ignore-names";
    if (plan.sizeSource.kind == FrameSource::name)
        options += " --size=" + FrameSize{plan.frames.width, plan.frames.height}.text();
    if (plan.outputKind == OutputKind::y4m && plan.rateSource.kind == FrameSource::name)
        options += " --frame-rate=" + plan.rate.text();
    return options;
}

int64_t wholeFramesOf(const JoinPlan &plan, const InputProbe &probe) {
    if (!probe.isRegular)
        return -1;
    if (probe.kind == InputKind::y4m)
        return probe.y4mRecords();
    if (probe.kind != InputKind::raw || plan.frames.frameBytes == 0)
        return -1;
    return probe.file.size / static_cast<off_t>(plan.frames.frameBytes);
}

JoinBytes plannedBytes(const JoinPlan &plan, const std::vector<InputProbe> &probes) {
    const int64_t prefix =
        plan.outputKind == OutputKind::y4m ? static_cast<int64_t>(bareFrameLine.size()) : 0;
    const int64_t recordBytes = prefix + static_cast<int64_t>(plan.frames.frameBytes);
    JoinBytes planned;
    planned.bytes = static_cast<int64_t>(plan.outputHeader.size());
    for (const InputProbe &probe : probes) {
        const int64_t whole = wholeFramesOf(plan, probe);
        if (whole < 0)
            planned.exact = false;
        else
            planned.frames += probe.argument.span.framesTaken(whole);
    }
    planned.bytes += planned.frames * recordBytes;
    return planned;
}

std::string describeJoinPictures(const JoinPlan &plan) {
    return plan.frames.text() + rangeText(plan.fullRange);
}

std::string describeJoinFrames(const JoinPlan &plan) {
    return describeJoinPictures(plan) +
           rateAndInterlacing(plan.rate, plan.interlacing, plan.outputKind);
}
