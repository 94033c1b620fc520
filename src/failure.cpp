/*
 * Turns a failure kind into the message, exit status and advice a run reports, all from one table
 * of rows. reportOf finds the first row of the failure's kind, fills the placeholders in its text
 * from the failure's subject, found and wanted frames and frame number, and puts any cause the
 * failure holds before the row's own advice. fixedReportOf gives a row's text unfilled, and
 * failureRows hands out the whole table. The causeOf functions turn an errno into short cause
 * text, or into empty text where the message needs no cause.
 */
#include "failure.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include <string_view>

namespace {

// Each row holds a kind, an exit status, a message text and advice; the two rows on names also
// carry a further string. The rows give status 1 for mistakes in the arguments and options, and 2
// for the inputs, the output, the checksum file and memory. Lookups take the first row of a kind,
// so a later row of the same kind is never reached.
const FailureRow failureTable[] = {
    {FailureKind::tooFewNames, 1,
     "Concatenates two or more .yuv files given\n"
     "Parameter 1: output filename with .yuv extension\n"
     "Parameters 2 through n: names of files to combine\n",
     "Name the output, then at least one input."},
    {FailureKind::unknownOption, 1, "Option \"{name}\" is not known\n",
     "Check the spelling against framesplice --help; a file whose name starts with a dash is given "
     "as ./-name or after --."},
    {FailureKind::optionAfterOutput, 1, "Option \"{name}\" must come before the output name\n",
     "Move the option before the output name."},
    {FailureKind::optionNeedsValue, 1, "Option \"{name}\" needs a value\n",
     "Give the value after an equals sign or as the next argument."},
    {FailureKind::badFrameSize, 1,
     "Frame size \"{name}\" is not WIDTHxHEIGHT or a known size name\n",
     "Give WIDTHxHEIGHT in pixels, such as 1280x720, or one of ffmpeg's size names."},
    {FailureKind::frameSizeTooLarge, 1, "Frame size \"{name}\" is too large\n",
     "Check the size: a frame must fit in memory several times over."},
    {FailureKind::unknownPixelFormat, 1, "Pixel format \"{name}\" is not known\n",
     "Give a name that ffmpeg -pix_fmts lists, or a FourCC."},
    {FailureKind::noFrameLayout, 1, "Pixel format \"{name}\" has no frame layout in memory\n",
     "Give the format that the frames have in a file; hardware formats have none."},
    {FailureKind::cannotWriteY4m, 1, "Pixel format \"{name}\" cannot be written as y4m\n",
     "Write a raw output (--output-format=raw), or give a format y4m can carry."},
    {FailureKind::unknownFrameRate, 1, "Frame rate \"{name}\" is not known\n",
     "Give a number, a fraction such as 30000/1001, or a name such as ntsc."},
    {FailureKind::unknownOutputFormat, 1, "Output format \"{name}\" is not known\n",
     "Give raw or y4m."},
    {FailureKind::emptyRange, 1, "Frame range \"{name}\" is empty\n",
     "Give FIRST-LAST with FIRST not after LAST, and a STEP of 1 or more after FIRST-LAST/ or "
     "FIRST-/."},
    {FailureKind::standardInputTwice, 1,
     "Standard input \"-\" can be given as an input only once\n",
     "Save standard input to a file to join it more than once."},
    {FailureKind::checksumsToStandardOutput, 1,
     "Checksum file \"{name}\" cannot be standard output when the output is\n",
     "Name a file for the checksums, or write the output to a file."},
    {FailureKind::cannotHashFormat, 1,
     "Pixel format \"{name}\" is hashed by ffmpeg otherwise than stored; --framemd5 cannot "
     "check it\n",
     "Join without --framemd5, and hash the output with ffmpeg."},
    {FailureKind::badChunkFrames, 1, "Chunk size \"{name}\" is not a number of frames above 0\n",
     "Give --split a whole number of frames, such as --split=300."},
    {FailureKind::splitToStandardOutput, 1,
     "Output \"{name}\" is standard output, which --split cannot write into files\n",
     "Name the outputs with a number, such as chunk%03d.y4m."},
    {FailureKind::splitNameWithoutNumber, 1,
     "Name \"{name}\" holds no number such as %03d to number the files of --split\n",
     "Put %d or %0Nd in the name where the file's number goes, and %% for a percent sign."},
    {FailureKind::splitNameWithNumbers, 1,
     "Name \"{name}\" holds more than one number to number the files of --split\n",
     "Keep one %d or %0Nd in the name, and write %% for any other percent sign."},
    {FailureKind::inputNotFound, 2, "Input file \"{name}\" not found, aborting\n",
     "Check the name, and that the file may be read; the advice line on standard error gives the "
     "cause."},
    // Worded as any input the run cannot open, as scripts read it.
    {FailureKind::inputIsOutput, 2, "Input file \"{name}\" not found, aborting\n",
     "Give the output another name: the join would read what it writes."},
    {FailureKind::inputCannotBeRead, 2, "Input file \"{name}\" cannot be read, aborting\n",
     "Copy what can be read of the file elsewhere; the advice line gives the cause."},
    {FailureKind::inputNotY4m, 2,
     "Input file \"{name}\" is not a y4m file that can be read, aborting\n",
     "Check the file: its header or a FRAME line is damaged, or it ends inside its header."},
    {FailureKind::inputEndsBefore, 2, "Input file \"{name}\" ends before frame {frame}, aborting\n",
     "Give a range within the file's frames; --dry-run shows how many it holds."},
    {FailureKind::inputHasOtherFrames, 2,
     "Input file \"{name}\" has frames of {found}, not {wanted}, aborting\n",
     "Convert the input to the join's frames first, or join it apart."},
    {FailureKind::inputNamedOtherwise, 2,
     "Input file \"{name}\" is named as {found} frames, not {wanted}, aborting\n",
     "Give the frames as options, or --ignore-names when the name is wrong.",
     "Give --ignore-names to take the frames from the options and y4m headers, not the names\n"},
    {FailureKind::inputSamplesTooLarge, 2,
     "Input file \"{name}\" holds samples too large for {wanted} frames, aborting\n",
     "Check the pixel format: the file holds values its bit depth cannot have."},
    {FailureKind::inputChanged, 2, "Input file \"{name}\" changed before it was joined, aborting\n",
     "Run again once the file is no longer being written."},
    {FailureKind::inputHeaderTooLong, 2,
     "Input file \"{name}\" has a y4m header too long to be written again, aborting\n",
     "Write a raw output, or shorten the header's comments."},
    {FailureKind::outputCannotOpen, 2, "Output file \"{name}\" cannot be opened for writing\n",
     "Check the folder exists and may be written; the advice line gives the cause."},
    {FailureKind::outputNamedOtherwise, 2,
     "Output file \"{name}\" is named as {found} frames, not {wanted}, aborting\n",
     "Check the order of the names (the output comes first), or give --ignore-names.",
     "Give --ignore-names to take the frames from the options and y4m headers, not the names\n"},
    // A y4m join appended (">>") to what is not a whole y4m stream, or to
    // one of other frames.
    {FailureKind::outputNotY4m, 2,
     "Output file \"{name}\" is not a y4m file that can be appended to, aborting\n",
     "Append to a y4m file of the same frames, or write a new output."},
    // Raw frames appended (">>") after part of a frame.
    {FailureKind::outputNotWholeFrames, 2,
     "Output file \"{name}\" does not end with a whole frame of {wanted}, aborting\n",
     "Cut the file back to its whole frames, or write a new output."},
    {FailureKind::outputHasOtherFrames, 2,
     "Output file \"{name}\" has frames of {found}, not {wanted}, aborting\n",
     "Append frames of the same size, format and rate, or write a new output."},
    {FailureKind::outputCannotBeWritten, 2, "Output file \"{name}\" cannot be written, aborting\n",
     "Free room on the disk or fix the cause the advice line gives; an existing output was kept as "
     "it was."},
    {FailureKind::checksumsIsInput, 2, "Checksum file \"{name}\" is an input, aborting\n",
     "Give the checksums a name of their own."},
    {FailureKind::checksumsIsOutput, 2, "Checksum file \"{name}\" is the output, aborting\n",
     "Give the checksums a name of their own."},
    {FailureKind::checksumsIsStandardInput, 2,
     "Checksum file \"{name}\" is standard input, aborting\n",
     "Give the checksums a name of their own."},
    {FailureKind::checksumsCannotOpen, 2, "Checksum file \"{name}\" cannot be opened for writing\n",
     "Check the folder exists and may be written; the advice line gives the cause."},
    {FailureKind::checksumsCannotBeWritten, 2,
     "Checksum file \"{name}\" cannot be written, aborting\n",
     "Free room on the disk; an existing checksum file was kept as it was."},
    {FailureKind::noMemory, 2, "Not enough memory for the frame buffer, aborting\n",
     "Free memory, or raise the process's memory limit."},
};

// The text with each placeholder replaced once; what is put in is never
// read again, so a name that holds "{found}" stays as it is.
std::string fillIn(std::string_view text, const Failure &failure) {
    // Every value is made up front, {frame} included, whether or not the text uses it.
    const std::pair<std::string_view, std::string> fields[] = {
        {"{name}", failure.subject},
        {"{found}", failure.found},
        {"{wanted}", failure.wanted},
        {"{frame}", std::to_string(failure.frame)},
    };
    std::string filled;
    // Walks the text once: at each position, a placeholder is swapped for its value and skipped,
    // and otherwise one byte is copied. With subject "a{found}", the text "{name} has {found}"
    // gives "a{found} has " and then the found value, because a value put in is never scanned
    // again. A brace that starts no placeholder is copied as it is.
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
    // Subject "in.yuv" with cause "permission denied" gives the line "in.yuv": permission denied,
    // and then the row's advice. With no cause, only the advice is returned, and a row whose
    // advice is null adds nothing.
    if (!failure.cause.empty())
        advice = "\"" + failure.subject + "\": " + failure.cause + "\n";
    return advice + (row.advice != nullptr ? row.advice : "");
}

} // namespace

Failure failure(FailureKind kind, std::string_view subject) {
    // Only kind and subject are set; found, wanted, frame and cause keep the defaults Failure
    // gives them.
    Failure made;
    made.kind = kind;
    made.subject = std::string(subject);
    return made;
}

// Maps an open error to a short cause. 0 and ENOENT give empty text, since the not-found message
// already says all there is. Any code not named here goes through strerror.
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

// Only running out of space or quota gets a cause; any other write error gives empty text, so no
// cause line is added.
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

// Scans in table order; a kind with no row returns a value-initialised report.
FailureReport reportOf(const Failure &failure) {
    for (const FailureRow &row : failureTable) {
        if (row.kind == failure.kind)
            return {fillIn(row.text, failure), row.status, adviceOf(row, failure)};
    }
    return {};
}

// The text comes back as the table holds it, placeholders and all, since there is no failure to
// fill them from; a kind with no row gives an empty report.
FixedReport fixedReportOf(FailureKind kind) {
    for (const FailureRow &row : failureTable) {
        if (row.kind == kind)
            return {row.text, row.status};
    }
    return {};
}

// Gives a view over the whole table and its row count; the table is a static array, so it outlives
// the view.
FailureRows failureRows() {
    return {failureTable, std::size(failureTable)};
}
