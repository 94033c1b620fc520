#include "input_list.h"

#include "input_argument.h"
#include "owned_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

char *InputNames::entryOf(size_t bytes) {
    // Blocks of 64 KiB, or one of its own for a longer name: a join of many
    // names wastes at most the end of each block.
    constexpr size_t blockBytes = 64 * 1024;
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes) {
        Block block;
        block.size = std::max(blockBytes, bytes);
        block.bytes = std::make_unique<char[]>(block.size);
        blocks_.push_back(std::move(block));
    }
    Block &block = blocks_.back();
    char *entry = block.bytes.get() + block.used;
    block.used += bytes;
    ++count_;
    return entry;
}

void InputNames::add(std::string_view name) {
    // A name of 2 GiB or more could not be a file's, nor opened: it is cut
    // there, and refused as not found.
    const auto length = static_cast<uint32_t>(std::min<size_t>(name.size(), borrowed - 1));
    char *entry = entryOf(sizeof length + length + 1);
    std::memcpy(entry, &length, sizeof length);
    std::memcpy(entry + sizeof length, name.data(), length);
    entry[sizeof length + length] = '\0';
}

void InputNames::borrow(const char *name) {
    const auto length =
        static_cast<uint32_t>(std::min<size_t>(std::strlen(name), borrowed - 1)) | borrowed;
    char *entry = entryOf(sizeof length + sizeof name);
    std::memcpy(entry, &length, sizeof length);
    std::memcpy(entry + sizeof length, &name, sizeof name);
}

void InputListCutter::take(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t end = bytes.find(separator_);
        if (end == std::string_view::npos) {
            partial_.append(bytes);
            return;
        }
        if (partial_.empty()) {
            names_.add(bytes.substr(0, end));
        } else {
            partial_.append(bytes.substr(0, end));
            names_.add(partial_);
            partial_.clear();
        }
        bytes.remove_prefix(end + 1);
    }
}

void InputListCutter::finish() {
    if (!partial_.empty())
        names_.add(partial_);
    partial_.clear();
}

namespace {

// Standard input is borrowed, not owned: the list leaves it open.
OwnedFile openList(const std::string &listName) {
    if (listName == standardStream)
        return OwnedFile(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3), listName);
    return OwnedFile(open(listName.c_str(), O_RDONLY | O_CLOEXEC), listName);
}

Failure listNotFound(const std::string &listName, int error) {
    Failure failed = failure(FailureKind::inputNotFound, listName);
    failed.cause = causeOfOpenError(error);
    return failed;
}

bool namesStandardInput(std::string_view name) {
    InputArgument argument;
    return readStandardInputArgument(name, argument);
}

} // namespace

Failure appendListedInputs(const std::string &listName, bool nullSeparated, InputNames &inputs) {
    OwnedFile list = openList(listName);
    if (!list.isOpen())
        return listNotFound(listName, errno);
    struct stat info;
    if (fstat(list.fd(), &info) != 0)
        return listNotFound(listName, errno);
    if (S_ISDIR(info.st_mode))
        return listNotFound(listName, EISDIR);
    inputs.startList();
    InputListCutter cutter(nullSeparated ? '\0' : '\n', inputs);
    char bytes[64 * 1024];
    while (true) {
        const ssize_t got = read(list.fd(), bytes, sizeof bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failure(FailureKind::inputCannotBeRead, listName);
        if (got == 0)
            break;
        cutter.take(std::string_view(bytes, static_cast<size_t>(got)));
    }
    cutter.finish();
    // No file has such a name; opened by it, the part before the NUL would
    // name another file.
    bool nulFound = false, standardInputFound = false;
    std::string shown;
    inputs.forEach([&](std::string_view name) {
        if (!nulFound && name.find('\0') != std::string_view::npos) {
            nulFound = true;
            shown = withControlsEscaped(name);
        }
        standardInputFound = standardInputFound || namesStandardInput(name);
    });
    if (nulFound) {
        Failure failed = failure(FailureKind::inputNotFound, shown);
        failed.cause = "its name holds a NUL byte";
        return failed;
    }
    // Read to its end, standard input has nothing left for "-", whatever
    // name the list gave it (/dev/stdin, /proc/self/fd/0).
    struct stat standardInput;
    const bool listIsStandardInput =
        listName == standardStream ||
        (fstat(STDIN_FILENO, &standardInput) == 0 && standardInput.st_dev == info.st_dev &&
         standardInput.st_ino == info.st_ino);
    if (listIsStandardInput && standardInputFound)
        return failure(FailureKind::standardInputTwice, standardStream);
    return {};
}
