/*
 * Runs the main benchmark: it writes the inputs of the scenarios asked for into work directories,
 * on a mounted pairing of file systems when one is named, then times each scenario's contenders
 * against its pace in alternating runs and prints one row of wall, CPU and peak-memory figures for
 * each contender. The checksum scenario times the tool's --framemd5 against md5sum and ffmpeg
 * hashing an already joined file, then checks every checksum file against ffmpeg's. Single runs
 * under /usr/bin/time then report the tool's peak memory for joins of growing size, each output
 * checked byte for byte. Scenarios are built once up front and shared, since several derive from
 * the big one.
 */
#include "scenario_runs.h"

#include "file_systems.h"
#include "many_files.h"
#include "md5_speed.h"
#include "output_check.h"
#include "scenarios.h"
#include "timing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

void printHeading() {
    printf("wall: the median and fastest run of each, the pace's, the median of the pairs'"
           " ratios and the fastest\nrun's over the pace's fastest; cpu (user + sys): the least"
           " of any run, the pace's least, and their ratio\n");
    // The two blank headings stand over printRow's scenario and contender columns, and every width
    // here must match printRow's format, or the columns drift.
    printf("%-8s %-22s %8s %8s %8s %8s %9s %9s %8s %8s %9s %8s %8s\n", "", "", "med", "min",
           "pace med", "pace min", "ratio med", "ratio min", "cpu min", "pace cpu", "cpu ratio",
           "MiB", "pace MiB");
}

void printRow(const Scenario &scenario, const std::string &who, const Timings &run,
              const Timings &pace) {
    // Ratios are taken pair by pair, the run's i-th time over the pace's i-th, so both Timings
    // must hold one time per pair in the same order; 1.2 s against a pace of 1.0 s gives 1.2.
    std::vector<double> ratios;
    for (size_t i = 0; i < run.seconds.size(); ++i)
        ratios.push_back(run.seconds[i] / pace.seconds[i]);
    // peakKiB over 1024 prints MiB, so 2048 KiB shows as 2.0.
    printf("%-8s %-22s %8.3f %8.3f %8.3f %8.3f %9.3f %9.3f %8.3f %8.3f %9.3f %8.1f %8.1f\n",
           scenario.name.c_str(), who.c_str(), median(run.seconds), fastest(run.seconds),
           median(pace.seconds), fastest(pace.seconds), median(ratios), wallRatio(run, pace),
           fastest(run.cpuSeconds), fastest(pace.cpuSeconds), cpuRatio(run, pace),
           run.peakKiB / 1024.0, pace.peakKiB / 1024.0);
    fflush(stdout);
}

void runScenario(const Scenario &scenario, const Settings &settings, const WorkDir &inputDir,
                 const WorkDir &outputDir, bool withFfmpeg) {
    // The pace goes first, so timings[0] is each row's reference; every other contender's file
    // name carries its own prefix, so outputs in the shared directory do not overwrite one
    // another.
    const std::string outputs = outputDir.root + "/";
    std::vector<Contender> contenders = {
        paceOf(scenario, outputs + "paced"),
        toolContender("framesplice", scenario, settings.tool, outputs + scenario.outputName())};
    if (!settings.before.empty())
        contenders.push_back(toolContender("before", scenario, settings.before,
                                           outputs + "before-" + scenario.outputName()));
    if (withFfmpeg)
        contenders.push_back(
            ffmpegContender(scenario, outputs + "ffmpeg-" + scenario.outputName()));
    const std::vector<Timings> timings =
        timeContenders(scenario, settings, contenders, inputDir.root + "/peak-memory");
    // Index 0 is skipped because it is the pace itself.
    for (size_t who = 1; who < contenders.size(); ++who)
        printRow(scenario, contenders[who].name + " vs " + contenders[0].name, timings[who],
                 timings[0]);
}

// ffmpeg's framemd5 of a raw file of the benchmark's frames, at the frame
// rate the tool's checksum file names.
Contender ffmpegFramemd5(const std::string &input, const std::string &sums) {
    // The size and pixel format come from benchFrames so that ffmpeg cuts the raw file into the
    // same frames the tool hashes.
    const std::string size =
        std::to_string(benchFrames.width) + "x" + std::to_string(benchFrames.height);
    return {"ffmpeg",
            {"/usr/bin/ffmpeg", "-v", "fatal", "-y", "-f", "rawvideo", "-video_size", size,
             "-pixel_format", pixelFormatName(benchFrames.pixelFormat), "-framerate", "25", "-i",
             input, "-fflags", "+bitexact", "-f", "framemd5", sums},
            sums,
            "/dev/null",
            false};
}

