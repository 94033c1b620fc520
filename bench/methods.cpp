#include "methods.h"

#include "copy_method.h"
#include "file_systems.h"
#include "scenarios.h"
#include "timing.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/statfs.h>
#include <vector>

namespace bench {

namespace {

// As --copy-method names them.
const char *const forcedMethods[] = {"kernel", "pipe", "buffer"};

// The data sets: raw joins, unaligned and aligned, and the two conversions.
const char *const methodData[] = {"big", "aligned", "y4m>raw", "raw>y4m"};

// One run's time over cat's: the fastest runs', the median of the pairs',
// which a load that comes and goes sways less, and the least CPU time's.
struct Ratio {
    double fastest;
    double median;
    double cpu;
};

Ratio ratioOf(const Timings &run, const Timings &cat) {
    std::vector<double> pairs;
    for (size_t i = 0; i < run.seconds.size(); ++i)
        pairs.push_back(run.seconds[i] / cat.seconds[i]);
    return {wallRatio(run, cat), median(pairs), cpuRatio(run, cat)};
}

// The tool's ratios to cat on one pairing and data set.
struct MethodResult {
    std::string pairing;
    std::string data;
    std::string chosen;        // the method the table picks for this data
    double catSeconds;         // cat's fastest run
    Ratio table;               // the tool as its table chooses
    std::vector<Ratio> forced; // in the order of forcedMethods
};

const char *nameOf(CopyMethod method) {
    switch (method) {
    case CopyMethod::fileRange:
        return "kernel";
    case CopyMethod::pipe:
        return "pipe";
    case CopyMethod::buffer:
        break;
    }
    return "buffer";
}

uint32_t fileSystemOf(const std::string &directory) {
    struct statfs info;
    if (statfs(directory.c_str(), &info) != 0)
        throw std::runtime_error("cannot tell the file system of " + directory);
    return static_cast<uint32_t>(info.f_type);
}

// What the table picks for the data: the method for runs where input and
// output lay frames out alike, else the one for single frames.
std::string chosenMethod(const Scenario &scenario, const MountedPairing &mounted) {
    const CopyMethods methods = chooseCopyMethods(fileSystemOf(mounted.inputDirectory()),
                                                  fileSystemOf(mounted.outputDirectory()));
    const bool runs = scenario.name == "big" || scenario.name == "aligned";
    return nameOf(runs ? methods.runs : methods.frames);
}

void printHeading() {
    printf("%-12s %-8s %7s %-24s", "pairing", "data", "cat s", " table");
    for (const char *method : forcedMethods)
        printf(" %-17s", method);
    printf(" fastest\n");
}

void printResult(const MethodResult &result) {
    printf("%-12s %-8s %7.3f %5.2f (%4.2f) %4.2f %-6s", result.pairing.c_str(), result.data.c_str(),
           result.catSeconds, result.table.fastest, result.table.median, result.table.cpu,
           result.chosen.c_str());
    size_t best = 0;
    for (size_t method = 0; method < result.forced.size(); ++method) {
        printf(" %5.2f (%4.2f) %4.2f", result.forced[method].fastest, result.forced[method].median,
               result.forced[method].cpu);
        if (result.forced[method].fastest < result.forced[best].fastest)
            best = method;
    }
    printf(" %s\n", forcedMethods[best]);
    fflush(stdout);
}

Scenario methodScenario(const std::string &data, const WorkDir &dir, int divisor) {
    if (data == "aligned")
        return alignedScenario(dir, divisor);
    const Scenario big = bigScenario(dir, divisor);
    if (data == "y4m>raw")
        return y4mToRawScenario(y4mScenario(dir, big));
    if (data == "raw>y4m")
        return rawToY4mScenario(big);
    return big;
}

// Times cat, the tool as its table chooses, and the tool by each method on
// one data set, in turn.
MethodResult measureMethods(const Pairing &pairing, const MountedPairing &mounted,
                            const Settings &settings, const std::string &data) {
    WorkDir inputDir(mounted.inputDirectory());
    WorkDir outputDir(mounted.outputDirectory());
    const Scenario scenario = methodScenario(data, inputDir, settings.frameDivisor);
    const std::string extension = scenario.output == Form::y4m ? ".y4m" : ".yuv";
    std::vector<Contender> contenders = {
        paceOf(scenario, outputDir.root + "/cat"),
        toolContender("table", scenario, settings.tool, outputDir.root + "/table" + extension)};
    for (const char *method : forcedMethods)
        contenders.push_back(toolContender(method, scenario, settings.tool,
                                           outputDir.root + "/" + method + extension,
                                           {std::string("--copy-method=") + method}));
    const std::vector<Timings> timings =
        timeContenders(scenario, settings, contenders, inputDir.root + "/peak-memory");
    MethodResult result{pairing.name(),
                        scenario.name,
                        chosenMethod(scenario, mounted),
                        fastest(timings[0].seconds),
                        ratioOf(timings[1], timings[0]),
                        {}};
    for (size_t who = 2; who < contenders.size(); ++who)
        result.forced.push_back(ratioOf(timings[who], timings[0]));
    return result;
}

} // namespace

void runMethods(const Settings &settings) {
    requireTimeCommand();
    mountPrivately();
    printf("%s: fastest-run ratios to cat over %d alternating runs after a warm-up, then the"
           " median of the pairs' ratios\nin brackets, then the ratio of the least CPU time"
           " (user + sys) of any run; below 1 is faster than cat\n"
           "table: the tool as its table chooses, and the method it picks here;"
           " then the tool forced to each method with --copy-method\n",
           settings.tool.c_str(), settings.pairs);
    printHeading();
    std::vector<MethodResult> results;
    for (const Pairing &pairing : everyPairing) {
        if (!settings.wants(pairing.name()))
            continue;
        MountedPairing mounted(pairing, settings.inputParent);
        for (const char *data : methodData) {
            results.push_back(measureMethods(pairing, mounted, settings, data));
            printResult(results.back());
        }
    }
    printf("\nall pairings\n");
    printHeading();
    for (const MethodResult &result : results)
        printResult(result);
}

} // namespace bench
