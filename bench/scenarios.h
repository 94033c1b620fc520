// The joins the benchmark times: their inputs, written as noise from seeds,
// the frames their output should hold, and what sets the pace.
#pragma once

#include "frame_description.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The frames every scenario is made of: the tool's default.
inline const FrameDescription benchFrames = defaultFrames();
inline const size_t frameSize = benchFrames.frameBytes;

// The header of the y4m inputs, as ffmpeg writes it for these frames.
inline const std::string y4mHeader = "YUV4MPEG2 W" + std::to_string(benchFrames.width) + " H" +
                                     std::to_string(benchFrames.height) +
                                     " F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";
inline const std::string frameLine = "FRAME\n";

enum class Form { raw, y4m };

// Frames of noise from a seed, one after another: an input written with a
// seed holds them in this order, so the same seed gives its frames again.
// Noise, so that no file system can share or compress them.
class NoiseFrames {
  public:
    explicit NoiseFrames(uint64_t seed);
    // The next frame, frameSize bytes, valid until the next call.
    const char *next();

  private:
    uint64_t state;
    std::vector<uint64_t> frame;
};

// Frames the join wants from one input: `count` frames from frame `first`
// of the input written with `seed`.
struct FrameRun {
    uint64_t seed;
    long long first;
    long long count;
};

struct Scenario {
    std::string name;
    std::vector<std::string> inputs; // as framesplice is given them, ranges and all
    std::vector<FrameRun> wanted;    // the output's frames, in order
    bool cold;
    Form output = Form::raw;
    // The pace: cat of these files, or this shell script writing to "$1".
    std::vector<std::string> catInputs = {};
    std::string paceScript = "";
    // Whether the pace writes the wanted output too (whole frames only),
    // and so has its output checked as well.
    bool paceIsExact = false;

    std::string outputName() const;
    long long wholeFrames() const;
    uintmax_t outputBytes() const;
};

// The inputs live in a directory of their own, removed with them at the end.
struct WorkDir {
    explicit WorkDir(const std::string &parent);
    ~WorkDir();
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;
    std::string root;
};

// Each writes its inputs into `dir`, a `divisor`th of the full size (at
// least a few frames).
// big: 3 inputs of 100, 150 and 80 frames, each ending in part of a frame.
Scenario bigScenario(const WorkDir &dir, int divisor);
// aligned: whole frames only, every input on a block boundary of the output.
Scenario alignedScenario(const WorkDir &dir, int divisor);
// many: 300 one-frame inputs.
Scenario manyScenario(const WorkDir &dir, int divisor);
// one: a single input of one frame, the run's own costs next to one copy.
Scenario oneScenario(const WorkDir &dir);
// y4m: big's inputs again as y4m, joined into y4m.
Scenario y4mScenario(const WorkDir &dir, const Scenario &big);
// ranges: three block-aligned cuts from inputs of 300 frames, against dd.
Scenario rangesScenario(const WorkDir &dir, int divisor);
// The conversions, of inputs already written: y4m into raw, raw into y4m.
Scenario y4mToRawScenario(const Scenario &y4m);
Scenario rawToY4mScenario(const Scenario &big);

} // namespace bench
