// The regular inputs of a join of many small files, made ready a few
// inputs ahead of the join on a thread of their own: the name of a file the
// look held asked again, a file it could not hold opened again, so that the
// join's own thread only copies. An input is made ready only while every
// input from the one being joined up to it is a small regular file, so
// that its name is asked at most a few small copies before its frames are
// read: past a stream the join waits on, or a large file, the names are
// asked once the join gets there.
#pragma once

#include "input_probe.h"
#include "owned_file.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// What the join asks of a regular input before reading it, asked now: of
// a file the look held, what its name leads to; else the file opened again
// by its name into `file`, and its status. False where the name leads
// nowhere, or the file cannot be opened.
bool askInputAgain(const InputProbe &probe, bool held, OwnedFile &file, FileStatus &now);

// An input's answer, where it was made ready.
struct ReadyInput {
    bool known = false; // false: ask now, on the join's thread
    bool found = false;
    FileStatus now;
    OwnedFile opened; // opened again, where the look held no descriptor
};

class InputsAhead {
  public:
    // Makes nothing ready.
    InputsAhead() = default;
    // Starts the thread where a join of many inputs has a core for it.
    // `probes` and `held` must outlive this, and `held` may only be taken
    // from for inputs already reached.
    InputsAhead(const std::vector<InputProbe> &probes, const HeldFiles &held);
    ~InputsAhead();
    InputsAhead(const InputsAhead &) = delete;
    InputsAhead &operator=(const InputsAhead &) = delete;

    // What was made ready of input `input`, which the join reaches now:
    // asked of every input, in order, once each, before its held
    // descriptor is taken.
    ReadyInput reach(size_t input);

  private:
    // A slot holds one input at a time, `input` of those that share it
    // being input % window: its tag is input * 4 and one of these.
    enum Phase : uint64_t { waiting = 0, making = 1, made = 2, askedByJoin = 3 };
    struct Slot {
        std::atomic<uint64_t> tag{0};
        bool found = false;
        FileStatus now;
        OwnedFile opened;
    };
    static constexpr size_t window = 32;

    enum class Wait { shortly, patiently };
    static bool isSmall(const InputProbe &probe);
    void work();
    bool makeReady(size_t input);
    template <typename Ready> bool waitUntil(Ready ready, Wait wait) const;

    const std::vector<InputProbe> *probes_ = nullptr;
    const HeldFiles *held_ = nullptr;
    std::unique_ptr<Slot[]> slots_;
    // The input the join is at.
    std::atomic<size_t> reached_{0};
    std::atomic<bool> stopping_{false};
    std::thread helper_;
};
