// What a dry run prints, from plans and inputs described in memory.
#include "dry_run.h"

#include "failure.h"
#include "framemd5.h"
#include "join.h"
#include "join_request.h"
#include "options.h"
#include "probe_fixtures.h"

#include <gtest/gtest.h>
#include <linux/magic.h>

namespace {

// A 4:2:0 frame is its luma plane plus two quarter-size chroma planes, or 1.5 bytes a pixel:
// 416*240*1.5 = 149760 and 176*144*1.5 = 38016, the figures the expected lines print.
const off_t wvgaFrame = 416 * 240 * 3 / 2;
const off_t qcifFrame = 176 * 144 * 3 / 2;

// One dry run: the options, the probes of its inputs in order, the output name given to planJoin,
// and the whole text expected.
struct DryRunCase {
    const char *title;
    std::vector<std::string> options; // as given before the output name
    std::vector<InputProbe> probes;
    const char *output;
    std::string text;
};

// The request a run makes of these options, read as the run reads them.
JoinRequest requestOf(const std::vector<std::string> &options) {
    // Every parse sees "out.yuv" as its output name, whatever a case's output is. The case's own
    // name reaches only planJoin.
    std::vector<std::string> args = {"framesplice"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("out.yuv");
    // argv points into the strings held by args, so args must outlive the parse.
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    // A request that fails to read fails the test, but it is still returned, so the case goes on
    // and shows what follows.
    const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    JoinRequest request;
    const Failure failed = readRequest(line, request);
    EXPECT_FALSE(failed) << reportOf(failed).text;
    return request;
}

// The vector is filled by moving each probe in turn, through a fold over the comma operator,
// rather than from a brace list, whose elements can only be copied out.
template <typename... Probes> std::vector<InputProbe> inputs(Probes... probes) {
    std::vector<InputProbe> made;
    (made.push_back(std::move(probes)), ...);
    return made;
}

TEST(DryRun, ShowsThePlanInputByInput) {
    const std::string intro = "YUV4MPEG2 W416 H240 F30:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";
    // The frames taken are counted per range. In the first case, 40 + 20 (frames 5 to 24) + 12 =
    // 72. In the stepped case, 0-19/4 takes 0,4,8,12,16 (5), 1-/3 of 10 takes 1,4,7 (3), 0-5/8 of
    // 3 takes only 0 (1), 0-9/1 takes 10 and 2-/5 of 13 takes 2,7,12 (3), which makes 22. A step
    // of 1 is printed without "/1". A pipe first leaves the frame count, and the output's format,
    // unknown.
    DryRunCase cases[] = {
        // The 60 fps file is re-timed to 30 by the option.
        {"named raw files and a y4m file",
         {"--frame-rate=30"},
         inputs(rawProbe("RaceHorses_416x240_30.yuv", 40 * wvgaFrame),
                rawProbe("BQSquare_416x240_60.yuv:5-", 25 * wvgaFrame + 50000),
                y4mProbe("intro.y4m", intro, 12)),
         "joined.y4m",
         "Output \"joined.y4m\": y4m, 416x240 yuv420p F30:1 Ip, 149760 bytes a frame\n"
         "Size from the header of \"intro.y4m\", pixel format from the header of \"intro.y4m\", "
         "frame rate from --frame-rate\n"
         "Input \"RaceHorses_416x240_30.yuv\": raw, 40 whole frames, takes 0-39\n"
         "Input \"BQSquare_416x240_60.yuv:5-\": raw, 25 whole frames and 50000 bytes more, "
         "takes 5-24\n"
         "Input \"intro.y4m\": y4m, 12 whole frames, takes 0-11\n"
         "Would write 72 frames.\n"},
        {"options, ranges, leftovers and an empty input",
         {"--size=176x144", "--pixel-format=yuv420p"},
         inputs(rawProbe("a.yuv:3", 4 * qcifFrame), rawProbe("b.yuv:1-2", 3 * qcifFrame + 7),
                rawProbe("empty.yuv", 0), rawProbe("short.yuv", qcifFrame - 1)),
         "out.yuv",
         "Output \"out.yuv\": raw, 176x144 yuv420p, 38016 bytes a frame\n"
         "Size from --size, pixel format from --pixel-format\n"
         "Input \"a.yuv:3\": raw, 4 whole frames, takes 3-3\n"
         "Input \"b.yuv:1-2\": raw, 3 whole frames and 7 bytes more, takes 1-2\n"
         "Input \"empty.yuv\": raw, 0 whole frames, takes none\n"
         "Input \"short.yuv\": raw, 0 whole frames and 38015 bytes more, takes none\n"
         "Would write 3 frames.\n"},
        // Each says its first and last frame taken, and its step.
        {"ranges with a step",
         {"--size=176x144"},
         inputs(rawProbe("a.yuv:0-19/4", 20 * qcifFrame),
                rawProbe("b.yuv:1-/3", 10 * qcifFrame + 5), rawProbe("c.yuv:0-5/8", 3 * qcifFrame),
                rawProbe("a.yuv:0-9/1", 20 * qcifFrame),
                y4mProbe("d.y4m:2-/5", "YUV4MPEG2 W176 H144\n", 13)),
         "out.yuv",
         "Output \"out.yuv\": raw, 176x144 yuv420p, 38016 bytes a frame\n"
         "Size from --size, pixel format from the header of \"d.y4m:2-/5\"\n"
         "Input \"a.yuv:0-19/4\": raw, 20 whole frames, takes 0-16/4\n"
         "Input \"b.yuv:1-/3\": raw, 10 whole frames and 5 bytes more, takes 1-7/3\n"
         "Input \"c.yuv:0-5/8\": raw, 3 whole frames, takes 0-0/8\n"
         "Input \"a.yuv:0-9/1\": raw, 20 whole frames, takes 0-9\n"
         "Input \"d.y4m:2-/5\": y4m, 13 whole frames, takes 2-12/5\n"
         "Would write 22 frames.\n"},
        {"a name and the default",
         {"--size=176x144"},
         inputs(rawProbe("plain.yuv", 0), rawProbe("clip_50fps.yuv", 2 * qcifFrame)),
         "out.y4m",
         "Output \"out.y4m\": y4m, 176x144 yuv420p F50:1 Ip, 38016 bytes a frame\n"
         "Size from --size, pixel format from the default, frame rate from the name of "
         "\"clip_50fps.yuv\"\n"
         "Input \"plain.yuv\": raw, 0 whole frames, takes none\n"
         "Input \"clip_50fps.yuv\": raw, 2 whole frames, takes 0-1\n"
         "Would write 2 frames.\n"},
        {"a y4m file cut short, and a pipe",
         {},
         inputs(y4mProbe("a.y4m", "YUV4MPEG2 W176 H144\n", 3, 1000),
                probeOfKind("live.yuv", InputKind::notReadYet)),
         "out.yuv",
         "Output \"out.yuv\": raw, 176x144 yuv420p, 38016 bytes a frame\n"
         "Size from the header of \"a.y4m\", pixel format from the header of \"a.y4m\"\n"
         "Input \"a.y4m\": y4m, 3 whole frames and 1000 bytes more, takes 0-2\n"
         "Input \"live.yuv\": a pipe, read when joined\n"
         "Would write 3 frames, and what the pipes hold.\n"},
        {"a stream first",
         {},
         inputs(probeOfKind("live.y4m", InputKind::notReadYet), rawProbe("clip.yuv:0-99", 12345),
                y4mProbe("b.y4m", "YUV4MPEG2 W16 H16\n", 2)),
         "out.yuv",
         "Output \"out.yuv\": raw, frames not known until \"live.y4m\" is read\n"
         "Input \"live.y4m\": a pipe, read when joined\n"
         "Input \"clip.yuv:0-99\": raw, 12345 bytes\n"
         "Input \"b.y4m\": y4m, 2 whole frames, takes 0-1\n"
         "Would write frames not known until \"live.y4m\" is read.\n"},
    };
    // For each case the plan is made, no input may be refused, and only then is the full text
    // compared. An ASSERT ends the test at the first case whose planning fails.
    for (DryRunCase &c : cases) {
        JoinPlan plan;
        Failure failed = planJoin(requestOf(c.options), c.probes, c.output, plan);
        ASSERT_FALSE(failed) << c.title << ": " << reportOf(failed).text;
        ASSERT_FALSE(checkInputsFit(plan, c.probes)) << c.title;
        EXPECT_EQ(dryRunText(plan, c.probes), c.text) << c.title;
    }
}

// A y4m file whose records stop at something that is not a record after
// `records` of them.
InputProbe corruptY4m(const std::string &text, int64_t records) {
    // The look is copied out, marked corrupt and put back through setY4m, rather than changed
    // where probe.y4m points.
    InputProbe probe = y4mProbe(text, "YUV4MPEG2 W16 H16\n", records);
    Y4mLook look = *probe.y4m;
    look.corrupt = true;
    probe.setY4m(look);
    return probe;
}

TEST(DryRun, RefusesWhatTheRunWouldBeforeTheOutputIsTouched) {
    // Each case pairs inputs with the refusal expected, "" meaning none. A pipe not read yet is
    // never refused here. A corrupt y4m file is refused only when the last frame its range asks
    // for reaches the record where its records stop. With 3 records, 0-1 ends at 1 and passes,
    // while 0-3 and the open 1- reach 3 and are refused.
    const std::pair<std::vector<InputProbe>, const char *> cases[] = {
        {inputs(rawProbe("a.yuv", 5), probeOfKind("p", InputKind::notReadYet)), ""},
        {inputs(rawProbe("a.yuv", 5), probeOfKind("nope.yuv", InputKind::absent)),
         "Input file \"nope.yuv\" not found, aborting\n"},
        {inputs(probeOfKind("mem", InputKind::unreadable)),
         "Input file \"mem\" cannot be read, aborting\n"},
        {inputs(corruptY4m("c.y4m", 0)),
         "Input file \"c.y4m\" is not a y4m file that can be read, aborting\n"},
        // The range ends before the corruption: the run never reads it.
        {inputs(corruptY4m("c.y4m:0-1", 3)), ""},
        {inputs(corruptY4m("c.y4m:0-3", 3)),
         "Input file \"c.y4m:0-3\" is not a y4m file that can be read, aborting\n"},
        {inputs(corruptY4m("c.y4m:1-", 3)),
         "Input file \"c.y4m:1-\" is not a y4m file that can be read, aborting\n"},
        // With a step, the last frame asked for: 2 of 0-3/2, 4 of 0-4/2.
        {inputs(corruptY4m("c.y4m:0-3/2", 3)), ""},
        {inputs(corruptY4m("c.y4m:0-4/2", 3)),
         "Input file \"c.y4m:0-4/2\" is not a y4m file that can be read, aborting\n"},
    };
    for (const auto &[probes, text] : cases) {
        JoinPlan plan;
        // With --size every raw input has a frame size, so planning succeeds for all cases and the
        // refusals come from checkInputsFit alone.
        ASSERT_FALSE(planJoin(requestOf({"--size=16x16"}), probes, "out.yuv", plan));
        EXPECT_EQ(reportOf(checkInputsFit(plan, probes)).text, text);
    }
}

// A free room of -1 stands for room not known, as the cases below print it.
OutputSite siteOf(OutputWay way, int64_t freeBytes = -1, uint32_t fileSystem = EXT4_SUPER_MAGIC) {
    OutputSite site;
    site.way = way;
    site.freeBytes = freeBytes;
    site.fileSystem = fileSystem;
    return site;
}

// st_blocks counts 512-byte units, so 16384 bytes held is 32 blocks. The line printed does not
// show them.
OutputSite withLinks(OutputSite site, nlink_t links, int64_t heldBytes) {
    site.exists = true;
    site.file.st_nlink = links;
    site.file.st_blocks = static_cast<blkcnt_t>(heldBytes / 512);
    return site;
}

// Marks the site as having tried a new file beside the output, with the naming method that trial
// found and the attribute it could not keep, if any.
OutputSite withTrial(OutputSite site, NamingMethod naming, std::string attributeNotKept = "") {
    site.trial.tried = true;
    site.trial.naming = naming;
    site.trial.attributeNotKept = std::move(attributeNotKept);
    return site;
}

// Sets the target the output name leads to, which the line shows in brackets after the name.
OutputSite throughSymlink(OutputSite site, const std::string &target) {
    site.symlinkTarget = target;
    return site;
}

// 3 qcif frames: 114048 bytes.
TEST(DryRun, SaysHowTheOutputFileIsWrittenAndTheRoomThere) {
    // The header of a y4m output. Its size counts in the bytes to write, together with a six-byte
    // "FRAME\n" line before each 38016-byte frame.
    const std::string qcifY4m = "YUV4MPEG2 W176 H144 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";
    // The free room is never weighed against the bytes to write here. 114048 bytes with 1000 free
    // still gives a line and no refusal, and free room equal to the need is printed as it is.
    const struct {
        OutputSite site;
        std::vector<InputProbe> probes;
        const char *output;
        std::string line;
    } cases[] = {
        {siteOf(OutputWay::replace, 1000000), inputs(rawProbe("a.yuv", 3 * qcifFrame)), "out.yuv",
         "Output file \"out.yuv\": exists, replaced once the join is complete; 114048 bytes to "
         "write, 1000000 bytes free\n"},
        {siteOf(OutputWay::create, 114048), inputs(rawProbe("a.yuv", 3 * qcifFrame)), "out.yuv",
         "Output file \"out.yuv\": new, put in place when the join ends; 114048 bytes to write, "
         "114048 bytes free\n"},
        // Where statvfs fails or says nothing of the room (some FUSE file
        // systems), the join goes on.
        {siteOf(OutputWay::create, -1), inputs(rawProbe("a.yuv", 3 * qcifFrame)), "out.yuv",
         "Output file \"out.yuv\": new, put in place when the join ends; 114048 bytes to write, "
         "free room not known\n"},
        // Blocks shared with the inputs may take no room at all.
        {siteOf(OutputWay::replace, 1000, XFS_SUPER_MAGIC),
         inputs(rawProbe("a.yuv", 3 * qcifFrame)), "out.yuv",
         "Output file \"out.yuv\": exists, replaced once the join is complete; 114048 bytes to "
         "write, 1000 bytes free\n"},
        // Cut in place, its blocks are room for the join.
        {withLinks(siteOf(OutputWay::hardLinks, 100000), 2, 16384),
         inputs(rawProbe("a.yuv", 3 * qcifFrame)), "out.yuv",
         "Output file \"out.yuv\": has 2 hard links, cut and written in place; 114048 bytes to "
         "write, 100000 bytes free\n"},
        // What a new file beside the output showed the file system can do.
        {withTrial(siteOf(OutputWay::attributesNotKept, 1000000), NamingMethod::link, "group"),
         inputs(rawProbe("a.yuv", 3 * qcifFrame)), "out.yuv",
         "Output file \"out.yuv\": its group cannot be given to a new file here, cut and written "
         "in place; 114048 bytes to write, 1000000 bytes free\n"},
        {withTrial(siteOf(OutputWay::create, 1000000), NamingMethod::renameIfFree),
         inputs(rawProbe("a.yuv", 3 * qcifFrame)), "out.yuv",
         "Output file \"out.yuv\": new, put in place when the join ends if the name is still "
         "free; 114048 bytes to write, 1000000 bytes free\n"},
        {throughSymlink(siteOf(OutputWay::replace, 1000000), "sub/out.yuv"),
         inputs(rawProbe("a.yuv", 3 * qcifFrame)), "link.yuv",
         "Output file \"link.yuv\" (a symlink to \"sub/out.yuv\"): exists, replaced once the "
         "join is complete; 114048 bytes to write, 1000000 bytes free\n"},
        {siteOf(OutputWay::standardOutput), inputs(rawProbe("a.yuv", 3 * qcifFrame)), "-",
         "Output file \"-\": standard output, written where it stands; 114048 bytes to write\n"},
        {siteOf(OutputWay::device, 0), inputs(rawProbe("a.yuv", 3 * qcifFrame)), "/dev/null",
         "Output file \"/dev/null\": a device, written in place; 114048 bytes to write\n"},
        {siteOf(OutputWay::create, 1000000),
         inputs(rawProbe("a.yuv", 3 * qcifFrame + 5), probeOfKind("p", InputKind::notReadYet)),
         "out.yuv",
         "Output file \"out.yuv\": new, put in place when the join ends; 114048 bytes to write "
         "and what the pipes hold, 1000000 bytes free\n"},
        // The header, then a FRAME line before every frame.
        {siteOf(OutputWay::create, 1000000), inputs(y4mProbe("a.y4m", qcifY4m, 3)), "out.y4m",
         "Output file \"out.y4m\": new, put in place when the join ends; " +
             std::to_string(qcifY4m.size() + 3 * (6 + qcifFrame)) +
             " bytes to write, 1000000 bytes free\n"},
        {siteOf(OutputWay::create, 1000000),
         inputs(probeOfKind("live.y4m", InputKind::notReadYet), rawProbe("a.yuv", 3 * qcifFrame)),
         "out.yuv",
         "Output file \"out.yuv\": new, put in place when the join ends; the bytes to write are "
         "not known until \"live.y4m\" is read\n"},
    };
    // Each line comes from outputFileLine alone, with the case's site, planned under
    // --size=176x144.
    for (const auto &c : cases) {
        JoinPlan plan;
        ASSERT_FALSE(planJoin(requestOf({"--size=176x144"}), c.probes, c.output, plan));
        EXPECT_EQ(outputFileLine(plan, c.probes, c.site), c.line);
    }
    // Under the output's line.
    JoinPlan plan;
    const std::vector<InputProbe> probes = inputs(rawProbe("a.yuv", 3 * qcifFrame));
    ASSERT_FALSE(planJoin(requestOf({"--size=176x144"}), probes, "-", plan));
    const OutputSite site = siteOf(OutputWay::standardOutput);
    // Given a site, dryRunText puts the output file's line second, between the output's line and
    // the line that starts "Size".
    const std::string text = dryRunText(plan, probes, {}, &site);
    // The slice starts after the first newline and runs up to "Size", so it holds the second line
    // and nothing more.
    EXPECT_EQ(text.substr(text.find('\n') + 1, text.find("Size") - text.find('\n') - 1),
              "Output file \"-\": standard output, written where it stands; 114048 bytes to "
              "write\n");
}

// The checksum file's bytes are those the join writes: its header, then a
// line a frame, two bytes longer once its index (in both its dts and pts)
// outgrows ten places, as it does when a y4m stream of 9999999998 frames
// is continued.
TEST(DryRun, CountsTheChecksumFileToTheByte) {
    // The header carries the aspect A128:117, which the checksum header must show as its sar line.
    const std::string header = "YUV4MPEG2 W176 H144 F25:1 Ip A128:117 C420jpeg XYSCSS=420JPEG\n";
    const std::vector<InputProbe> probes = inputs(y4mProbe("a.y4m", header, 4));
    OutputSite site = siteOf(OutputWay::create, 1000000);
    site.target = OutputTarget::nothing;
    // Two rounds are run. -1 is a fresh join. 9999999998 continues a stream that already holds
    // that many records, so the indices run from 9999999998 to 10000000001. The last two have
    // eleven digits, so their lines are the longer ones.
    for (const int64_t before : {int64_t{-1}, int64_t{9999999998}}) {
        SCOPED_TRACE(before);
        JoinPlan plan;
        ASSERT_FALSE(planJoin(requestOf({}), probes, "out.y4m", plan));
        // A continued plan counts the records before it, keeps the header it continues and writes
        // no new output header.
        if (before >= 0) {
            plan.recordsBefore = before;
            plan.continuedHeader = header;
            plan.outputHeader.clear();
        }
        // The expected file is built from the same framemd5 functions. The digest's value does not
        // matter, since only the size of the list is compared.
        std::string list = framemd5Header(checksumStreamOf(plan, true));
        for (int64_t index = std::max<int64_t>(before, 0); index < std::max<int64_t>(before, 0) + 4;
             ++index)
            list += framemd5Line(index, qcifFrame, FrameDigest{});
        // This proves that the header being counted is the one that carries the sar line.
        EXPECT_NE(list.find("#sar 0: 128/117\n"), std::string::npos);
        // The count in the line must equal the bytes of the list built above, for both a fresh
        // join and a continued one.
        EXPECT_EQ(checksumFileLine("sums.md5", site, plan, probes, ""),
                  "Checksum file \"sums.md5\": framemd5 of the output's frames, written beside it "
                  "and put in place when the join ends; " +
                      std::to_string(list.size()) + " bytes to write, 1000000 bytes free\n");
    }
}

} // namespace
