#include "failure.h"

#include <cerrno>
#include <cstring>

#include <string_view>

namespace {

struct FailureRow {
    FailureKind kind;
    int status;
    // {name}, {found}, {wanted} and {frame} stand for the failure's fields.
    const char *text;
    // A line for standard error after the text, saying how to go on, or
    // null: apart from the text, so that what scripts read of a refusal
    // stays as it was.
    const char *advice = nullptr;
};

const FailureRow failureTable[] = {
    {FailureKind::tooFewNames, 1,
     "Concatenates two or more .yuv files given\n"
     "Parameter 1: output filename with .yuv extension\n"
     "Parameters 2 through n: names of files to combine\n"},
    {FailureKind::unknownOption, 1, "Option \"{name}\" is not known\n"},
    {FailureKind::optionAfterOutput, 1, "Option \"{name}\" must come before the output name\n"},
    {FailureKind::optionNeedsValue, 1, "Option \"{name}\" needs a value\n"},
    {FailureKind::badFrameSize, 1,
     "Frame size \"{name}\" is not WIDTHxHEIGHT or a known size name\n"},
    {FailureKind::frameSizeTooLarge, 1, "Frame size \"{name}\" is too large\n"},
    {FailureKind::unknownPixelFormat, 1, "Pixel format \"{name}\" is not known\n"},
    {FailureKind::noFrameLayout, 1, "Pixel format \"{name}\" has no frame layout in memory\n"},
    {FailureKind::cannotWriteY4m, 1, "Pixel format \"{name}\" cannot be written as y4m\n"},
    {FailureKind::unknownFrameRate, 1, "Frame rate \"{name}\" is not known\n"},
    {FailureKind::unknownOutputFormat, 1, "Output format \"{name}\" is not known\n"},
    {FailureKind::emptyRange, 1, "Frame range \"{name}\" is empty\n"},
    {FailureKind::standardInputTwice, 1,
     "Standard input \"-\" can be given as an input only once\n"},
    {FailureKind::checksumsToStandardOutput, 1,
     "Checksum file \"{name}\" cannot be standard output when the output is\n"},
    {FailureKind::cannotHashFormat, 1,
     "Pixel format \"{name}\" is hashed by ffmpeg otherwise than stored; --framemd5 cannot "
     "check it\n"},
    {FailureKind::inputNotFound, 2, "Input file \"{name}\" not found, aborting\n"},
    // Worded as any input the run cannot open, as scripts read it.
    {FailureKind::inputIsOutput, 2, "Input file \"{name}\" not found, aborting\n"},
    {FailureKind::inputCannotBeRead, 2, "Input file \"{name}\" cannot be read, aborting\n"},
    {FailureKind::inputNotY4m, 2,
     "Input file \"{name}\" is not a y4m file that can be read, aborting\n"},
    {FailureKind::inputEndsBefore, 2,
     "Input file \"{name}\" ends before frame {frame}, aborting\n"},
    {FailureKind::inputHasOtherFrames, 2,
     "Input file \"{name}\" has frames of {found}, not {wanted}, aborting\n"},
    {FailureKind::inputNamedOtherwise, 2,
     "Input file \"{name}\" is named as {found} frames, not {wanted}, aborting\n",
     "Give --ignore-names to take the frames from the options and y4m headers, not the names\n"},
    {FailureKind::inputSamplesTooLarge, 2,
     "Input file \"{name}\" holds samples too large for {wanted} frames, aborting\n"},
    {FailureKind::inputChanged, 2,
     "Input file \"{name}\" changed before it was joined, aborting\n"},
    {FailureKind::inputHeaderTooLong, 2,
     "Input file \"{name}\" has a y4m header too long to be written again, aborting\n"},
    {FailureKind::outputCannotOpen, 2, "Output file \"{name}\" cannot be opened for writing\n"},
    {FailureKind::outputNamedOtherwise, 2,
     "Output file \"{name}\" is named as {found} frames, not {wanted}, aborting\n",
     "Give --ignore-names to take the frames from the options and y4m headers, not the names\n"},
    // A y4m join appended (">>") to what is not a whole y4m stream, or to
    // one of other frames.
    {FailureKind::outputNotY4m, 2,
     "Output file \"{name}\" is not a y4m file that can be appended to, aborting\n"},
    // Raw frames appended (">>") after part of a frame.
    {FailureKind::outputNotWholeFrames, 2,
     "Output file \"{name}\" does not end with a whole frame of {wanted}, aborting\n"},
    {FailureKind::outputHasOtherFrames, 2,
     "Output file \"{name}\" has frames of {found}, not {wanted}, aborting\n"},
    {FailureKind::outputCannotBeWritten, 2, "Output file \"{name}\" cannot be written, aborting\n"},
    {FailureKind::checksumsIsInput, 2, "Checksum file \"{name}\" is an input, aborting\n"},
    {FailureKind::checksumsIsOutput, 2, "Checksum file \"{name}\" is the output, aborting\n"},
    {FailureKind::checksumsIsStandardInput, 2,
     "Checksum file \"{name}\" is standard input, aborting\n"},
    {FailureKind::checksumsCannotOpen, 2,
     "Checksum file \"{name}\" cannot be opened for writing\n"},
    {FailureKind::checksumsCannotBeWritten, 2,
     "Checksum file \"{name}\" cannot be written, aborting\n"},
    {FailureKind::noMemory, 2, "Not enough memory for the frame buffer, aborting\n"},
};

// The text with each placeholder replaced once; what is put in is never
// read again, so a name that holds "{found}" stays as it is.
std::string fillIn(std::string_view text, const Failure &failure) {
    const std::pair<std::string_view, std::string> fields[] = {
        {"{name}", failure.subject},
        {"{found}", failure.found},
        {"{wanted}", failure.wanted},
        {"{frame}", std::to_string(failure.frame)},
    };
    std::string filled;
    while (!text.empty()) {
        bool replaced = false;
        for (const auto &[placeholder, value] : fields) {
            if (text.substr(0, placeholder.size()) == placeholder) {
                filled += value;
                text.remove_prefix(placeholder.size());
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            filled += text.front();
            text.remove_prefix(1);
        }
    }
    return filled;
}

// The cause, where the text hides it, then how to go on.
std::string adviceOf(const FailureRow &row, const Failure &failure) {
    std::string advice;
    if (!failure.cause.empty())
        advice = "\"" + failure.subject + "\": " + failure.cause + "\n";
    return advice + (row.advice != nullptr ? row.advice : "");
}

} // namespace

Failure failure(FailureKind kind, std::string subject) {
    Failure made;
    made.kind = kind;
    made.subject = std::move(subject);
    return made;
}

std::string causeOfOpenError(int error) {
    switch (error) {
    case 0:
    case ENOENT:
        return "";
    case EISDIR:
        return "it is a directory";
    case EBADF: // "-" on a standard stream closed when the run started
        return "it is closed";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EWOULDBLOCK: // the lock on an existing output
    case EADDRINUSE:  // the lock on a new output's name
        return "another framesplice run is writing it";
    default:
        return std::strerror(error);
    }
}

std::string causeOfWriteError(int error) {
    switch (error) {
    case ENOSPC:
        return "no space left on the device";
    case EDQUOT:
        return "the disk quota is used up";
    default:
        return "";
    }
}

FailureReport reportOf(const Failure &failure) {
    for (const FailureRow &row : failureTable) {
        if (row.kind == failure.kind)
            return {fillIn(row.text, failure), row.status, adviceOf(row, failure)};
    }
    return {};
}

FixedReport fixedReportOf(FailureKind kind) {
    for (const FailureRow &row : failureTable) {
        if (row.kind == kind)
            return {row.text, row.status};
    }
    return {};
}
