// The join planned from a request and inputs described in memory: which
// source gives each property, and every refusal made before the output is
// touched.
#include "join_plan.h"

#include "probe_fixtures.h"

#include <gtest/gtest.h>

namespace {

const std::string qcifHeader = "YUV4MPEG2 W176 H144 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";
// Bytes in one 8-bit 4:2:0 frame of 176x144: a luma plane of 25344 bytes plus two chroma planes of
// a quarter of that each, 1.5 times in all, so 38016. Raw probe sizes below are given in multiples
// of it.
const off_t qcifFrame = 176 * 144 * 3 / 2;

// Builds a request as the command line would give it. Each argument passed sets its has-flag and
// is parsed into the request, and a null leaves the property for the plan to choose from the
// inputs. A text that fails to parse is marked as a test failure, yet the request is still
// returned.
JoinRequest request(const char *size = nullptr, const char *format = nullptr,
                    const char *rate = nullptr) {
    JoinRequest made;
    if (size != nullptr) {
        made.hasSize = true;
        EXPECT_EQ(parseFrameSize(size, made.size), DescriptionResult::described);
    }
    if (format != nullptr) {
        made.hasPixelFormat = true;
        EXPECT_EQ(parsePixelFormat(format, made.pixelFormat), DescriptionResult::described);
    }
    if (rate != nullptr) {
        made.hasRate = true;
        EXPECT_TRUE(parseFrameRate(rate, made.rate));
    }
    return made;
}

// Moves each probe out of its named variable, leaving the variable moved-from. Each probe can
// therefore serve in only one case, which is why the tests below declare twin probes such as n50,
// n50b and n50c.
std::vector<InputProbe> inputs(std::initializer_list<InputProbe *> probes) {
    std::vector<InputProbe> made;
    for (InputProbe *probe : probes)
        made.push_back(std::move(*probe));
    return made;
}

// Renders a source in the form the expected strings use. The fallback kind leaves the switch and
// yields "default", as does any kind the switch does not list.
std::string sourceText(const FrameSource &source) {
    switch (source.kind) {
    case FrameSource::option:
        return "option";
    case FrameSource::header:
        return "header " + source.input;
    case FrameSource::name:
        return "name " + source.input;
    case FrameSource::fallback:
        break;
    }
    return "default";
}

// One join that must plan: its request, the inputs, the output name that may select y4m, and how
// the chosen frames and each property's source must read.
struct ChoiceCase {
    const char *title;
    JoinRequest request;
    std::vector<InputProbe> probes;
    const char *output;
    std::string frames;  // as the y4m mismatch message shows them
    const char *sources; // size, format, rate
};

// The cases cover every source: options override everything, and a y4m header beats names even
// when it comes later. Otherwise the first name that declares a property gives it, and a property
// nothing declares falls to the build's default.
TEST(JoinPlan, TakesEachPropertyFromOptionHeaderNameOrDefault) {
    InputProbe a = rawProbe("a.yuv"), b = rawProbe("b.yuv"), c = rawProbe("c_352x288_30fps.yuv"),
               d = y4mProbe("d.y4m", qcifHeader), e = rawProbe("e_416x240_50_422.yuv"),
               f = y4mProbe("f.y4m", "YUV4MPEG2 W64 H48 F30000:1001 It C422\n"),
               g = y4mProbe("g.y4m", "YUV4MPEG2 W64 H48 F30000:1001 It C422\n"),
               h = rawProbe("h.yuv"), i = rawProbe("i_640x360_60fps.yuv");
    // The build's default, which a sanitized build makes small.
    const std::string defaultFrames =
        std::to_string(FRAMESPLICE_WIDTH) + "x" + std::to_string(FRAMESPLICE_HEIGHT) + " yuv420p";
    // In the last case the option gives only the size. The name then still supplies the format
    // (yuv420p, implied by its size) and the rate of 60.
    ChoiceCase cases[] = {
        {"default", request(), inputs({&a, &b}), "out.yuv", defaultFrames,
         "default, default, default"},
        {"header of a later y4m input over names", request(), inputs({&c, &d}), "out.y4m",
         "176x144 yuv420p F25:1 Ip", "header d.y4m, header d.y4m, header d.y4m"},
        {"first name that declares each", request(), inputs({&h, &e}), "out.y4m",
         "416x240 yuv422p F50:1 Ip",
         "name e_416x240_50_422.yuv, name e_416x240_50_422.yuv, name e_416x240_50_422.yuv"},
        {"options over header", request("cif", "yuv422p", "ntsc"), inputs({&f}), "o.y4m",
         "352x288 yuv422p F30000:1001 It", "option, option, option"},
        {"header's own format, rate and interlacing", request(), inputs({&g}), "out.y4m",
         "64x48 yuv422p F30000:1001 It", "header g.y4m, header g.y4m, header g.y4m"},
        {"a named size declares yuv420p too", request("176x144"), inputs({&i}), "out.y4m",
         "176x144 yuv420p F60:1 Ip", "option, name i_640x360_60fps.yuv, name i_640x360_60fps.yuv"},
    };
    // Planning must succeed for every case, and the failure's report text is shown if it does not.
    // framesKnown must hold because every input here is a probe already read.
    for (ChoiceCase &c : cases) {
        JoinPlan plan;
        Failure failed = planJoin(c.request, c.probes, c.output, plan);
        ASSERT_FALSE(failed) << c.title << ": " << reportOf(failed).text;
        EXPECT_EQ(describeJoinFrames(plan), c.frames) << c.title;
        EXPECT_EQ(sourceText(plan.sizeSource) + ", " + sourceText(plan.formatSource) + ", " +
                      sourceText(plan.rateSource),
                  c.sources)
            << c.title;
        EXPECT_TRUE(plan.framesKnown) << c.title;
    }
}

// b is the first y4m input, and its header is copied whole except for its XLENGTH field, keeping
// A1:1 and XFOO. c's header plays no part in the output header even though it also matches.
TEST(JoinPlan, TheY4mOutputsHeaderComesFromTheFirstY4mInputLessItsLength) {
    InputProbe a = rawProbe("a.yuv"),
               b = y4mProbe("b.y4m", "YUV4MPEG2 W176 H144 F25:1 Ip A1:1 C420jpeg XLENGTH=9 XFOO\n"),
               c = y4mProbe("c.y4m", qcifHeader);
    JoinPlan plan;
    ASSERT_FALSE(planJoin(request(), inputs({&a, &b, &c}), "out.y4m", plan));
    EXPECT_EQ(plan.outputHeader, "YUV4MPEG2 W176 H144 F25:1 Ip A1:1 C420jpeg XFOO\n");
    EXPECT_EQ(plan.outputKind, OutputKind::y4m);

    // With no y4m input, the header is made from the name's size and rate. An output named in
    // capitals still plans y4m, as the non-empty header shows.
    InputProbe d = rawProbe("d_176x144_30fps.yuv");
    ASSERT_FALSE(planJoin(request(), inputs({&d}), "OUT.Y4M", plan));
    EXPECT_EQ(plan.outputHeader, "YUV4MPEG2 W176 H144 F30:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n");

    InputProbe e = rawProbe("e.yuv");
    // Setting hasOutputKind without assigning outputKind leaves the field at its default, which
    // yields a raw output despite the .y4m name, and so no header is planned.
    JoinRequest raw = request();
    raw.hasOutputKind = true;
    ASSERT_FALSE(planJoin(raw, inputs({&e}), "out.y4m", plan));
    EXPECT_EQ(plan.outputKind, OutputKind::raw);
    EXPECT_EQ(plan.outputHeader, "");
}

// Planning succeeds with a stream not yet read first, but the frames stay unknown. Until then
// checkInputsFit reports no failure, even though b's name states 16x16.
TEST(JoinPlan, AStreamFirstLeavesTheFramesUnknownUntilItIsRead) {
    InputProbe a = probeOfKind("live.y4m", InputKind::notReadYet), b = rawProbe("b_16x16.yuv", 5);
    JoinPlan plan;
    std::vector<InputProbe> probes = inputs({&a, &b});
    ASSERT_FALSE(planJoin(request(), probes, "out.yuv", plan));
    EXPECT_FALSE(plan.framesKnown);
    EXPECT_FALSE(checkInputsFit(plan, probes));

    // Once read, its header chooses the frames as a regular file's would.
    probes[0].kind = InputKind::y4m;
    // The stream is marked as read, with a header of 32x32 frames. Planning again now takes the
    // size from it, and b's 16x16 name no longer fits.
    Y4mHeader header;
    ASSERT_TRUE(parseY4mHeader("YUV4MPEG2 W32 H32 F25:1 Ip\n", header));
    probes[0].setY4m(Y4mLook{header});
    ASSERT_FALSE(planJoin(request(), probes, "out.yuv", plan));
    EXPECT_TRUE(plan.framesKnown);
    EXPECT_EQ(describeJoinFrames(plan), "32x32 yuv420p");
    EXPECT_EQ(sourceText(plan.sizeSource), "header live.y4m");
    EXPECT_EQ(reportOf(checkInputsFit(plan, probes)).text,
              "Input file \"b_16x16.yuv\" is named as 16x16 yuv420p frames, not 32x32 "
              "yuv420p, aborting\n");
}

// One join that planJoin or checkInputsFit may refuse; the text is compared with the report of
// whichever refused first.
struct RefusalCase {
    const char *title;
    JoinRequest request;
    std::vector<InputProbe> probes;
    const char *output;
    const char *text; // "" when the join is planned and fits
};

// Each case needs probes of its own, because inputs() moves them out, so probes with the same name
// and contents are declared more than once.
TEST(JoinPlan, RefusesBeforeTheOutputIsTouched) {
    InputProbe bad1 = probeOfKind("a.yuv", InputKind::raw),
               bad2 = probeOfKind("b.y4m", InputKind::badHeader),
               bad3 = probeOfKind("c.y4m", InputKind::badHeader);
    // 30000x30000 frames of a 64-bit-per-pixel format are refused as too large before any input is
    // compared.
    InputProbe huge = rawProbe("huge_30000x30000_rgba64le.yuv");
    InputProbe nv12 = rawProbe("n.yuv");
    InputProbe ten = rawProbe("Tango_416x240_10bit.yuv"), eight = rawProbe("Race_416x240_420.yuv");
    InputProbe cif = y4mProbe("cif.y4m", "YUV4MPEG2 W352 H288 F25:1 Ip\n"),
               cifTen = rawProbe("c_352x288_10bit_420.yuv");
    InputProbe big1 = rawProbe("Big_832x480.yuv"), small1 = rawProbe("Small_416x240.yuv");
    InputProbe q1 = y4mProbe("q.y4m", qcifHeader),
               q2 = y4mProbe("r.y4m", "YUV4MPEG2 W176 H144 F30:1 Ip\n");
    InputProbe q3 = y4mProbe("q.y4m", qcifHeader),
               q4 = y4mProbe("r.y4m", "YUV4MPEG2 W176 H144 F30:1 Ip\n");
    InputProbe q5 = y4mProbe("q.y4m", qcifHeader),
               q6 = y4mProbe("t.y4m", "YUV4MPEG2 W176 H144 It\n");
    InputProbe q7 = y4mProbe("q.y4m", qcifHeader),
               q8 = y4mProbe("u.y4m", "YUV4MPEG2 W176 H144 I?\n");
    const std::string fullRangeHeader = "YUV4MPEG2 W176 H144 F25:1 Ip C420jpeg XCOLORRANGE=FULL\n";
    InputProbe full = y4mProbe("f.y4m", fullRangeHeader),
               full2 = y4mProbe("f.y4m", fullRangeHeader), limited = y4mProbe("q.y4m", qcifHeader);
    InputProbe n50 = rawProbe("a_176x144_50fps.yuv"), n60 = rawProbe("b_176x144_60fps.yuv");
    InputProbe n50b = rawProbe("a_176x144_50fps.yuv"), n60b = rawProbe("b_176x144_60fps.yuv");
    InputProbe n50c = rawProbe("a_176x144_50fps.yuv"), n60c = rawProbe("b_176x144_60fps.yuv");
    InputProbe q25 = y4mProbe("q.y4m", qcifHeader), n30 = rawProbe("c_176x144_30fps.yuv");
    InputProbe q50 = y4mProbe("h.y4m", "YUV4MPEG2 W176 H144 F50:2\n"),
               n25 = rawProbe("c_176x144_25fps.yuv");
    InputProbe n50d = rawProbe("a_176x144_50fps.yuv"), wide60 = rawProbe("w_416x240_60fps.yuv");
    // r1 holds five whole frames plus 9 stray bytes and asks for frames 2 to 4. r2 holds six
    // frames and asks for frame 5, its last. Both fit.
    InputProbe r1 = rawProbe("r.yuv:2-4", 5 * qcifFrame + 9),
               r2 = rawProbe("s.yuv:5", 6 * qcifFrame);
    // r3 holds three frames, 0 to 2, but asks from frame 3 on. r4 is a y4m input built with a
    // count of 2, so its range 1-2 is refused at frame 2.
    InputProbe r3 = rawProbe("t.yuv:3-", 3 * qcifFrame), r4 = y4mProbe("v.y4m:1-2", qcifHeader, 2);
    // p3 is a stream not yet read, so its 32x32 name is not checked against the 352x288 option,
    // and the join plans.
    InputProbe p3 = probeOfKind("p_32x32.yuv", InputKind::notReadYet), p2 = rawProbe("z.yuv");
    InputProbe cifTen2 = rawProbe("c_352x288_10bit_420.yuv"),
               cactus = rawProbe("Cactus_1920x1080_50.yuv");
    InputProbe gone = probeOfKind("gone.yuv", InputKind::absent),
               bad4 = probeOfKind("b.y4m", InputKind::badHeader);
    InputProbe mem = probeOfKind("mem", InputKind::unreadable),
               gone2 = probeOfKind("gone.yuv", InputKind::absent);
    // All three hold 30 frames (r7 ten). r5 asks for 40 onward, so frame 40 is reported. r6 asks
    // for 20 to 50, so 30 is the first missing. r7 asks for FIRST- with FIRST equal to its length,
    // so frame 10 is reported.
    InputProbe r5 = rawProbe("w.yuv:40-50", 30 * qcifFrame),
               r6 = rawProbe("w.yuv:20-50", 30 * qcifFrame),
               r7 = rawProbe("x.yuv:10-", 10 * qcifFrame);
    RefusalCase cases[] = {
        {"first bad header in input order", request(), inputs({&bad1, &bad2, &bad3}), "o.yuv",
         "Input file \"b.y4m\" is not a y4m file that can be read, aborting\n"},
        {"named size too large for its format", request(), inputs({&huge}), "o.yuv",
         "Frame size \"30000x30000\" is too large\n"},
        {"a format y4m cannot carry", request("16x16", "nv12"), inputs({&nv12}), "o.y4m",
         "Pixel format \"nv12\" cannot be written as y4m\n"},
        {"named formats disagree", request(), inputs({&ten, &eight}), "o.yuv",
         "Input file \"Race_416x240_420.yuv\" is named as 416x240 yuv420p frames, not 416x240 "
         "yuv420p10le, aborting\n"},
        {"a name against a header's frames", request(), inputs({&cif, &cifTen}), "o.yuv",
         "Input file \"c_352x288_10bit_420.yuv\" is named as 352x288 yuv420p10le frames, not "
         "352x288 yuv420p, aborting\n"},
        {"a name's size is compared with an option's", request("64x64"), inputs({&big1, &small1}),
         "o.yuv",
         "Input file \"Big_832x480.yuv\" is named as 832x480 yuv420p frames, not 64x64 yuv420p, "
         "aborting\n"},
        {"a name's depth is compared with an option's format", request(nullptr, "yuv420p"),
         inputs({&cifTen2}), "o.yuv",
         "Input file \"c_352x288_10bit_420.yuv\" is named as 352x288 yuv420p10le frames, not "
         "352x288 yuv420p, aborting\n"},
        {"the yuv420p a size implies yields to an option", request(nullptr, "yuv420p10le"),
         inputs({&cactus}), "o.yuv", ""},
        {"an input not found comes first in input order", request(), inputs({&gone, &bad4}),
         "o.yuv", "Input file \"gone.yuv\" not found, aborting\n"},
        {"then one that cannot be read", request(), inputs({&mem, &gone2}), "o.yuv",
         "Input file \"mem\" cannot be read, aborting\n"},
        {"y4m rates differ for a y4m output", request(), inputs({&q1, &q2}), "o.y4m",
         "Input file \"r.y4m\" has frames of 176x144 yuv420p F30:1 Ip, not 176x144 yuv420p "
         "F25:1 Ip, aborting\n"},
        {"--frame-rate re-times the join", request(nullptr, nullptr, "24000/1001"),
         inputs({&q3, &q4}), "o.y4m", ""},
        {"known interlacings differ", request(), inputs({&q5, &q6}), "o.y4m",
         "Input file \"t.y4m\" has frames of 176x144 yuv420p F25:1 It, not 176x144 yuv420p "
         "F25:1 Ip, aborting\n"},
        {"unknown interlacing fits", request(), inputs({&q7, &q8}), "o.y4m", ""},
        {"yuvj420p is yuv420p in full range", request(nullptr, "yuvj420p"), inputs({&full}),
         "o.y4m", ""},
        {"yuvj420p is not yuv420p in limited range", request(nullptr, "yuvj420p"),
         inputs({&full2, &limited}), "o.yuv",
         "Input file \"q.y4m\" has frames of 176x144 yuv420p, not 176x144 yuvj420p, aborting\n"},
        {"named rates differ for a y4m output", request(), inputs({&n50, &n60}), "o.y4m",
         "Input file \"b_176x144_60fps.yuv\" is named as 176x144 yuv420p F60:1 frames, not "
         "176x144 yuv420p F50:1, aborting\n"},
        {"named rates are not compared for a raw output", request(), inputs({&n50b, &n60b}),
         "o.yuv", ""},
        {"--frame-rate re-times named rates", request(nullptr, nullptr, "25"),
         inputs({&n50c, &n60c}), "o.y4m", ""},
        {"a named rate against a header's", request(), inputs({&q25, &n30}), "o.y4m",
         "Input file \"c_176x144_30fps.yuv\" is named as 176x144 yuv420p F30:1 frames, not "
         "176x144 yuv420p F25:1, aborting\n"},
        {"a named rate is compared as a number", request(), inputs({&q50, &n25}), "o.y4m", ""},
        // The rates are shown where only they differ.
        {"a named size and rate both differ", request(), inputs({&n50d, &wide60}), "o.y4m",
         "Input file \"w_416x240_60fps.yuv\" is named as 416x240 yuv420p frames, not 176x144 "
         "yuv420p, aborting\n"},
        {"ranges within their files", request("176x144"), inputs({&r1, &r2}), "o.yuv", ""},
        {"a raw range past the end", request("176x144"), inputs({&r3}), "o.yuv",
         "Input file \"t.yuv:3-\" ends before frame 3, aborting\n"},
        {"a y4m range past its records", request(), inputs({&r4}), "o.yuv",
         "Input file \"v.y4m:1-2\" ends before frame 2, aborting\n"},
        {"a later stream's name is not checked before it is read", request("352x288"),
         inputs({&p2, &p3}), "o.yuv", ""},
        {"a range past the end names the first frame asked for", request("176x144"), inputs({&r5}),
         "o.yuv", "Input file \"w.yuv:40-50\" ends before frame 40, aborting\n"},
        {"a range partly past the end names the first frame missing", request("176x144"),
         inputs({&r6}), "o.yuv", "Input file \"w.yuv:20-50\" ends before frame 30, aborting\n"},
        {"FIRST- on an input of exactly FIRST frames", request("176x144"), inputs({&r7}), "o.yuv",
         "Input file \"x.yuv:10-\" ends before frame 10, aborting\n"},
    };
    // checkInputsFit runs only when the plan succeeded. When neither step refuses, the report's
    // text is empty, which is what the cases expecting "" compare with.
    for (RefusalCase &c : cases) {
        JoinPlan plan;
        Failure failed = planJoin(c.request, c.probes, c.output, plan);
        if (!failed)
            failed = checkInputsFit(plan, c.probes);
        EXPECT_EQ(reportOf(failed).text, c.text) << c.title;
    }
}

} // namespace

