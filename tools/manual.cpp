// Writes the man page from its template, putting in the parts the code's
// tables hold: the synopsis and options from the option table, the forms
// of an input argument from theirs, and every message with its status and
// what to do from the failure table. The page then cannot drift from what
// the tool accepts and says.
//   framesplice_manual TEMPLATE PAGE
#include "failure.h"
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Text as roff shows it literally: backslashes and dashes escaped, and a
// line that would start with a control character protected.
std::string roff(const std::string &text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\')
            escaped += "\\e";
        else if (c == '-')
            escaped += "\\-";
        else
            escaped += c;
    }
    if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\''))
        escaped = "\\&" + escaped;
    return escaped;
}

std::string synopsis() {
    std::string text = ".B framesplice\n";
    std::string alone;
    for (const OptionHelp &option : optionHelp()) {
        std::string form = "\\fB" + roff(option.name);
        if (option.valueName != nullptr)
            form += "=\\fI" + roff(option.valueName);
        form += "\\fR";
        if (option.alone)
            alone += ".br\n.B framesplice\n" + form + "\n";
        else
            text += "[" + form + "]\n";
    }
    return text +
           "[\\fB\\-\\-\\fR] \\fIoutput\\fR \\fIinput\\fR[\\fB:\\fIframes\\fR] "
           "[\\fIinput\\fR[\\fB:\\fIframes\\fR] ...]\n" +
           alone;
}

// Without blank lines between them, as --help lists them.
std::string options() {
    std::string text = ".PD 0\n";
    for (const OptionHelp &option : optionHelp()) {
        text += ".TP\n";
        if (option.valueName != nullptr)
            text += ".BI " + roff(option.name) + "= " + roff(option.valueName) + "\n";
        else
            text += ".B " + roff(option.name) + "\n";
        std::string help = option.help;
        help[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
        text += roff(help) + ".\n";
    }
    return text + ".PD\n";
}

// Text of the input form table with the words in capitals, which stand for
// what the user gives, in lower-case italics, as the page names them; the
// rest in bold (a form) or roman (its help).
std::string placeholdersInItalics(const std::string &text, bool literalInBold) {
    const std::string literal = literalInBold ? "\\fB" : "\\fR";
    const auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    std::string shown = literal, plain;
    for (size_t at = 0; at < text.size();) {
        // A run of letters, or of anything else.
        size_t end = at + 1;
        while (end < text.size() && isLetter(text[end]) == isLetter(text[at]))
            ++end;
        std::string run = text.substr(at, end - at);
        const bool placeholder = std::all_of(run.begin(), run.end(), [](char c) {
            return std::isupper(static_cast<unsigned char>(c)) != 0;
        });
        if (placeholder) {
            std::transform(run.begin(), run.end(), run.begin(), [](char c) {
                return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            });
            shown += roff(plain) + "\\fI" + run + literal;
            plain.clear();
        } else {
            plain += run;
        }
        at = end;
    }
    return shown + roff(plain) + "\\fR";
}

// Each form an input argument takes, with what it takes, as a list
// without blank lines.
std::string inputForms() {
    std::string text = ".PD 0\n";
    for (const InputFormHelp &form : inputFormHelp()) {
        std::string help = form.help;
        help[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
        text += ".TP\n" + placeholdersInItalics(form.form, true) + "\n" +
                placeholdersInItalics(help, false) + ".\n";
    }
    return text + ".PD\n";
}

// A message as it stands, its fields in italics; one line of roff for
// each line it prints.
std::vector<std::string> messageLines(const std::string &text) {
    const std::pair<const char *, const char *> fields[] = {
        {"name", "name"}, {"found", "found"}, {"wanted", "wanted"}, {"frame", "N"}};
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::string shown = roff(line);
        for (const auto &[field, shownAs] : fields) {
            const std::string placeholder = std::string("{") + field + "}";
            for (size_t at; (at = shown.find(placeholder)) != std::string::npos;)
                shown.replace(at, placeholder.size(), std::string("\\fI") + shownAs + "\\fB");
        }
        lines.push_back("\\fB" + shown + "\\fR");
    }
    return lines;
}

std::string diagnostics() {
    std::string text;
    int status = 0;
    for (const FailureRow &row : failureRows()) {
        // Each status's messages as one list without blank lines, so that
        // thirty of them read as a table.
        if (row.status != status) {
            text += status != 0 ? ".PD\n" : "";
            status = row.status;
            text += status == 1 ? ".SS \"Status 1: the command cannot be done\"\n"
                                : ".SS \"Status 2: a file cannot be used as the join needs it\"\n";
            text += ".PD 0\n";
        }
        const std::vector<std::string> lines = messageLines(row.text);
        for (size_t i = 0; i < lines.size(); ++i)
            text += (i == 0 ? ".TP\n" : ".TQ\n") + lines[i] + "\n";
        text += roff(row.remedy) + "\n";
    }
    return text + ".PD\n";
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 3) {
        std::cerr << "usage: framesplice_manual TEMPLATE PAGE\n";
        return 1;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream page;
    int filled = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == ".\\\" synopsis from the option table") {
            page << synopsis();
            ++filled;
        } else if (line == ".\\\" options from the option table") {
            page << options();
            ++filled;
        } else if (line == ".\\\" input forms from the input form table") {
            page << inputForms();
            ++filled;
        } else if (line == ".\\\" messages from the failure table") {
            page << diagnostics();
            ++filled;
        } else {
            page << line << "\n";
        }
    }
    if (filled != 4) {
        std::cerr << argv[1]
                  << " lacks a place for the synopsis, options, input forms or messages\n";
        return 1;
    }
    std::ofstream out(argv[2]);
    out << page.str();
    out.close();
    if (!out) {
        std::cerr << "cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