// The big join with --framemd5 against the two ways to the same proof after
// a join: ffmpeg's framemd5 of the joined output (where ffmpeg is
// installed), and md5sum of it (one checksum for the whole file, less than
// the tool gives), neither counting the join. The goals are at most 0.6 of
// ffmpeg's and 0.8 of md5sum's time, wall and CPU. After the timed runs,
// outside the timing, each build's checksum file must equal ffmpeg's byte
// for byte.
void runChecksumScenario(const Scenario &big, const Settings &settings, const WorkDir &inputDir,
                         const WorkDir &outputDir, bool withFfmpeg) {
    // A copy of the big scenario under its own name, so rows and failed checks say framemd5 while
    // the wanted frames stay the big join's.
    Scenario scenario = big;
    scenario.name = "framemd5";
    const std::string outputs = outputDir.root + "/";
    const std::string memory = inputDir.root + "/peak-memory";
    const std::string joined = outputs + "peers-input.yuv"; // not the timed output
    // This join is run once before the timing and its time is dropped; it is checked so that
    // md5sum and ffmpeg hash the right bytes.
    const Contender join = toolContender("join", scenario, settings.tool, joined);
    timeCommand(join.command, join.stdoutTarget, memory);
    checkOutputs(scenario, {{"the join the peers read", joined}});

    struct Build {
        std::string name;
        std::string sums;
    };
    // builds[i] pairs with contenders[i] and so with timings[i]: both are pushed in step and
    // before any peer, which the rows at the end rely on.
    std::vector<Build> builds = {{"--framemd5", outputs + "sums.md5"}};
    std::vector<Contender> contenders = {
        toolContender("framesplice --framemd5", scenario, settings.tool,
                      outputs + scenario.outputName(), {"--framemd5=" + builds[0].sums})};
    if (!settings.before.empty()) {
        builds.push_back({"before", outputs + "before-sums.md5"});
        contenders.push_back(toolContender("before --framemd5", scenario, settings.before,
                                           outputs + "before-" + scenario.outputName(),
                                           {"--framemd5=" + builds[1].sums}));
    }
    // From this index on, contenders are the peers that hash the joined file.
    const size_t peers = contenders.size();
    // md5sum prints its sum to stdout, so its output and its stdout target are the same file.
    contenders.push_back({"md5sum",
                          {"/usr/bin/md5sum", joined},
                          outputs + "md5sum.txt",
                          outputs + "md5sum.txt",
                          false});
    if (withFfmpeg)
        contenders.push_back(ffmpegFramemd5(joined, outputs + "ffmpeg.md5"));
    const std::vector<Timings> timings = timeContenders(scenario, settings, contenders, memory);

    std::string compared = "checksums not compared: /usr/bin/ffmpeg is not installed";
    // The reference is made again after the timed runs; any checksum file that differs throws
    // before a single row of this scenario is printed.
    if (withFfmpeg) {
        const Contender reference = ffmpegFramemd5(joined, outputs + "ffmpeg.md5");
        timeCommand(reference.command, reference.stdoutTarget, memory);
        for (const Build &build : builds)
            if (!sameBytes(build.sums, reference.output))
                throw std::runtime_error("framemd5: " + build.name +
                                         "'s checksum file is not ffmpeg's");
        compared = "every checksum file equals ffmpeg's framemd5 byte for byte";
        std::filesystem::remove(reference.output);
    }
    for (const Build &build : builds)
        std::filesystem::remove(build.sums);
    std::filesystem::remove(joined);
    // Each build is set against each peer: with an earlier build and ffmpeg the contenders are the
    // tool, before, md5sum and ffmpeg, peers is 2, and four rows print.
    for (size_t build = 0; build < builds.size(); ++build)
        for (size_t peer = peers; peer < contenders.size(); ++peer)
            printRow(scenario, builds[build].name + " vs " + contenders[peer].name, timings[build],
                     timings[peer]);
    printf("framemd5 %s\n", compared.c_str());
}

// Peak memory of one join, to show that it does not grow with the input.
void reportPeakMemory(const std::string &label, const Scenario &scenario, const Settings &settings,
                      const WorkDir &dir) {
    const Contender tool = toolContender("framesplice", scenario, settings.tool,
                                         dir.root + "/" + scenario.outputName());
    // Any file at the output path is removed first, so the run writes its output afresh.
    std::filesystem::remove(tool.output);
    Sample run = timeCommand(tool.command, tool.stdoutTarget, dir.root + "/peak-memory");
    checkOutputs(scenario, {{tool.name, tool.output}});
    std::filesystem::remove(tool.output);
    // The size counts wanted whole frames only: at full size the big join's 100 + 150 + 80 frames
    // of 3,110,400 bytes at 1080p print as 1.03 GB.
    printf("peak memory of a %s join (%.2f GB): %.1f MiB (frame %.1f MiB)\n", label.c_str(),
           static_cast<double>(scenario.wholeFrames() * frameSize) / 1e9, run.peakKiB / 1024.0,
           frameSize / 1048576.0);
}

// The big join three times over: three times the bytes, the same memory.
Scenario threeTimes(const Scenario &big) {
    // Each pass appends the big inputs and their wanted runs in the same order, so after two
    // passes both lists hold three copies and the check expects the frames three times over, while
    // the input files are written only once.
    Scenario joined = big;
    for (int i = 0; i < 2; ++i) {
        joined.inputs.insert(joined.inputs.end(), big.inputs.begin(), big.inputs.end());
        joined.wanted.insert(joined.wanted.end(), big.wanted.begin(), big.wanted.end());
    }
    return joined;
}

} // namespace

