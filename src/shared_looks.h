// The looks at a join's inputs, shared among a few threads. A look is a
// few calls that each wait on the file system (open, status, the read of a
// start), and every input's are its own: a second core halves the time a
// join of thousands of small files spends looking before it can start.
#pragma once

#include "input_list.h"

#include <cstddef>
#include <functional>
#include <string_view>

// Calls `look(input, name)` once for each of `names`, numbered from 0, on
// this thread and up to a few more, one a core: in chunks of consecutive
// inputs that the threads take in turn, each chunk looked at in order. A
// join of few inputs is looked at on this thread alone. An exception that
// a look throws is thrown here, once every thread has stopped.
// REQUIRES: `look` may run on several threads at once for different inputs.
void lookAtEachShared(const InputNames &names,
                      const std::function<void(size_t, std::string_view)> &look);
