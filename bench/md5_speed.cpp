/*
 * Measures in-memory MD5 speed on full-HD yuv420p frames. md5Lanes noise frames are hashed one at
 * a time through md5Of and, for each count from 2 up, together through md5InLanes. Every round
 * times each of these, keeping the fastest CPU and wall time of each separately, and checks that
 * the lanes' digests equal the single-frame ones. The report gives GB/s a core, a per-count table
 * of lane time against one-at-a-time time, and the smallest count from which the lanes stay
 * faster.
 */
#include "md5_speed.h"

#include "frame_hashing.h"
#include "md5_lanes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// 1920x1080 yuv420p, whatever size the benchmark's own frames have.
constexpr size_t hdFrameBytes = 1920 * 1080 * 3 / 2;

// CPU time of this thread and wall time, in seconds.
struct Took {
    // Starting at infinity lets the first keepFaster take the measured times unchanged.
    double cpu = std::numeric_limits<double>::infinity();
    double wall = std::numeric_limits<double>::infinity();

    void keepFaster(const Took &other) {
        cpu = std::min(cpu, other.cpu);
        wall = std::min(wall, other.wall);
    }
};

double secondsOn(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <typename Work> Took timed(Work work) {
    // The thread CPU clock counts only this thread, so work done by other threads does not reach
    // the cpu figure.
    const double cpu = secondsOn(CLOCK_THREAD_CPUTIME_ID), wall = secondsOn(CLOCK_MONOTONIC);
    work();
    return {secondsOn(CLOCK_THREAD_CPUTIME_ID) - cpu, secondsOn(CLOCK_MONOTONIC) - wall};
}

// Eight frames of noise, back to back, so that no frame hashes like another.
std::vector<unsigned char> noiseFrames() {
    // A xorshift generator, with each byte taken from bits 32 to 39 of the state, fills every
    // frame with different bytes, so no two frames share a digest.
    std::vector<unsigned char> frames(md5Lanes * hdFrameBytes);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (unsigned char &byte : frames) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<unsigned char>(state >> 32);
    }
    return frames;
}

double gigabytesPerSecond(size_t bytes, double seconds) {
    return static_cast<double>(bytes) / seconds / 1e9;
}

} // namespace

void runMd5Speed(const Settings &settings) {
    // Quick settings (frame divisor above 1) cut the rounds from 9 to 3.
    const int rounds = settings.frameDivisor > 1 ? 3 : 9;
    const std::vector<unsigned char> frames = noiseFrames();
    const unsigned char *buffers[md5Lanes];
    for (size_t i = 0; i < md5Lanes; ++i)
        buffers[i] = frames.data() + i * hdFrameBytes;

    // alone[i]: frame i through libavutil; lanes[n]: n frames together.
    FrameDigest alone[md5Lanes], together[md5Lanes];
    Took oneAtATime; // eight frames, one after another
    Took lanes[md5Lanes + 1];
    for (int round = 0; round < rounds; ++round) {
        oneAtATime.keepFaster(timed([&] {
            for (size_t i = 0; i < md5Lanes; ++i)
                alone[i] = md5Of(buffers[i], hdFrameBytes);
        }));
        // Counts start at 2, so lanes[0] and lanes[1] are never timed.
        for (size_t count = 2; count <= md5Lanes; ++count) {
            lanes[count].keepFaster(
                timed([&] { md5InLanes(buffers, count, hdFrameBytes, together); }));
            // The digests are compared on every round, so a lane mismatch for any count stops the
            // run.
            if (!std::equal(together, together + count, alone))
                throw std::runtime_error("md5-lanes: the lanes' digests are not libavutil's");
        }
    }

    // CPU and wall time per frame, taken as the fastest one-at-a-time pass divided by the frame
    // count.
    const double frameCpu = oneAtATime.cpu / md5Lanes, frameWall = oneAtATime.wall / md5Lanes;
    printf("\nMD5 of 1920x1080 yuv420p frames (%zu B) in memory on one core, fastest of %d"
           " rounds;\nGB/s a core: bytes over this thread's CPU time (wall time's in brackets)\n",
           hdFrameBytes, rounds);
    printf("%-40s %6.3f GB/s (%6.3f) %8.2f ms a frame\n", "one at a time, libavutil (md5Of)",
           gigabytesPerSecond(hdFrameBytes, frameCpu), gigabytesPerSecond(hdFrameBytes, frameWall),
           frameCpu * 1e3);
    if (!hasMd5Lanes()) {
        printf("no AVX2 here: the tool hashes every frame alone\n");
        fflush(stdout);
        return;
    }
    const size_t all = md5Lanes * hdFrameBytes;
    printf("%-40s %6.3f GB/s (%6.3f) %8.2f ms for %zu\n", "8 together in AVX2 lanes (md5InLanes)",
           gigabytesPerSecond(all, lanes[md5Lanes].cpu),
           gigabytesPerSecond(all, lanes[md5Lanes].wall), lanes[md5Lanes].cpu * 1e3, md5Lanes);
    printf("%-8s %10s %18s %9s\n", "frames", "lanes ms", "one at a time ms", "ratio");
    size_t breakEven = 0; // the fewest frames from which the lanes are always faster
    for (size_t count = 2; count <= md5Lanes; ++count) {
        // A ratio below 1 means the lanes beat separate hashing. For example, with 2 ms a frame
        // and lanes taking 5 ms for 4 frames, the ratio is 5 / 8 = 0.625.
        const double ratio = lanes[count].cpu / (frameCpu * static_cast<double>(count));
        printf("%-8zu %10.2f %18.2f %9.3f\n", count, lanes[count].cpu * 1e3,
               frameCpu * static_cast<double>(count) * 1e3, ratio);
        // Any ratio of 1 or more resets the count, so breakEven ends as the start of the final run
        // of faster counts up to md5Lanes. Ratios 1.1, 0.9, 1.0, 0.8, 0.7, 0.6, 0.5 for counts 2
        // to 8 give 5.
        if (ratio >= 1)
            breakEven = 0;
        else if (breakEven == 0)
            breakEven = count;
    }
    if (breakEven)
        printf("break-even: the lanes are faster from %zu frames together (CPU time; ratio:"
               " lanes over one at a time)\n",
               breakEven);
    else
        printf("break-even: none; one at a time is as fast at 8 frames together\n");
    fflush(stdout);
}

} // namespace bench
