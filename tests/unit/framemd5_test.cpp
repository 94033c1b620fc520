// The framemd5 text: ffmpeg's header and frame lines, the aspect a y4m
// header gives, and the formats ffmpeg hashes as they are stored.
#include "framemd5.h"
#include "md5_lanes.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>
#include <vector>

namespace {

// The time base is the rate turned over and reduced: 60000/2002 reduces to 30000/1001, giving
// "1001/30000". The aspect passes through as given, and frameBytes does not appear in the header.
TEST(Framemd5, HeaderSaysTheStreamAsFfmpegDoes) {
    ChecksumStream stream;
    stream.width = 1920;
    stream.height = 1080;
    stream.rate = FrameRate{60000, 2002}; // 30000/1001 not in lowest terms
    stream.aspect = "16/11";
    stream.frameBytes = 3110400;
    EXPECT_EQ(framemd5Header(stream), "#format: frame checksums\n"
                                      "#version: 2\n"
                                      "#hash: MD5\n"
                                      "#tb 0: 1001/30000\n"
                                      "#media_type 0: video\n"
                                      "#codec_id 0: rawvideo\n"
                                      "#dimensions 0: 1920x1080\n"
                                      "#sar 0: 16/11\n"
                                      "#stream#, dts,        pts, duration,     size, hash\n");
}

// The expected digests are the well-known MD5 of the empty string and of "abc". The line holds
// stream 0, dts and pts both equal to the frame index, duration 1, the size and the digest in hex.
TEST(Framemd5, LineHasTheIndexSizeAndDigest) {
    const std::string empty = "";
    const FrameDigest digest = md5Of(reinterpret_cast<const unsigned char *>(empty.data()), 0);
    EXPECT_EQ(framemd5Line(0, 3110400, digest),
              "0,          0,          0,        1,  3110400, d41d8cd98f00b204e9800998ecf8427e\n");
    const std::string abc = "abc";
    // An index of 11 digits is written whole, not cut to the padded width, so the line simply
    // grows longer.
    EXPECT_EQ(framemd5Line(12345678901, 38016,
                           md5Of(reinterpret_cast<const unsigned char *>(abc.data()), 3)),
              "0, 12345678901, 12345678901,        1,    38016, "
              "900150983cd24fb0d6963f7d28e17f72\n");
}

// The A tag gives n/d. A missing tag, a zero denominator, no colon, letters, a number too large or
// empty input all give "0/1". The tag is read only as a space-separated field starting with A, so
// XA=1 is skipped, and the CR before the newline is not taken into the value.
TEST(Framemd5, AspectComesFromTheATag) {
    const std::pair<const char *, const char *> cases[] = {
        {"YUV4MPEG2 W64 H48 F25:1 Ip A16:11 C420jpeg\n", "16/11"},
        {"YUV4MPEG2 W64 H48 A1:1\n", "1/1"},
        {"YUV4MPEG2 W64 H48 A0:0 C420jpeg\n", "0/1"},
        {"YUV4MPEG2 W64 H48 C420jpeg\n", "0/1"},
        {"YUV4MPEG2 W64 H48 A16:0\n", "0/1"},
        {"YUV4MPEG2 W64 H48 A16\n", "0/1"},
        {"YUV4MPEG2 W64 H48 Ax:y\n", "0/1"},
        {"YUV4MPEG2 W64 H48 A99999999999:1\n", "0/1"},
        {"YUV4MPEG2 W64 H48 XA=1 A4:3\r\n", "4/3"},
        {"", "0/1"},
    };
    for (const auto &[line, aspect] : cases)
        EXPECT_EQ(aspectOfY4mHeader(line), aspect) << line;
}

// Palette (PAL8) and bit-packed (MONOBLACK, RGB4) formats, as well as NONE, report false. The
// byte-per-sample planar and packed formats report true.
TEST(Framemd5, PaletteAndBitPackedFormatsAreNotHashedAsStored) {
    EXPECT_TRUE(hashedAsStored(AV_PIX_FMT_YUV420P));
    EXPECT_TRUE(hashedAsStored(AV_PIX_FMT_NV12));
    EXPECT_TRUE(hashedAsStored(AV_PIX_FMT_RGB24));
    EXPECT_FALSE(hashedAsStored(AV_PIX_FMT_PAL8));
    EXPECT_FALSE(hashedAsStored(AV_PIX_FMT_MONOBLACK));
    EXPECT_FALSE(hashedAsStored(AV_PIX_FMT_RGB4));
    EXPECT_FALSE(hashedAsStored(AV_PIX_FMT_NONE));
}

} // namespace

namespace {

// Every length around the block and padding edges, in every number of
// lanes used: each lane's digest is the MD5 of its own bytes, whatever the
// others hold.
TEST(Md5Lanes, EachLaneIsItsBuffersMd5) {
    // Lengths sit around MD5's 64-byte block and its 56-byte padding edge. At 55 bytes the padding
    // and length still fit in one block, while at 56 they need a second one; 119 and 120 repeat
    // this in the second block, and 63, 64, 65, 127 and 128 straddle block ends.
    const size_t lengths[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 1000, 38016};
    for (size_t length : lengths) {
        for (size_t count = 1; count <= md5Lanes; ++count) {
            std::vector<std::vector<unsigned char>> buffers(count);
            const unsigned char *starts[md5Lanes];
            for (size_t lane = 0; lane < count; ++lane) {
                // One byte past length is filled with a value that differs per lane, so a lane
                // that read beyond length would no longer match md5Of over length bytes.
                buffers[lane].resize(length + 1);
                for (size_t i = 0; i < buffers[lane].size(); ++i)
                    buffers[lane][i] = static_cast<unsigned char>(i * 31 + lane * 7 + length);
                starts[lane] = buffers[lane].data();
            }
            FrameDigest digests[md5Lanes];
            // Hashes count buffers of equal length together. Each result is checked against md5Of
            // on that buffer alone.
            md5InLanes(starts, count, length, digests);
            for (size_t lane = 0; lane < count; ++lane)
                EXPECT_EQ(digests[lane], md5Of(starts[lane], length))
                    << length << " bytes, lane " << lane << " of " << count;
        }
    }
}

} // namespace
