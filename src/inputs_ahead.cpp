#include "inputs_ahead.h"

#include "cores.h"
#include "file_open.h"
#include "signals.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string_view>

namespace {

// A file up to this size is copied in a few microseconds: the join is at
// most a window of such copies behind the names asked for it.
constexpr off_t smallBytes = 64 * 1024;
// Fewer inputs than this are joined before a thread would have started.
constexpr size_t inputsWorthAThread = 256;

// A file the look held open: what its name leads to now, by one call, so
// that a file removed, replaced or changed since is refused as one opened
// again would be. Where the name still leads to the held file, this is that
// file's status too.
bool heldFileStatus(const InputProbe &probe, FileStatus &now) {
    // The name's text is followed by a NUL where it has no range.
    const std::string_view text = probe.argument.text;
    if (probe.argument.pathLength == text.size())
        return statusOfName(text.data(), now);
    return statusOfName(probe.argument.path().c_str(), now);
}

// A file the look could not hold, opened again by its name.
bool reopenedFileStatus(const InputProbe &probe, OwnedFile &file, FileStatus &now) {
    file = openInputAgain(probe.argument.path());
    return file.isOpen() && statusOf(file.fd(), now);
}

// A moment's wait for the other thread, which is a call or two away.
void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

bool askInputAgain(const InputProbe &probe, bool held, OwnedFile &file, FileStatus &now) {
    return held ? heldFileStatus(probe, now) : reopenedFileStatus(probe, file, now);
}

InputsAhead::InputsAhead(const std::vector<InputProbe> &probes, const HeldFiles &held)
    : probes_(&probes), held_(&held) {
    if (probes.size() < inputsWorthAThread || usableCores() < 2 ||
        static_cast<size_t>(std::count_if(probes.begin(), probes.end(), isSmall)) <
            inputsWorthAThread)
        return;
    try {
        slots_ = std::make_unique<Slot[]>(window);
        for (size_t slot = 0; slot < window; ++slot)
            slots_[slot].tag.store(slot * 4 + waiting, std::memory_order_relaxed);
        // The helper inherits a mask that leaves every signal to this
        // thread, whose handlers settle the output.
        SignalsBlocked blocked;
        helper_ = std::thread(&InputsAhead::work, this);
    } catch (const std::exception &) {
        // No thread: the join asks every input itself.
    }
}

InputsAhead::~InputsAhead() {
    stopping_.store(true, std::memory_order_release);
    if (helper_.joinable())
        helper_.join();
}

bool InputsAhead::isSmall(const InputProbe &probe) {
    return probe.isRegular && probe.file.size <= smallBytes;
}

// Behind a few small copies the join is a few microseconds away: spin a
// little, then yield, then sleep. Behind a large file or a stream it may
// be minutes away: sleep at once, longer and longer. False when stopping.
template <typename Ready> bool InputsAhead::waitUntil(Ready ready, Wait wait) const {
    for (unsigned round = wait == Wait::shortly ? 0 : 512; !ready(); ++round) {
        if (stopping_.load(std::memory_order_acquire))
            return false;
        if (round < 256)
            relax();
        else if (round < 512)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(round < 1024 ? 20 : 500));
    }
    return true;
}

void InputsAhead::work() {
    for (size_t input = 0; input < probes_->size(); ++input) {
        const auto reached = [this] { return reached_.load(std::memory_order_acquire); };
        if (!isSmall((*probes_)[input])) {
            // Nothing after it is asked before the join is past it.
            if (!waitUntil([&] { return reached() > input; }, Wait::patiently))
                return;
            continue;
        }
        if (!waitUntil([&] { return input < reached() + window; }, Wait::shortly) ||
            !makeReady(input))
            return;
    }
}

// False when the helper stops: asked to, or short of memory.
bool InputsAhead::makeReady(size_t input) {
    Slot &slot = slots_[input % window];
    const uint64_t free = input * 4 + waiting;
    // The slot's input before this one is let go once the join reaches it.
    uint64_t tag = 0;
    if (!waitUntil([&] { return (tag = slot.tag.load(std::memory_order_acquire)) >= free; },
                   Wait::shortly))
        return false;
    // Where the join got there first, it asks itself.
    if (tag != free ||
        !slot.tag.compare_exchange_strong(tag, input * 4 + making, std::memory_order_acq_rel))
        return true;
    try {
        slot.found = askInputAgain((*probes_)[input], held_->holds(input), slot.opened, slot.now);
    } catch (const std::exception &) {
        slot.opened = OwnedFile();
        slot.tag.store(free, std::memory_order_release);
        return false;
    }
    slot.tag.store(input * 4 + made, std::memory_order_release);
    return true;
}

ReadyInput InputsAhead::reach(size_t input) {
    ReadyInput ready;
    if (!helper_.joinable())
        return ready;
    reached_.store(input, std::memory_order_release);
    Slot &slot = slots_[input % window];
    for (unsigned round = 0;; ++round) {
        uint64_t tag = slot.tag.load(std::memory_order_acquire);
        if (tag == input * 4 + made) {
            ready.known = true;
            ready.found = slot.found;
            ready.now = slot.now;
            ready.opened = std::move(slot.opened);
            break;
        }
        if (tag == input * 4 + waiting &&
            slot.tag.compare_exchange_strong(tag, input * 4 + askedByJoin,
                                             std::memory_order_acq_rel))
            break;
        // The thread is making it: a call or two, unless it lost its core.
        if (round < 256)
            relax();
        else
            std::this_thread::yield();
    }
    // Free for the input that shares it next.
    slot.tag.store((input + window) * 4 + waiting, std::memory_order_release);
    return ready;
}
