// A view of a static table's rows, for the code that walks a table it does
// not own (the manual, the tests) without copying it.
#pragma once

#include <cstddef>

template <typename Row> struct TableRows {
    const Row *first;
    size_t count;
    const Row *begin() const {
        return first;
    }
    const Row *end() const {
        return first + count;
    }
};
