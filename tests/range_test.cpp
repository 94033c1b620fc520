// Frame ranges given with the input names: cut, reordered, repeated, and
// refused when they ask for frames an input lacks.
#include "clips.h"
#include "file_join_case.h"
#include "tool_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Raw inputs carry no header, so every case that reads a .yuv input passes this size; cases whose
// first input is y4m leave it out.
const std::string qcif = "--size=176x144";
// Ten whole frames and part of an eleventh.
const std::string a = clipBytes(1, 10, 500, qcifFrameSize);
// Six records of clip 2, frames 0 to 5, so a range starting at 6 asks for a frame b lacks.
const std::string b = qcifHeader + y4mRecords(2, 0, 6);
// Clip 3 records under a different frame header line; Y4mRangeToY4m expects them back under the
// plain header that y4mRecords gives b.
const std::string p = qcifHeader + y4mRecords(3, 0, 6, qcifFrameSize, "FRAME Ip X=1\n");
// Cases that expect this string as the output contents after a failed run also give it after the
// output name.
const std::string oldOutput = "an output from before";

// Frames `first` to `last` of clip `clip`, raw.
std::string framesOf(int clip, int first, int last) {
    // Both ends are inclusive, so framesOf(1, 3, 3) is one frame; a first past last gives an empty
    // string.
    std::string bytes;
    for (int i = first; i <= last; ++i)
        bytes += stampedFrame(clip, i, qcifFrameSize);
    return bytes;
}

// The fixture adds nothing; each case is run whole by expectJoin.
class RangeJoinTest : public testing::TestWithParam<FileJoinCase> {};

// All checks of printed text, exit status and output contents happen in expectJoin, for the case
// given by GetParam.
TEST_P(RangeJoinTest, PrintsExitsAndWritesAsExpected) {
    expectJoin(GetParam());
}

// Worked counts against a's frames 0 to 9: "6-" takes 6 to 9, four frames; "5-7", "0-1", "5-7"
// take 3+2+3=8; "1-" then "0-2" take 9+3=12, with one "frame 10" line as the count passes 10 in
// the second range. "8-12" fails naming frame 10, the first frame a lacks. "b.y4m:6-" fails at
// frame 6, since b ends at 5. An empty range exits 1, while the other failures exit 2. "a.yuv:-3"
// does not parse as a range and is taken as a file name. "a.yuv:1" comes before the missing file,
// yet out.yuv is still expected absent.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeJoinTest,
    testing::Values(FileJoinCase{"OneFrame",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:3"},
                                 doneText(1),
                                 0,
                                 framesOf(1, 3, 3),
                                 "out.yuv"},
                    FileJoinCase{"FirstToLast",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:2-5"},
                                 doneText(4),
                                 0,
                                 framesOf(1, 2, 5),
                                 "out.yuv"},
                    FileJoinCase{"FirstToTheLastWholeFrame",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:6-"},
                                 doneText(4),
                                 0,
                                 framesOf(1, 6, 9),
                                 "out.yuv"},
                    FileJoinCase{"EndingOnTheLastWholeFrameBeforeAPartialOne",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:8-9"},
                                 doneText(2),
                                 0,
                                 framesOf(1, 8, 9),
                                 "out.yuv"},
                    FileJoinCase{"ReorderedAndRepeated",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:5-7", "a.yuv:0-1", "a.yuv:5-7"},
                                 doneText(8),
                                 0,
                                 framesOf(1, 5, 7) + framesOf(1, 0, 1) + framesOf(1, 5, 7),
                                 "out.yuv"},
                    FileJoinCase{"ProgressCountsFramesWritten",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:1-", "a.yuv:0-2"},
                                 "frame 10    \r" + doneText(12),
                                 0,
                                 framesOf(1, 1, 9) + framesOf(1, 0, 2),
                                 "out.yuv"},
                    FileJoinCase{"NameWithAColonThatExistsIsTheWholeFile",
                                 {{"take:1-2.yuv", a}},
                                 {qcif, "out.yuv", "take:1-2.yuv", "take:1-2.yuv:4"},
                                 "frame 10    \rframe 10    \r" + doneText(11),
                                 0,
                                 framesOf(1, 0, 9) + framesOf(1, 4, 4),
                                 "out.yuv"},
                    FileJoinCase{"Y4mRangeToY4m",
                                 {{"b.y4m", b}, {"p.y4m", p}},
                                 {"out.y4m", "b.y4m:4-", "p.y4m:1-2", "b.y4m:0"},
                                 doneText(5),
                                 0,
                                 qcifHeader + y4mRecords(2, 4, 2) + y4mRecords(3, 1, 2) +
                                     y4mRecords(2, 0, 1)},
                    FileJoinCase{"Y4mRangeToRaw",
                                 {{"b.y4m", b}, {"p.y4m", p}},
                                 {"out.yuv", "p.y4m:3-4", "b.y4m:2"},
                                 doneText(3),
                                 0,
                                 framesOf(3, 3, 4) + framesOf(2, 2, 2),
                                 "out.yuv"},
                    FileJoinCase{"RawRangeToY4m",
                                 {{"a.yuv", a}},
                                 {qcif, "out.y4m", "a.yuv:7-8"},
                                 doneText(2),
                                 0,
                                 qcifHeader + y4mRecords(1, 7, 2)},
                    FileJoinCase{"EndsBeforeItsLastFrameWithTheOutputAsItWas",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:0-1", "a.yuv:8-12"},
                                 "Input file \"a.yuv:8-12\" ends before frame 10, aborting\n",
                                 2,
                                 oldOutput,
                                 "out.yuv",
                                 oldOutput},
                    FileJoinCase{"StartsPastTheEnd",
                                 {{"b.y4m", b}},
                                 {"out.y4m", "b.y4m:6-"},
                                 "Input file \"b.y4m:6-\" ends before frame 6, aborting\n",
                                 2,
                                 "<missing>"},
                    FileJoinCase{"EmptyRange",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:5-3"},
                                 "Frame range \"a.yuv:5-3\" is empty\n",
                                 1,
                                 "<missing>",
                                 "out.yuv"},
                    FileJoinCase{"NotARangeIsNotFound",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:-3"},
                                 "Input file \"a.yuv:-3\" not found, aborting\n",
                                 2,
                                 "kept",
                                 "out.yuv",
                                 "kept"},
                    FileJoinCase{"RangeOfAMissingFileIsNotFound",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:1", "missing.yuv:1-2"},
                                 "Input file \"missing.yuv:1-2\" not found, aborting\n",
                                 2,
                                 "<missing>",
                                 "out.yuv"},
                    FileJoinCase{"OutputAsInputThroughARange",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv", "out.yuv:0-5"},
                                 "Input file \"out.yuv:0-5\" not found, aborting\n",
                                 2,
                                 oldOutput,
                                 "out.yuv",
                                 oldOutput,
                                 "\"out.yuv:0-5\": it is the output\n"}),
    FileJoinCaseName());

