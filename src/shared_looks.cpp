#include "shared_looks.h"

#include "cores.h"
#include "signals.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Inputs a thread takes at a time: few enough that the threads end close
// together, enough that taking them costs nothing beside their looks.
constexpr size_t chunkInputs = 64;

size_t threadCount(size_t inputs) {
    if (inputs <= chunkInputs)
        return 1;
    const size_t chunks = (inputs + chunkInputs - 1) / chunkInputs;
    return std::min<size_t>({usableCores(), 4, chunks});
}

// What the threads share: the next chunk to take, and the first exception
// a look threw.
class SharedChunks {
  public:
    SharedChunks(const InputNames &names, const std::function<void(size_t, std::string_view)> &look)
        : names_(names), look_(look) {}

    // Takes chunks until none is left, or a look has failed. Every thread
    // walks the names in order and looks only at those of the chunks it
    // took: chunks are taken in increasing order, so the next one taken
    // never lies behind the names already walked.
    void work() {
        try {
            size_t input = 0;
            size_t chunkStart = take();
            names_.forEach([&](std::string_view name) {
                const size_t at = input++;
                if (at >= chunkStart + chunkInputs)
                    chunkStart = take();
                if (at < chunkStart || failed_.load(std::memory_order_relaxed))
                    return;
                look_(at, name);
            });
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!exception_)
                exception_ = std::current_exception();
            failed_ = true;
        }
    }

    void rethrow() const {
        if (exception_)
            std::rethrow_exception(exception_);
    }

  private:
    size_t take() {
        return next_.fetch_add(1, std::memory_order_relaxed) * chunkInputs;
    }

    const InputNames &names_;
    const std::function<void(size_t, std::string_view)> &look_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::exception_ptr exception_;
};

} // namespace

void lookAtEachShared(const InputNames &names,
                      const std::function<void(size_t, std::string_view)> &look) {
    SharedChunks chunks(names, look);
    std::vector<std::thread> helpers;
    {
        // The helpers inherit a mask that leaves every signal to this
        // thread, whose handlers settle what the run holds.
        SignalsBlocked blocked;
        try {
            for (size_t i = 1; i < threadCount(names.size()); ++i)
                helpers.emplace_back(&SharedChunks::work, &chunks);
        } catch (const std::exception &) {
            // Fewer threads, or this one alone, look at them all the same.
        }
    }
    chunks.work();
    for (std::thread &helper : helpers)
        helper.join();
    chunks.rethrow();
}
