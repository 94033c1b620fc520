// Inputs named in a list (--inputs-from) rather than on the command line:
// for joins of more files than a command line can hold.
#pragma once

#include "failure.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The names of a run's inputs, in order, each kept once in blocks that
// never move, so that what is made of a name can point into it: a join of
// many inputs then holds a name's bytes and a word, not a string each.
// Each name is followed by a NUL, so that it can be opened as it stands.
class InputNames {
  public:
    InputNames() = default;
    template <typename Names> InputNames(Names first, Names last) {
        for (; first != last; ++first)
            add(*first);
    }
    // The command line's names, which live as long as the run: pointed to
    // where they are, not copied.
    InputNames(char **first, char **last) {
        for (; first != last; ++first)
            borrow(*first);
    }
    InputNames(std::initializer_list<std::string_view> names)
        : InputNames(names.begin(), names.end()) {}
    InputNames(const std::vector<std::string> &names) : InputNames(names.begin(), names.end()) {}

    // A copy of `name`.
    void add(std::string_view name);
    // `name` itself, which must outlive these names.
    void borrow(const char *name);
    size_t size() const {
        return count_;
    }
    // The names added from now on are read from a list, not the command
    // line: messages show them with their control characters escaped.
    void startList() {
        firstListed_ = count_;
    }
    bool isListed(size_t index) const {
        return index >= firstListed_;
    }
    bool empty() const {
        return count_ == 0;
    }
    // Calls `visit` with each name in order.
    template <typename Visit> void forEach(Visit visit) const {
        for (const Block &block : blocks_) {
            for (size_t at = 0; at < block.used;) {
                const char *entry = block.bytes.get() + at;
                uint32_t length = 0;
                std::memcpy(&length, entry, sizeof length);
                entry += sizeof length;
                if ((length & borrowed) == 0) {
                    visit(std::string_view(entry, length));
                    at += sizeof length + length + 1;
                    continue;
                }
                const char *name = nullptr;
                std::memcpy(&name, entry, sizeof name);
                visit(std::string_view(name, length & ~borrowed));
                at += sizeof length + sizeof name;
            }
        }
    }

  private:
    // Each entry is a length, then the name and a NUL, or, with this bit
    // set in the length, a pointer to a name kept elsewhere.
    static constexpr uint32_t borrowed = 0x80000000u;
    char *entryOf(size_t bytes);

    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t size = 0;
        size_t used = 0;
    };
    std::vector<Block> blocks_;
    size_t count_ = 0;
    size_t firstListed_ = SIZE_MAX;
};

// Cuts a list into names as its bytes arrive, in pieces of any size: each
// name ends at the separator ('\n', or '\0' for --null), and one after the
// last separator ends with the list. A separator right after another gives
// an empty name, which is refused as the input "" is. Names are taken as
// they stand, as an input argument is: no blanks trimmed, no quoting, and a
// carriage return before a line feed is part of the name.
class InputListCutter {
  public:
    InputListCutter(char separator, InputNames &names) : separator_(separator), names_(names) {}
    void take(std::string_view bytes);
    // The list has ended: a last name without its separator is taken.
    void finish();

  private:
    char separator_;
    InputNames &names_;
    std::string partial_; // the bytes of a name whose separator is still to come
};

// Reads the list `listName` names ("-" for standard input) to its end, a
// FIFO's included, and appends its names to `inputs`, after those of the
// command line. A list that cannot be opened, or a directory, is refused as
// an input not found; one that cannot be read, as an input that cannot be
// read. A list read from standard input leaves no standard input to join,
// so "-" as an input then is standard input given twice.
Failure appendListedInputs(const std::string &listName, bool nullSeparated, InputNames &inputs);
