#include "input_list.h"

#include "input_argument.h"
#include "owned_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void InputListCutter::take(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t end = bytes.find(separator_);
        if (end == std::string_view::npos) {
            partial_.append(bytes);
            return;
        }
        partial_.append(bytes.substr(0, end));
        names_.push_back(std::move(partial_));
        partial_.clear();
        bytes.remove_prefix(end + 1);
    }
}

void InputListCutter::finish() {
    if (!partial_.empty())
        names_.push_back(std::move(partial_));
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

bool namesStandardInput(const std::string &name) {
    InputArgument argument;
    return readStandardInputArgument(name.c_str(), argument);
}

} // namespace

Failure appendListedInputs(const std::string &listName, bool nullSeparated,
                           std::vector<std::string> &inputs) {
    OwnedFile list = openList(listName);
    if (!list.isOpen())
        return listNotFound(listName, errno);
    struct stat info;
    if (fstat(list.fd(), &info) != 0)
        return listNotFound(listName, errno);
    if (S_ISDIR(info.st_mode))
        return listNotFound(listName, EISDIR);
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
    // Held until every input is looked at: no room to spare.
    inputs.shrink_to_fit();
    // No file has such a name; opened by it, the part before the NUL would
    // name another file.
    const auto withNul = std::find_if(inputs.begin(), inputs.end(), [](const std::string &name) {
        return name.find('\0') != std::string::npos;
    });
    if (withNul != inputs.end()) {
        // Named with each NUL as \0: a console line cannot show the byte.
        std::string shown;
        for (const char byte : *withNul)
            shown += byte == '\0' ? std::string("\\0") : std::string(1, byte);
        Failure failed = failure(FailureKind::inputNotFound, shown);
        failed.cause = "its name holds a NUL byte";
        return failed;
    }
    if (listName == standardStream && std::any_of(inputs.begin(), inputs.end(), namesStandardInput))
        return failure(FailureKind::standardInputTwice, standardStream);
    return {};
}