void runBenchmark(const Settings &settings) {
    requireTimeCommand();
    // Declared before the work directories so that it is destroyed after them: the directories are
    // removed before the pairing is unmounted.
    std::unique_ptr<MountedPairing> mounted;
    if (!settings.pairing.empty()) {
        mountPrivately();
        mounted =
            std::make_unique<MountedPairing>(pairingNamed(settings.pairing), settings.inputParent);
    }
    WorkDir dir(mounted ? mounted->inputDirectory() : settings.inputParent);
    // Without a pairing, outputs go to the output parent, or to the input parent when none is
    // given.
    WorkDir outputDir(mounted                         ? mounted->outputDirectory()
                      : settings.outputParent.empty() ? settings.inputParent
                                                      : settings.outputParent);
    const int d = settings.frameDivisor;
    printf("inputs in %s, outputs in %s; %d timed pairs after one warm-up pair;"
           " times in seconds\n",
           dir.root.c_str(), outputDir.root.c_str(), settings.pairs);
    // Times /bin/true under /usr/bin/time, so the printed overhead can be weighed against every
    // run's times.
    const Sample timer = timerOverhead(dir.root + "/peak-memory");
    printf("every run's times include /usr/bin/time's own: /bin/true under it took %.4f s wall,"
           " %.4f s cpu\n",
           timer.seconds, timer.cpuSeconds);

    // Only the inputs of the scenarios asked for are written: all of them
    // take about 6 GB. The y4m inputs hold the big inputs' frames.
    const auto wantsAny = [&settings](std::initializer_list<const char *> names) {
        return std::any_of(names.begin(), names.end(),
                           [&settings](const char *name) { return settings.wants(name); });
    };
    // The big scenario must be built whenever any scenario that reads *big is asked for: y4m, both
    // conversions, framemd5 and cold all do, so a new scenario derived from it needs its name in
    // this list.
    std::optional<Scenario> big, y4m, ranges;
    if (wantsAny({"big", "y4m", "y4m>raw", "raw>y4m", "framemd5", "cold"}))
        big = bigScenario(dir, d);
    if (wantsAny({"y4m", "y4m>raw"}))
        y4m = y4mScenario(dir, *big);
    if (settings.wants("ranges"))
        ranges = rangesScenario(dir, d);
    // Scenarios are run in the order of this vector.
    std::vector<Scenario> timed; // in the order they run
    if (settings.wants("big"))
        timed.push_back(*big);
    if (settings.wants("aligned"))
        timed.push_back(alignedScenario(dir, d));
    if (settings.wants("many"))
        timed.push_back(manyScenario(dir, d));
    if (settings.wants("one"))
        timed.push_back(oneScenario(dir));
    if (settings.wants("y4m"))
        timed.push_back(*y4m);
    if (settings.wants("y4m>raw"))
        timed.push_back(y4mToRawScenario(*y4m));
    if (settings.wants("raw>y4m"))
        timed.push_back(rawToY4mScenario(*big));
    if (ranges)
        timed.push_back(*ranges);

    // The heading is printed only when rows will follow it.
    if (!timed.empty() || wantsAny({"framemd5", "cold"}))
        printHeading();
    const bool withFfmpeg = hasFfmpeg();
    // ffmpeg is timed only on the big and y4m scenarios.
    for (const Scenario &scenario : timed)
        runScenario(scenario, settings, dir, outputDir,
                    withFfmpeg && (scenario.name == "big" || scenario.name == "y4m"));
    if (settings.wants("framemd5"))
        runChecksumScenario(*big, settings, dir, outputDir, withFfmpeg);
    // Cold runs only at full size, a frame divisor of 1; any other divisor counts as a quick run
    // and prints a skip line instead.
    if (settings.frameDivisor == 1 && settings.wants("cold")) {
        Scenario cold = *big;
        cold.name = "cold";
        cold.cold = true;
        runScenario(cold, settings, dir, outputDir, false);
    } else if (settings.wants("cold")) {
        printf("cold     skipped: not in a quick run\n");
    }
    if (!withFfmpeg)
        printf("ffmpeg   skipped: /usr/bin/ffmpeg is not installed\n");

    // Peak memory is measured in the output directory; the 3x join reads each big input three
    // times, so its bytes triple.
    if (settings.wants("big")) {
        reportPeakMemory("1x", *big, settings, outputDir);
        reportPeakMemory("3x", threeTimes(*big), settings, outputDir);
    }
    if (settings.wants("y4m"))
        reportPeakMemory("y4m", *y4m, settings, outputDir);
    if (ranges)
        reportPeakMemory("ranges", *ranges, settings, outputDir);
    runManyFiles(settings);
    if (settings.wants("md5-lanes"))
        runMd5Speed(settings);
}

} // namespace bench