namespace {

// A name is compared on what it states: depth and chroma agree with every
// format of them, a format's own name with that format alone, a size alone
// with whatever --pixel-format gives.
struct StatedFormatCase {
    // The input's name, whose stated depth, chroma, format or bare size is compared with
    // --pixel-format.
    const char *name;
    // Formats that must fit the name when given as --pixel-format.
    std::vector<const char *> agreeing;
    // Formats that must be refused as naming the input otherwise; these are refused by
    // checkNameFits alone, since planning must still succeed.
    std::vector<const char *> refused;
};

// In summary, depth and chroma stated in a name accept every layout of them (planar, semi-planar
// or packed, either byte order). A name that spells a format accepts only that format, and a size
// alone accepts any format.
TEST(JoinPlan, ComparesANameOnWhatItStates) {
    const StatedFormatCase cases[] = {
        {"Cactus_416x240_30fps_10bit.yuv",
         {"yuv420p10le", "yuv420p10be", "p010le", "p010be"},
         {"yuv420p", "yuv420p12le", "yuv422p10le", "p016le", "yuva420p10le"}},
        {"c_416x240_10bit_420.yuv",
         {"yuv420p10le", "p010le"},
         {"yuv420p9le", "yuv444p10le", "gray10le"}},
        {"c_416x240_8bit_420.yuv",
         {"yuv420p", "yuvj420p", "nv12", "nv21"},
         {"yuv420p10le", "p010le", "yuv422p", "yuva420p", "yuv410p"}},
        {"c_416x240_420.yuv", {"yuv420p", "nv12"}, {"yuv420p10le", "gray"}},
        {"c_416x240_422.yuv",
         {"yuv422p", "yuvj422p", "nv16", "yuyv422", "uyvy422", "yvyu422"},
         {"yuv422p10le", "y210le", "yuv420p", "yuv440p"}},
        {"c_416x240_10bit_422.yuv",
         {"yuv422p10le", "y210le", "p210le", "nv20le"},
         {"yuyv422", "yuv422p12le"}},
        {"c_416x240_8b444.yuv",
         {"yuv444p", "yuvj444p", "nv24", "nv42"},
         {"gbrp", "rgb24", "yuva444p", "yuv444p10le"}},
        {"c_416x240_10bit_444.yuv", {"yuv444p10le", "p410le"}, {"gbrp10le", "x2rgb10le"}},
        {"c_416x240_12bit_400.yuv",
         {"gray12le", "gray12be"},
         {"gray10le", "ya16le", "yuv420p12le"}},
        {"c_416x240_hdr.yuv", {"yuv420p10le", "p010le"}, {"yuv420p", "yuv420p12le"}},
        // A format's own name must be matched exactly.
        {"c_416x240_p010.yuv", {"p010le"}, {"yuv420p10le", "p010be"}},
        {"c_416x240_nv12.yuv", {"nv12"}, {"yuv420p", "nv21"}},
        {"c_416x240_i420.yuv", {"yuv420p"}, {"nv12", "yuvj420p"}},
        {"c_416x240_yuv420p10le.yuv", {"yuv420p10le"}, {"p010le"}},
        // A size alone yields to the option.
        {"c_416x240.yuv", {"yuv420p", "nv12", "p010le", "rgb24"}, {}},
    };
    // Every format is tried in its own plan with a fresh probe, because inputs() moves the probe.
    // Planning must succeed each time, so that only checkNameFits decides agreement.
    for (const StatedFormatCase &c : cases) {
        for (bool agrees : {true, false}) {
            for (const char *format : agrees ? c.agreeing : c.refused) {
                InputProbe named = rawProbe(c.name);
                std::vector<InputProbe> probes = inputs({&named});
                JoinPlan plan;
                ASSERT_FALSE(planJoin(request(nullptr, format), probes, "o.yuv", plan));
                EXPECT_EQ(checkNameFits(plan, probes[0]).kind,
                          agrees ? FailureKind::none : FailureKind::inputNamedOtherwise)
                    << c.name << " with --pixel-format=" << format;
            }
        }
    }
}

// Without an option, a name that names a format of the depth and chroma
// that the first name states gives it, so that the order of the inputs does
// not decide whether they join.
TEST(JoinPlan, TakesTheFormatFromANameThatNamesItBeforeOneThatStatesDepthAndChroma) {
    // The name that spells p010 gives the format whether it comes first or second. A 10-bit name
    // that comes first must then also fit p010le, so both orders join.
    for (bool stated : {true, false}) {
        InputProbe depth = rawProbe("a_416x240_10bit.yuv"), named = rawProbe("b_416x240_p010.yuv");
        std::vector<InputProbe> probes =
            stated ? inputs({&depth, &named}) : inputs({&named, &depth});
        JoinPlan plan;
        ASSERT_FALSE(planJoin(request(), probes, "o.yuv", plan));
        EXPECT_EQ(describeJoinFrames(plan), "416x240 p010le");
        EXPECT_EQ(sourceText(plan.formatSource), "name b_416x240_p010.yuv");
        EXPECT_FALSE(checkInputsFit(plan, probes));
    }
    // With nothing that names one of them, a name's depth and chroma make a
    // planar format, and a size alone that comes first gives yuv420p.
    InputProbe depth = rawProbe("a_416x240_10bit.yuv"), nv12 = rawProbe("b_416x240_nv12.yuv");
    JoinPlan plan;
    ASSERT_FALSE(planJoin(request(), inputs({&depth, &nv12}), "o.yuv", plan));
    EXPECT_EQ(describeJoinFrames(plan), "416x240 yuv420p10le");
    // A size-only name that comes first gives yuv420p, even with a later name that spells p010.
    InputProbe sized = rawProbe("a_416x240.yuv"), p010 = rawProbe("b_416x240_p010.yuv");
    ASSERT_FALSE(planJoin(request(), inputs({&sized, &p010}), "o.yuv", plan));
    EXPECT_EQ(describeJoinFrames(plan), "416x240 yuv420p");
}

} // namespace
