// Frames hashed on worker threads while the join goes on: each frame's MD5
// is independent of the others, so a few frames are hashed at once, one a
// core, and the join takes their digests back in the order it read them.
#pragma once

#include "frame_buffer.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

using FrameDigest = std::array<unsigned char, 16>;

// The MD5 of `length` bytes.
FrameDigest md5Of(const unsigned char *bytes, size_t length);

class FrameHashing {
  public:
    // One worker hashing several frames at once in vector lanes, or where
    // the processor has none, one worker a core (at least one, at most
    // four); a frame buffer for each frame a worker hashes, and two more:
    // one being read, one being written. Memory is those frames. The workers take no signal: a stop
    // is the run's thread's to handle.
    explicit FrameHashing(size_t frameBytes);
    // Waits for the frames being hashed, then ends the workers.
    ~FrameHashing();
    FrameHashing(const FrameHashing &) = delete;
    FrameHashing &operator=(const FrameHashing &) = delete;

    // False when memory for the frames or a worker could not be had.
    bool isReady() const {
        return ready_;
    }
    // The buffer the next frame is read into, or null while every buffer
    // holds a frame the join has not taken back.
    unsigned char *nextBuffer();
    // Hands the frame read into nextBuffer() to the workers.
    void hashNext();
    // Frames handed over and not yet taken back.
    size_t framesHeld() const {
        return handed_ - taken_;
    }
    // The oldest frame held, once hashed: its bytes and digest.
    // REQUIRES: framesHeld() > 0.
    const unsigned char *oldestBytes() const;
    FrameDigest waitForOldest();
    // Lets the oldest frame's buffer take another.
    void takeOldest();
    // Forgets every frame held, once the workers are done with it.
    void dropAll();

  private:
    enum class SlotState { free, queued, hashing, hashed };
    struct Slot {
        FrameBuffer buffer;
        SlotState state = SlotState::free;
        FrameDigest digest = {};
    };

    void work();
    Slot &slotOf(uint64_t sequence) {
        return slots_[sequence % slots_.size()];
    }

    size_t frameBytes_;
    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable queued_; // a frame waits for a worker, or the end
    std::condition_variable hashed_; // a frame's digest is ready
    uint64_t handed_ = 0;            // frames handed to the workers
    uint64_t taken_ = 0;             // frames taken back, in order
    uint64_t nextToHash_ = 0;        // the oldest frame no worker has taken
    bool ending_ = false;
    bool ready_ = false;
};
