/*
 * Builds the text that --help prints. It starts with what a run with too few names reports, then
 * gives the usage lines and each option of optionHelp() as its form beside its help. After the
 * general rules it lists each range form of inputFormHelp() in the same layout, and it ends with
 * the rules for the output. Column widths are fixed, so every entry lines up at column 23 and
 * wraps before column 80.
 */
#include "help_text.h"

#include "failure.h"
#include "options.h"

#include <sstream>

namespace {

constexpr size_t helpColumn = 23;
constexpr size_t lineWidth = 80;

// "--size=WxH", or the name alone for an option without a value.
std::string optionForm(const OptionHelp &option) {
    std::string form = option.name;
    if (option.valueName != nullptr)
        form += std::string("=") + option.valueName;
    return form;
}

// A line of a form, an option's or an input's: the form, then its help
// from `helpColumn`, wrapped at word boundaries; a form too long for its
// column puts the help below it.
std::string formLines(const std::string &form, const char *help) {
    std::string lines = "  " + form;
    std::string line;
    // The form plus at least one space must fit before the help column. For example, "
    // --size=WxH" is 12 bytes: 13 < 23, so it is padded with 11 spaces. A 22-byte form fails the
    // test, so its help starts on the next line, indented to the column.
    if (lines.size() + 1 < helpColumn) {
        line = lines + std::string(helpColumn - lines.size(), ' ');
        lines.clear();
    } else {
        lines += "\n";
        line = std::string(helpColumn, ' ');
    }
    std::istringstream words(help);
    bool lineHasWord = false;
    for (std::string word; words >> word;) {
        // A break happens only once the line already holds a word. A word wider than the remaining
        // width then sits alone on its line instead of causing an empty line before it.
        if (lineHasWord && line.size() + 1 + word.size() > lineWidth) {
            lines += line + "\n";
            line = std::string(helpColumn, ' ');
            lineHasWord = false;
        }
        // The first word of a line needs no space before it, because the padding already ends at
        // the help column.
        line += (lineHasWord ? " " : "") + word;
        lineHasWord = true;
    }
    return lines + line + "\n";
}

} // namespace

std::string helpText() {
    // The help text opens with the same report a run gives when it has too few names.
    std::string text = reportOf(failure(FailureKind::tooFewNames)).text;
    text += "Usage: framesplice [OPTION]... [--] OUTPUT INPUT...\n"
            "  or:  framesplice [OPTION]... --inputs-from=FILE [--] OUTPUT [INPUT]...\n";
    for (const OptionHelp &option : optionHelp())
        text += formLines(optionForm(option), option.help);
    text += "An option's value may also follow it as the next argument.\n"
            "Inputs that start with a YUV4MPEG2 header are read as y4m files.\n"
            "Where no option gives it, each of the frame size, pixel format and frame rate\n"
            "comes from the first y4m input's header, then from the first raw input name\n"
            "that declares it (clip_416x240_30fps_10bit.yuv, foreman_cif.yuv), then from\n"
            "the default. A raw input whose name declares a size, a format or, for a y4m\n"
            "output without --frame-rate, a rate must agree with the join's.\n"
            "An INPUT may end in a range of its frames, counted from 0:\n";
    for (const InputFormHelp &form : inputFormHelp())
        text += formLines(form.form, form.help);
    text += "A regular OUTPUT is written beside itself and takes its name only once the\n"
            "join is complete: a join that fails or is interrupted leaves an existing\n"
            "OUTPUT as it was, and a new one with the whole frames written. --dry-run\n"
            "says how the OUTPUT will be written, and which outputs are written in place.\n"
            "An OUTPUT or INPUT of - is standard output or input (./- names a file):\n"
            "  framesplice --output-format=y4m - a.y4m b.y4m | x264 --demuxer y4m -o o.264 -\n"
            "A join appended (>>) to a y4m file of the same frames continues it as y4m;\n"
            "onto other frames, or raw frames onto part of a frame, it is refused.\n"
            "See framesplice(1) for every rule and message.\n";
    return text;
}