// 16x16 yuv420p10le frames whose words fit in 10 bits, but for frame
// `bad` (-1 for none), whose stamped bytes make words past it.
const size_t frame16x16 = 2 * yuv420pFrameSize(16, 16);
// bad is a frame index; replacing frame bad's bytes puts that frame at bad * frame16x16, and
// frames counts whole frames.
std::string tenBitFramesWithBad(int bad, int frames = 3) {
    // Every frame starts valid, so tenBitFramesWithBad(-1, 1) is one good frame.
    std::string bytes = clipBytesInTenBits(4, frames, 0, frame16x16);
    if (bad >= 0)
        bytes.replace(bad * frame16x16, frame16x16, stampedFrame(4, bad, frame16x16));
    // For bad = 0 and three frames, frames 1 and 2 stay valid, which ARangePastABadFrameJoins
    // expects to join as two frames.
    return bytes;
}
// Raw ten-bit inputs need this with --size=16x16; the full range case takes both from its y4m
// header instead.
const std::string tenBit = "--pixel-format=yuv420p10le";

// The samples looked at are those of the first frame the join takes.
INSTANTIATE_TEST_SUITE_P(
    Samples, RangeJoinTest,
    testing::Values(
        FileJoinCase{"ARangePastABadFrameJoins",
                     {{"f0bad.yuv", tenBitFramesWithBad(0)}},
                     {"--size=16x16", tenBit, "out.yuv", "f0bad.yuv:1-"},
                     doneText(2),
                     0,
                     tenBitFramesWithBad(0).substr(frame16x16),
                     "out.yuv"},
        FileJoinCase{"ABadFirstFrameIsRefused",
                     {{"f0bad.yuv", tenBitFramesWithBad(0)}},
                     {"--size=16x16", tenBit, "out.yuv", "f0bad.yuv"},
                     "Input file \"f0bad.yuv\" holds samples too large for 16x16 yuv420p10le "
                     "frames, aborting\n",
                     2,
                     "<missing>",
                     "out.yuv"},
        FileJoinCase{"ABadFrameARangeStartsAtIsRefused",
                     {{"f1bad.yuv", tenBitFramesWithBad(1)}},
                     {"--size=16x16", tenBit, "out.yuv", "f1bad.yuv:0", "f1bad.yuv:1-2"},
                     "Input file \"f1bad.yuv:1-2\" holds samples too large for 16x16 "
                     "yuv420p10le frames, aborting\n",
                     2,
                     "<missing>",
                     "out.yuv"},
        // Frames in full range, from a y4m header, are named so.
        FileJoinCase{"ABadFrameOfAFullRangeJoinIsRefused",
                     {{"a.y4m", "YUV4MPEG2 W16 H16 F25:1 Ip C420p10 XCOLORRANGE=FULL\n" +
                                    y4mRecords(4, 0, 1, frame16x16)},
                      {"f0bad.yuv", tenBitFramesWithBad(0)}},
                     {"out.yuv", "a.y4m", "f0bad.yuv"},
                     "Input file \"f0bad.yuv\" holds samples too large for 16x16 yuv420p10le "
                     "full range frames, aborting\n",
                     2,
                     "<missing>",
                     "out.yuv"},
        // The join takes nothing of a file shorter than a frame.
        FileJoinCase{"AFileShorterThanAFrameIsNotLookedAt",
                     {{"short.yuv", stampedFrame(4, 0, frame16x16).substr(0, 700)},
                      {"good.yuv", tenBitFramesWithBad(-1, 1)}},
                     {"--size=16x16", tenBit, "out.yuv", "good.yuv", "short.yuv"},
                     doneText(1),
                     0,
                     tenBitFramesWithBad(-1, 1),
                     "out.yuv"}),
    FileJoinCaseName());

