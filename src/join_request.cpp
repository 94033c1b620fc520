#include "join_request.h"

#include "name_declaration.h"

#include <cstring>

namespace {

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

Failure readFrameOptions(const CommandLine &line, JoinRequest &request) {
    const char *sizeText = line.sizeText != nullptr ? line.sizeText : defaultFrameSize;
    const char *formatName = line.pixelFormat != nullptr ? line.pixelFormat : defaultPixelFormat;
    FrameDescription frames;
    // Capture tools' FourCCs, as file names give them (i420, yuy2).
    const char *fourCCFormat = formatNameOfFourCC(formatName);
    DescriptionResult result = parseFrameSize(sizeText, request.size);
    if (result == DescriptionResult::described)
        result = parsePixelFormat(fourCCFormat != nullptr ? fourCCFormat : formatName,
                                  request.pixelFormat);
    if (result == DescriptionResult::described)
        result = describeFrames(request.size, request.pixelFormat, frames);
    request.hasSize = line.sizeText != nullptr;
    request.hasPixelFormat = line.pixelFormat != nullptr;
    return frameFailure(result, sizeText, formatName);
}

} // namespace

Failure readRequest(const CommandLine &line, JoinRequest &request) {
    switch (line.error) {
    case OptionError::unknown:
        return failure(FailureKind::unknownOption, line.badOption);
    case OptionError::missingValue:
        return failure(FailureKind::optionNeedsValue, line.badOption);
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
        const bool y4m = std::strcmp(line.outputFormat, "y4m") == 0;
        if (!y4m && std::strcmp(line.outputFormat, "raw") != 0)
            return failure(FailureKind::unknownOutputFormat, line.outputFormat);
        request.hasOutputKind = true;
        request.outputKind = y4m ? OutputKind::y4m : OutputKind::raw;
    }
    request.dryRun = line.dryRun;
    return {};
}
