/*
 * Builds the text of a framemd5 file and reads the aspect ratio it needs from a y4m header. The
 * header writes the time base as the reduced rate turned over, then the size and aspect string.
 * Each frame's line then carries its index as dts and pts and its digest in hex. hashedAsStored
 * uses libavutil's pixel format flags to decide whether a frame's bytes can be hashed as they
 * stand.
 */
#include "framemd5.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cinttypes>
#include <cstdio>

std::string framemd5Header(const ChecksumStream &stream) {
    // A rate of 50/2 reduces to 25/1 and gives "#tb 0: 1/25".
    const FrameRate rate = stream.rate.reduced();
    return "#format: frame checksums\n"
           "#version: 2\n"
           "#hash: MD5\n"
           "#tb 0: " +
           std::to_string(rate.denominator) + "/" + std::to_string(rate.numerator) +
           "\n"
           "#media_type 0: video\n"
           "#codec_id 0: rawvideo\n"
           "#dimensions 0: " +
           std::to_string(stream.width) + "x" + std::to_string(stream.height) +
           "\n"
           "#sar 0: " +
           stream.aspect +
           "\n"
           "#stream#, dts,        pts, duration,     size, hash\n";
}

std::string framemd5Line(int64_t index, size_t frameBytes, const FrameDigest &digest) {
    char line[128];
    // The longest prefix, with three 20-digit numbers, stays under 80 bytes, so `length` is the
    // whole text written.
    int length = std::snprintf(line, sizeof line, "0, %10" PRId64 ", %10" PRId64 ", %8d, %8zu, ",
                               index, index, 1, frameBytes);
    std::string text(line, static_cast<size_t>(length));
    static const char hex[] = "0123456789abcdef";
    // Each byte becomes two lowercase digits, high half first: 0x3a gives "3a".
    for (unsigned char byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text + "\n";
}

namespace {

// The tag's value after "A" up to the next blank or line end.
std::string_view aspectTag(std::string_view line) {
    // Starting past 0 skips the line's first token; in "... W720 A10:11" the tag is "10:11".
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find_first_of(" \r\n", at);
        const std::string_view tag =
            line.substr(at, end == std::string_view::npos ? end : end - at);
        if (at > 0 && !tag.empty() && tag.front() == 'A')
            return tag.substr(1);
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return {};
}

bool readPositive(std::string_view text, int64_t &value) {
    // Ten digits cannot overflow int64; the range check then refuses "0" and anything above
    // INT32_MAX.
    if (text.empty() || text.size() > 10)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value > 0 && value <= INT32_MAX;
}

} // namespace

std::string aspectOfY4mHeader(std::string_view line) {
    const std::string_view tag = aspectTag(line);
    const size_t colon = tag.find(':');
    int64_t numerator = 0;
    int64_t denominator = 0;
    // "0:0", "16" with no colon, or "x:1" give "0/1"; "016:011" gives "16/11" without the leading
    // zeros.
    if (colon == std::string_view::npos || !readPositive(tag.substr(0, colon), numerator) ||
        !readPositive(tag.substr(colon + 1), denominator))
        return "0/1";
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

bool hashedAsStored(int pixelFormat) {
    const AVPixFmtDescriptor *descriptor =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    // An unknown format has no descriptor and counts as not hashed as stored.
    return descriptor != nullptr &&
           (descriptor->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)) == 0;
}
