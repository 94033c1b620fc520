// framesplice_bench: times framesplice against `cat` joining the same
// inputs, run after run in alternating order, and reports the ratios and
// framesplice's peak memory. Where ffmpeg is installed, its exact rawvideo
// concat of the big inputs is timed too, as a second peer. Inputs go in
// INPUT_DIRECTORY, outputs in OUTPUT_DIRECTORY (the same by default), so
// that one run can measure a join from one file system to another. After
// every run, outside the timing, each output that should hold the
// scenario's frames is compared with them byte for byte, regenerated from
// the seeds the inputs were written with. With --on PAIRING the inputs and
// outputs go on the pairing's file systems instead, mounted for the run.
// With --before PATH an earlier build joins the same inputs in the same
// runs, in turn with the others, so that before and after meet the same
// load.
//
// --methods times, for each pairing of file systems it can set up, the
// tool itself by each copy method (framesplice --copy-method=kernel, pipe
// and buffer) and as its table chooses, against cat in the same runs: see
// methods.h. Mounting needs root; every mount, image and file the
// benchmark makes is removed on every way out, Ctrl-C included.
//
// Usage: framesplice_bench [--help] [--quick] [--pairs N] [--only NAME,...] [--tool PATH]
//                          [--before PATH] [--on PAIRING]
//                          [INPUT_DIRECTORY [OUTPUT_DIRECTORY]]
//        framesplice_bench --methods [--quick] [--pairs N] [--only PAIRING,...]
//                          [--tool PATH] [PARENT_DIRECTORY]
// Scenarios: big, aligned, many, one, y4m, y4m>raw, raw>y4m, ranges, framemd5
// (the big join with --framemd5 against md5sum of a joined output and,
// where installed, ffmpeg's framemd5 of it), cold, many-qcif (20,000
// one-frame QCIF files on the input directory's file system and on tmpfs,
// against cat), many-list
// (100,000 files of 256 bytes through --inputs-from, against xargs cat of
// the same list), md5-lanes (the MD5 lanes' own speed in memory: see
// md5_speed.h). Every run is timed in wall and CPU seconds (user + sys),
// and every ratio to a peer is printed for both.
// Pairings: ext4, tmpfs, xfs, btrfs (one file system), tmpfs>ext4,
// ext4>tmpfs, ext4>xfs, xfs>ext4, ext4>btrfs, btrfs>ext4 (input>output).
#include "methods.h"
#include "scenario_runs.h"
#include "settings.h"

#include <cstdio>
#include <exception>

int main(int argc, char *argv[]) {
    try {
        bench::stopBetweenRuns();
        const bench::Settings settings = bench::parseArguments(argc, argv);
        if (settings.help)
            bench::printHelp();
        else if (settings.methods)
            bench::runMethods(settings);
        else
            bench::runBenchmark(settings);
    } catch (const std::exception &e) {
        fprintf(stderr, "framesplice_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