// A FIFO cannot be measured before the join: it ends the run when the join
// gets there, and the output keeps its whole frames.
TEST(RangeStreams, FifoThatEndsBeforeItsRange) {
    // Every path below is made in this directory, and the tool is started with it.
    TempDir dir;
    writeFile(dir.path("a.yuv"), a);
    // mode 0600 lets only the owner read and write the FIFO.
    ASSERT_EQ(mkfifo(dir.path("live.yuv").c_str(), 0600), 0);
    // The tool is started without waiting, since it must open live.yuv for reading before the open
    // below can finish.
    RunningTool tool = startTool({qcif, "out.yuv", "a.yuv:0", "live.yuv:1-5"}, {dir.root});
    // A write-only open of a FIFO blocks until a reader opens it, so this returns only once the
    // tool reaches live.yuv.
    int fifo = open(dir.path("live.yuv").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    // Three whole frames of clip 2 and 100 bytes more, so the range 1-5 finds frames 1 and 2 and
    // then runs out.
    ASSERT_TRUE(writeAll(fifo, clipBytes(2, 3, 100, qcifFrameSize)));
    // Closing the only writer gives the tool end of file after the bytes above.
    close(fifo);
    // Waits for the tool to exit and collects its printed text and status.
    RunResult run = finishTool(tool);

    // Frame 3 is the first frame of 1 to 5 that the FIFO never held.
    EXPECT_EQ(run.out, banner + "Input file \"live.yuv:1-5\" ends before frame 3, aborting\n");
    EXPECT_EQ(run.status, 2);
    // firstDifference compares frame by frame and returns an empty string on a match: frame 0 of
    // a, then frames 1 and 2 of the FIFO, with the partial fourth frame dropped.
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), framesOf(1, 0, 0) + framesOf(2, 1, 2),
                              qcifFrameSize),
              "");
}

// ffmpeg's select filter takes the same frames.
TEST(RangePeer, EqualsFfmpegsSelect) {
    // The test needs ffmpeg both to make its input and to pick the reference frames.
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    // Twelve frames of a generated 320x240 pattern, raw yuv420p.
    ASSERT_EQ(runShell(dir.root, "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 "
                                 "-frames:v 12 -pix_fmt yuv420p -f rawvideo a.yuv"),
              0);
    // between(n,3,8) keeps frames 3 to 8 inclusive, six frames, matching the range 3-8;
    // passthrough keeps the frames as selected, with none repeated or dropped to fill a frame
    // rate.
    ASSERT_EQ(runShell(dir.root, "ffmpeg -v error -f rawvideo -video_size 320x240 -pixel_format "
                                 "yuv420p -i a.yuv -vf \"select='between(n,3,8)'\" -fps_mode "
                                 "passthrough -f rawvideo peer.yuv"),
              0);
    // The same frames in a y4m file, so the range also runs on an input whose size comes from its
    // header.
    ASSERT_EQ(runShell(dir.root, "ffmpeg -v error -f rawvideo -video_size 320x240 -pixel_format "
                                 "yuv420p -i a.yuv -f yuv4mpegpipe a.y4m"),
              0);

    RunResult raw = runTool({"--size=320x240", "out.yuv", "a.yuv:3-8"}, {dir.root});
    // No --size here: the y4m header gives the size.
    RunResult y4m = runTool({"out2.yuv", "a.y4m:3-8"}, {dir.root});

    // 3-8 counts six frames, as in the peer output.
    EXPECT_EQ(raw.out, banner + doneText(6));
    EXPECT_EQ(y4m.out, banner + doneText(6));
    const std::string peer = readFile(dir.path("peer.yuv"));
    // The peer must hold exactly six frames, so the per-frame compares below cover every selected
    // frame.
    ASSERT_EQ(peer.size(), 6 * yuv420pFrameSize(320, 240));
    // The chunk size peer.size() / 6 is one 320x240 frame.
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), peer, peer.size() / 6), "");
    // The y4m input, joined to a raw output, must give the same bytes as the raw input.
    EXPECT_EQ(firstDifference(readFile(dir.path("out2.yuv")), peer, peer.size() / 6), "");
}

} // namespace
