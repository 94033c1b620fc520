// Every output the benchmark times is compared with the frames it should
// hold, byte for byte, outside the timing.
#pragma once

#include "scenarios.h"

#include <string>
#include <vector>

namespace bench {

// A file a timed run wrote, which must hold the scenario's wanted bytes.
struct CheckedOutput {
    std::string who; // the run that wrote it, named in a failure
    std::string path;
};

// Compares each output with the scenario's wanted bytes, side by side, so
// that the wanted bytes are made once and each output is read once. Throws
// naming the scenario, the run and the first byte that differs.
void checkOutputs(const Scenario &scenario, const std::vector<CheckedOutput> &outputs);

// Whether two files hold the same bytes; false where either cannot be read.
bool sameBytes(const std::string &path, const std::string &other);

} // namespace bench
