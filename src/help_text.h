// What --help prints, made from the option table.
#pragma once

#include <string>

// The usage lines, every option the table shows with its help wrapped to 80
// columns, and the rules a user needs first.
std::string helpText();
