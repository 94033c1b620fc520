// Why a run stops, as a value: every part below the entry routine returns
// one instead of printing, and one table turns each kind into its exact
// console text and exit status.
#pragma once

#include "table_rows.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class FailureKind {
    none,
    // Status 1: the command line asks for something that cannot be done.
    tooFewNames,
    unknownOption,
    optionAfterOutput,
    optionNeedsValue,
    badFrameSize,
    frameSizeTooLarge,
    unknownPixelFormat,
    noFrameLayout,
    cannotWriteY4m,
    unknownFrameRate,
    unknownOutputFormat,
    emptyRange,
    standardInputTwice,
    checksumsToStandardOutput,
    cannotHashFormat,
    badChunkFrames,
    splitToStandardOutput,
    splitNameWithoutNumber,
    splitNameWithNumbers,
    // Status 2: a file cannot be used as the join needs it.
    inputNotFound,
    inputIsOutput,
    inputCannotBeRead,
    inputNotY4m,
    inputEndsBefore,
    inputHasOtherFrames,
    inputNamedOtherwise,
    inputSamplesTooLarge,
    inputChanged,
    inputHeaderTooLong,
    outputCannotOpen,
    outputNamedOtherwise,
    outputNotY4m,
    outputNotWholeFrames,
    outputHasOtherFrames,
    outputCannotBeWritten,
    checksumsIsInput,
    checksumsIsOutput,
    checksumsIsStandardInput,
    checksumsCannotOpen,
    checksumsCannotBeWritten,
    noMemory,
};

struct Failure {
    FailureKind kind = FailureKind::none;
    std::string subject; // the option, value or file name the text is about
    std::string found;   // frames as the input has or names them
    std::string wanted;  // the join's frames
    int64_t frame = 0;   // the first frame an input lacks
    // In words, what a fixed text hides ("it is a directory"); empty where
    // the text says it all.
    std::string cause;

    explicit operator bool() const {
        return kind != FailureKind::none;
    }
};

Failure failure(FailureKind kind, std::string_view subject = "");

// In words, why a file could not be opened, where "not found" or "cannot be
// opened" would hide it; empty where that text is the whole truth.
std::string causeOfOpenError(int error);

// In words, why a write failed where "cannot be written" hides it: a full
// disk or quota; empty for the rest, as before.
std::string causeOfWriteError(int error);

struct FailureReport {
    std::string text;
    int status = 0;
    std::string advice; // for standard error after the text; empty for none
};

// The console text, names put in as they stand, the exit status, and the
// advice that goes with it.
FailureReport reportOf(const Failure &failure);

// One row of the table of failures: a kind, its exit status, its text and
// what a user does about it.
struct FailureRow {
    FailureKind kind;
    int status;
    // {name}, {found}, {wanted} and {frame} stand for the failure's fields.
    const char *text;
    // For the manual: the one sentence a user needs, what to do.
    const char *remedy;
    // A line for standard error after the text, saying how to go on, or
    // null: apart from the text, so that what scripts read of a refusal
    // stays as it was.
    const char *advice = nullptr;
};

using FailureRows = TableRows<FailureRow>;

// Every row, in the table's order, for the manual and the tests: a static
// table, as a path that may not allocate reads it too.
FailureRows failureRows();

struct FixedReport {
    const char *text = "";
    int status = 0;
};

// The text of a kind whose text names nothing, as it stands, and its exit
// status: for a path that may not allocate.
FixedReport fixedReportOf(FailureKind kind);
