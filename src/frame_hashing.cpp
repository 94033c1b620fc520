#include "frame_hashing.h"

#include "cores.h"
#include "md5_lanes.h"

// libavutil's MD5, for a frame hashed alone: OpenSSL's hashed a frame up
// to a third faster, but linking it runs OpenSSL's processor detection
// before main in every run, checksums or not, 40 microseconds here, a few
// per cent of a one-frame join (docs/performance.md).
extern "C" {
#include <libavutil/md5.h>
}

#include <algorithm>
#include <csignal>
#include <pthread.h>
#include <system_error>

FrameDigest md5Of(const unsigned char *bytes, size_t length) {
    FrameDigest digest;
    av_md5_sum(digest.data(), bytes, length);
    return digest;
}

namespace {

// Every signal blocked while the workers are made, so that they inherit a
// mask that leaves each stop signal to the run's own thread, whose handler
// settles the output where the join stands.
class AllSignalsBlocked {
  public:
    AllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~AllSignalsBlocked() {
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    AllSignalsBlocked(const AllSignalsBlocked &) = delete;
    AllSignalsBlocked &operator=(const AllSignalsBlocked &) = delete;

  private:
    sigset_t before_;
};

// Hashed in lanes, one core hashes frames faster than the join moves them
// (docs/performance.md); else one worker a core.
size_t workerCount() {
    if (hasMd5Lanes())
        return 1;
    return std::clamp<size_t>(usableCores(), 1, 4);
}

// Frames a worker may take at once, and the buffers: those, and two more,
// one being read and one being written.
size_t framesAtOnce() {
    return hasMd5Lanes() ? framesInLanes : 1;
}

} // namespace

FrameHashing::FrameHashing(size_t frameBytes) : frameBytes_(frameBytes) {
    const size_t workers = workerCount();
    slots_.resize(workers * framesAtOnce() + 2);
    for (Slot &slot : slots_) {
        slot.buffer = FrameBuffer(frameBytes);
        if (slot.buffer.isEmpty())
            return;
    }
    AllSignalsBlocked blocked;
    try {
        for (size_t i = 0; i < workers; ++i)
            workers_.emplace_back(&FrameHashing::work, this);
    } catch (const std::system_error &) {
        return;
    }
    ready_ = true;
}

FrameHashing::~FrameHashing() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    queued_.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
}

void FrameHashing::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return ending_ || nextToHash_ < handed_; });
        if (nextToHash_ == handed_)
            return;
        // Every frame waiting, up to what the lanes take.
        const uint64_t first = nextToHash_;
        const size_t count =
            static_cast<size_t>(std::min<uint64_t>(handed_ - first, framesAtOnce()));
        nextToHash_ += count;
        const unsigned char *buffers[md5Lanes];
        for (size_t i = 0; i < count; ++i) {
            slotOf(first + i).state = SlotState::hashing;
            buffers[i] = slotOf(first + i).buffer.bytes();
        }
        lock.unlock();
        FrameDigest digests[md5Lanes];
        md5InLanes(buffers, count, frameBytes_, digests);
        lock.lock();
        for (size_t i = 0; i < count; ++i) {
            slotOf(first + i).digest = digests[i];
            slotOf(first + i).state = SlotState::hashed;
        }
        hashed_.notify_all();
    }
}

unsigned char *FrameHashing::nextBuffer() {
    if (handed_ - taken_ >= slots_.size())
        return nullptr;
    return slotOf(handed_).buffer.bytes();
}

void FrameHashing::hashNext() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slotOf(handed_).state = SlotState::queued;
        ++handed_;
    }
    queued_.notify_one();
}

const unsigned char *FrameHashing::oldestBytes() const {
    return slots_[taken_ % slots_.size()].buffer.bytes();
}

FrameDigest FrameHashing::waitForOldest() {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot &slot = slotOf(taken_);
    hashed_.wait(lock, [&slot] { return slot.state == SlotState::hashed; });
    return slot.digest;
}

void FrameHashing::takeOldest() {
    std::lock_guard<std::mutex> lock(mutex_);
    slotOf(taken_).state = SlotState::free;
    ++taken_;
}

void FrameHashing::dropAll() {
    while (framesHeld() > 0) {
        (void)waitForOldest();
        takeOldest();
    }
}
