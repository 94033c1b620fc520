// Inputs named in a list (--inputs-from) rather than on the command line:
// for joins of more files than a command line can hold.
#pragma once

#include "failure.h"

#include <string>
#include <string_view>
#include <vector>

// Cuts a list into names as its bytes arrive, in pieces of any size: each
// name ends at the separator ('\n', or '\0' for --null), and one after the
// last separator ends with the list. A separator right after another gives
// an empty name, which is refused as the input "" is. Names are taken as
// they stand, as an input argument is: no blanks trimmed, no quoting, and a
// carriage return before a line feed is part of the name.
class InputListCutter {
  public:
    InputListCutter(char separator, std::vector<std::string> &names)
        : separator_(separator), names_(names) {}
    void take(std::string_view bytes);
    // The list has ended: a last name without its separator is taken.
    void finish();

  private:
    char separator_;
    std::vector<std::string> &names_;
    std::string partial_; // the bytes of a name whose separator is still to come
};

// Reads the list `listName` names ("-" for standard input) to its end, a
// FIFO's included, and appends its names to `inputs`, after those of the
// command line. A list that cannot be opened, or a directory, is refused as
// an input not found; one that cannot be read, as an input that cannot be
// read. A list read from standard input leaves no standard input to join,
// so "-" as an input then is standard input given twice.
Failure appendListedInputs(const std::string &listName, bool nullSeparated,
                           std::vector<std::string> &inputs);
