/*
 * Turns a parsed command line into a JoinRequest, or the failure of the first option it cannot
 * use. readRequest first reports any option error the line already carries. It then reads the
 * frame size and pixel format together, the frame rate, the output format and the copy methods,
 * each refused on a value it cannot read. Last it copies the flags and names and reads the split's
 * chunk size. Size and format always start from the defaults; other fields are set only for
 * options given.
 */
#include "join_request.h"

#include "decimal_number.h"
#include "name_declaration.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

// Size faults name the size text and format faults the format name; a described frame gives an
// empty Failure.
Failure frameFailure(DescriptionResult result, const char *sizeText, const char *formatName) {
    switch (result) {
    case DescriptionResult::described:
        break;
    case DescriptionResult::badSize:
        return failure(FailureKind::badFrameSize, sizeText);
    case DescriptionResult::tooLarge:
        return failure(FailureKind::frameSizeTooLarge, sizeText);
    case DescriptionResult::unknownFormat:
        return failure(FailureKind::unknownPixelFormat, formatName);
    case DescriptionResult::noFrameLayout:
        return failure(FailureKind::noFrameLayout, formatName);
    }
    return {};
}

// Each option read on its own, then the two together, with the default
// standing in for the one not given, must make a frame.
Failure readFrameOptions(const CommandLine &line, JoinRequest &request) {
    // The defaults are set first, so that an option not given leaves its half of the frame at the
    // default.
    const FrameDescription &fallback = defaultFrames();
    request.size = {fallback.width, fallback.height};
    request.pixelFormat = fallback.pixelFormat;
    request.hasSize = line.sizeText != nullptr;
    request.hasPixelFormat = line.pixelFormat != nullptr;
    DescriptionResult result = DescriptionResult::described;
    if (request.hasSize)
        result = parseFrameSize(line.sizeText, request.size);
    // The format is read only once the size has been read, so a failure names the first option
    // that failed.
    if (result == DescriptionResult::described && request.hasPixelFormat) {
        // Capture tools' FourCCs, as file names give them (i420, yuy2).
        const char *fourCCFormat = formatNameOfFourCC(line.pixelFormat);
        result = parsePixelFormat(fourCCFormat != nullptr ? fourCCFormat : line.pixelFormat,
                                  request.pixelFormat);
    }
    FrameDescription frames;
    if (result == DescriptionResult::described)
        result = describeFrames(request.size, request.pixelFormat, frames);
    // With no size given, a failure still names a size: the default's text, for a format that
    // cannot make a frame of the default size.
    const std::string sizeText =
        request.hasSize ? line.sizeText : FrameSize{fallback.width, fallback.height}.text();
    return frameFailure(result, sizeText.c_str(), line.pixelFormat);
}

bool readCopyMethod(const std::string &name, CopyMethod &method) {
    // Only these three names are known; any other leaves `method` untouched and returns false.
    const std::pair<const char *, CopyMethod> names[] = {{"kernel", CopyMethod::fileRange},
                                                         {"pipe", CopyMethod::pipe},
                                                         {"buffer", CopyMethod::buffer}};
    for (const auto &[known, value] : names) {
        if (name == known) {
            method = value;
            return true;
        }
    }
    return false;
}

// "RUNS" sets both methods, "RUNS,FRAMES" each.
bool readCopyMethods(const std::string &text, CopyMethods &methods) {
    // With no comma, substr(0, npos) takes the whole text: "pipe" sets both methods, and
    // "kernel,buffer" sets runs to fileRange and frames to buffer. "pipe," fails on its empty
    // second name.
    const size_t comma = text.find(',');
    if (!readCopyMethod(text.substr(0, comma), methods.runs))
        return false;
    if (comma == std::string::npos) {
        methods.frames = methods.runs;
        return true;
    }
    return readCopyMethod(text.substr(comma + 1), methods.frames);
}

} // namespace

Failure readRequest(const CommandLine &line, JoinRequest &request) {
    switch (line.error) {
    case OptionError::unknown:
        return failure(FailureKind::unknownOption, line.badOption);
    case OptionError::missingValue:
        return failure(FailureKind::optionNeedsValue, line.badOption);
    case OptionError::afterOutput:
        // Named as it is known, without the value given with it.
        return failure(FailureKind::optionAfterOutput,
                       std::string(line.badOption).substr(0, std::strcspn(line.badOption, "=")));
    case OptionError::none:
        break;
    }
    if (Failure failed = readFrameOptions(line, request))
        return failed;
    if (line.frameRate != nullptr) {
        if (!parseFrameRate(line.frameRate, request.rate))
            return failure(FailureKind::unknownFrameRate, line.frameRate);
        request.hasRate = true;
    }
    if (line.outputFormat != nullptr) {
        // Compared exactly, so only "y4m" and "raw" pass.
        const bool y4m = std::strcmp(line.outputFormat, "y4m") == 0;
        if (!y4m && std::strcmp(line.outputFormat, "raw") != 0)
            return failure(FailureKind::unknownOutputFormat, line.outputFormat);
        request.hasOutputKind = true;
        request.outputKind = y4m ? OutputKind::y4m : OutputKind::raw;
    }
    if (line.copyMethods != nullptr) {
        // The option is not in --help: a value it cannot use makes it an
        // option not known, as any other the tool does not show.
        if (!readCopyMethods(line.copyMethods, request.copyMethods))
            return failure(FailureKind::unknownOption,
                           std::string("--copy-method=") + line.copyMethods);
        request.hasCopyMethods = true;
    }
    request.dryRun = line.dryRun;
    request.ignoreNames = line.ignoreNames;
    request.sync = line.sync;
    if (line.framemd5 != nullptr)
        request.checksumName = line.framemd5;
    // "-" leaves listName empty, which prepareJoin's checks treat as no list file to compare the
    // checksum file against.
    if (line.inputsFrom != nullptr && std::strcmp(line.inputsFrom, "-") != 0)
        request.listName = line.inputsFrom;
    if (line.split != nullptr) {
        uint64_t frames = 0;
        // A chunk size is a decimal from 1 to INT64_MAX. "0", or anything readDecimal does not
        // read as a number, fails with badChunkFrames.
        if (readDecimal(line.split, INT64_MAX, frames) != DecimalRead::number || frames == 0)
            return failure(FailureKind::badChunkFrames, line.split);
        request.chunkFrames = static_cast<int64_t>(frames);
    }
    return {};
}
