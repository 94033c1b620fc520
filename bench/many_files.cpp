/*
 * Times framesplice joining thousands of one-frame files against cat, or against xargs cat when
 * the names come from a list file, and prints one table row for each join. runManyFiles builds the
 * two joins, with their file counts divided by the frame divisor, prints the header and calls
 * timeJoin for each wanted scenario. The QCIF join runs under the input parent and again on
 * /dev/shm where that is tmpfs. timeJoin writes the frames and the list into a fresh WorkDir and
 * runs pace and tool in alternating order after one warm-up pair. After every pair it checks the
 * tool's output against cat's before keeping the samples.
 */
#include "many_files.h"

#include "output_check.h"
#include "scenarios.h"
#include "timing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <stdexcept>
#include <string>
#include <sys/vfs.h>
#include <vector>

namespace bench {

namespace {

// One join of many one-frame files: its frames, and where they are.
struct ManyFiles {
    std::string name;
    std::string sizeOption;   // --size=WxH
    std::string formatOption; // --pixel-format=NAME
    // Size of each one-frame file; it must match the frame that sizeOption and formatOption
    // describe, e.g. 176x144 yuv420p is 176 * 144 * 3 / 2 = 38016.
    size_t frameBytes;
    int count;
    bool fromList; // --inputs-from against xargs cat, else names on the command line
};

// Frame i of the join: every byte stamped with the file's index, so that a
// frame joined out of order or twice shows.
void writeFrames(const std::string &dir, const ManyFiles &join, std::vector<std::string> &names) {
    std::string frame(join.frameBytes, '\0');
    for (int i = 0; i < join.count; ++i) {
        // Byte `at` of frame i is (i * 131 + at / 64) mod 256, so the value steps every 64 bytes
        // and each frame is shifted by 131 from the previous one; e.g. frame 2, byte 130 is (262 +
        // 2) & 0xff = 8.
        for (size_t at = 0; at < frame.size(); ++at)
            frame[at] = static_cast<char>((i * 131 + at / 64) & 0xff);
        names.push_back(dir + "/f" + std::to_string(i) + ".yuv");
        std::ofstream out(names.back(), std::ios::binary);
        out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
        if (!out)
            throw std::runtime_error("cannot write " + names.back());
    }
}

std::string fileSystemName(const std::string &path) {
    struct statfs system;
    if (statfs(path.c_str(), &system) != 0)
        return "?";
    // Any statfs failure gives "?" and an unlisted type gives "other", so the table's "on" column
    // always has a value.
    switch (static_cast<uint32_t>(system.f_type)) {
    case EXT4_SUPER_MAGIC:
        return "ext4";
    case TMPFS_MAGIC:
        return "tmpfs";
    case XFS_SUPER_MAGIC:
        return "xfs";
    case BTRFS_SUPER_MAGIC:
        return "btrfs";
    }
    return "other";
}

// The pace and the tool, in turns that alternate which goes first; the
// tool's output must be the pace's, byte for byte.
void timeJoin(const Settings &settings, const ManyFiles &join, const std::string &parent) {
    WorkDir dir(parent);
    std::vector<std::string> names;
    writeFrames(dir.root, join, names);
    const std::string list = dir.root + "/list.txt";
    {
        std::ofstream out(list);
        for (const std::string &name : names)
            out << name << '\n';
    }
    const std::string catOutput = dir.root + "/cat.out", toolOutput = dir.root + "/tool.out";
    const std::string memory = dir.root + "/peak-memory";
    // The tool gets its output path as an argument, so its standard output goes to /dev/null. The
    // pace runs get catOutput instead.
    std::vector<std::string> tool = {settings.tool, "--quiet", join.sizeOption, join.formatOption};
    std::vector<std::string> pace;
    if (join.fromList) {
        tool.insert(tool.end(), {"--inputs-from=" + list, toolOutput});
        // The list path is put inside single quotes so that the shell reads it as one word.
        pace = {"/bin/sh", "-c", "xargs cat < '" + list + "'"};
    } else {
        tool.push_back(toolOutput);
        tool.insert(tool.end(), names.begin(), names.end());
        pace = {"/bin/cat"};
        pace.insert(pace.end(), names.begin(), names.end());
    }
    Timings paced, timed;
    // toolFirst is pair % 2 != 0, so pair -1 (-1 % 2 is -1) and every odd pair start with the
    // tool, and even pairs start with the pace. The warm-up pair is checked but not recorded,
    // which leaves settings.pairs recorded pairs.
    for (int pair = -1; pair < settings.pairs; ++pair) { // pair -1 warms up
        throwIfStopped();
        // The tool's output is removed first, so a tool run that writes nothing cannot pass the
        // check with the previous pair's file.
        std::filesystem::remove(toolOutput);
        const bool toolFirst = pair % 2 != 0;
        Sample first = toolFirst ? timeCommand(tool, "/dev/null", memory)
                                 : timeCommand(pace, catOutput, memory);
        Sample second = toolFirst ? timeCommand(pace, catOutput, memory)
                                  : timeCommand(tool, "/dev/null", memory);
        const Sample &toolRun = toolFirst ? first : second, &paceRun = toolFirst ? second : first;
        if (!sameBytes(toolOutput, catOutput))
            throw std::runtime_error(join.name + ": the join is not cat's");
        if (pair < 0)
            continue;
        timed.add(toolRun);
        paced.add(paceRun);
    }
    // Peak-memory bound in MiB. For 20,000 QCIF inputs it is (38016 + 4194304 + 4,000,000) /
    // 1048576, about 7.85.
    const double bound =
        (static_cast<double>(join.frameBytes) + 4.0 * 1048576 + 200.0 * join.count) / 1048576;
    printf("%-14s %-6s %7d %8.3f %8.3f %8.3f %8.3f %9.3f %8.3f %8.3f %9.3f %8.1f %8.1f %9.1f\n",
           join.name.c_str(), fileSystemName(dir.root).c_str(), join.count, median(timed.seconds),
           fastest(timed.seconds), median(paced.seconds), fastest(paced.seconds),
           wallRatio(timed, paced), fastest(timed.cpuSeconds), fastest(paced.cpuSeconds),
           cpuRatio(timed, paced), timed.peakKiB / 1024.0, paced.peakKiB / 1024.0, bound);
    fflush(stdout);
}

} // namespace

void runManyFiles(const Settings &settings) {
    const int d = settings.frameDivisor;
    // With a divisor of 1 this is 20,000 files, and the list join below has 100,000.
    const ManyFiles qcif = {
        "one-frame qcif", "--size=176x144", "--pixel-format=yuv420p", 38016, 20000 / d, false};
    const ManyFiles tiny = {
        "list of 256 B", "--size=16x16", "--pixel-format=gray", 256, 100000 / d, true};
    if (!settings.wants("many-qcif") && !settings.wants("many-list"))
        return;
    printf("\nmany one-frame files: framesplice against %s; times in seconds;\n"
           "wall: median and fastest run, the ratio of the fastest runs; cpu (user + sys): the"
           " least of any run,\nthe ratio of the least; bound: one frame + 4 MiB + 200 B an"
           " input\n",
           "cat (xargs cat for a list)");
    printf("%-14s %-6s %7s %8s %8s %8s %8s %9s %8s %8s %9s %8s %8s %9s\n", "", "on", "inputs",
           "med", "min", "pace med", "pace min", "ratio min", "cpu min", "pace cpu", "cpu ratio",
           "MiB", "pace MiB", "bound MiB");
    if (settings.wants("many-qcif")) {
        timeJoin(settings, qcif, settings.inputParent);
        // The error_code overload keeps is_directory from throwing where /dev/shm cannot be read.
        std::error_code ignored;
        if (std::filesystem::is_directory("/dev/shm", ignored) &&
            fileSystemName("/dev/shm") == "tmpfs")
            timeJoin(settings, qcif, "/dev/shm");
        else
            printf("%-14s tmpfs  skipped: no tmpfs at /dev/shm\n", qcif.name.c_str());
    }
    if (settings.wants("many-list"))
        timeJoin(settings, tiny, settings.inputParent);
}

} // namespace bench
