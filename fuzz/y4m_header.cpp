// The y4m header line: a header that is accepted keeps its meaning when it
// is written back without its XLENGTH tag, as a join's output header is
// made, and when ffmpeg's header for the same frames is written instead.
#include "fuzz_check.h"
#include "y4m_format.h"

#include <string>

namespace {

std::string describe(const Y4mHeader &header) {
    return framesText(header.size, header.pixelFormat) + " F" + header.rate.text() + " I" +
           header.interlacing;
}

bool sameFrames(const Y4mHeader &a, const Y4mHeader &b) {
    return a.size.width == b.size.width && a.size.height == b.size.height &&
           a.pixelFormat == b.pixelFormat && a.rate.numerator == b.rate.numerator &&
           a.rate.denominator == b.rate.denominator;
}

// What writing a header back makes of its line: the line as it stands,
// unless it holds an XLENGTH tag or a CR; then its tags (split at spaces and
// CRs, empty ones dropped) less every XLENGTH= tag, after the magic with
// single spaces and a bare line feed.
std::string dropLengthTags(std::string_view line) {
    if (line.find(" XLENGTH=") == std::string_view::npos &&
        line.find('\r') == std::string_view::npos)
        return std::string(line);
    const std::string_view magic = "YUV4MPEG2 ";
    std::string kept(magic.substr(0, magic.size() - 1));
    std::string tag;
    auto keep = [&kept, &tag] {
        if (!tag.empty() && tag.rfind("XLENGTH=", 0) != 0)
            kept += " " + tag;
        tag.clear();
    };
    for (char c : line.substr(magic.size(), line.size() - magic.size() - 1)) {
        if (c == ' ' || c == '\r')
            keep();
        else
            tag += c;
    }
    keep();
    return kept + "\n";
}

// Reads a line that was written from an accepted header, which must be
// accepted too.
Y4mHeader reread(const std::string &line, const char *how) {
    const ExactBytes bytes(line.data(), line.size());
    Y4mHeader header;
    if (!parseY4mHeader(bytes.view(), header))
        failCheck("the header %s, \"%s\", is refused", how, line.c_str());
    return header;
}

void checkWrittenBack(const Y4mHeader &header) {
    const std::string written = withoutLengthTag(header.line);
    const std::string expected = dropLengthTags(header.line);
    if (written != expected)
        failCheck("\"%s\" less XLENGTH is \"%s\", not \"%s\"", header.line.c_str(), written.c_str(),
                  expected.c_str());
    const Y4mHeader again = reread(written, "less XLENGTH");
    if (!sameFrames(header, again) || header.interlacing != again.interlacing)
        failCheck("\"%s\" reads as %s, but less XLENGTH as %s", header.line.c_str(),
                  describe(header).c_str(), describe(again).c_str());
}

void checkWrittenAfresh(const Y4mHeader &header) {
    FrameDescription frames;
    if (describeFrames(header.size, header.pixelFormat, frames) != DescriptionResult::described)
        failCheck("\"%s\" is accepted but makes no frame", header.line.c_str());
    if (!canWriteY4m(header.pixelFormat))
        failCheck("\"%s\" is accepted but its format cannot be written", header.line.c_str());
    const Y4mHeader again = reread(y4mHeaderFor(frames, header.rate), "written for its frames");
    if (!sameFrames(header, again) || again.interlacing != 'p')
        failCheck("\"%s\" reads as %s, but its header written afresh as %s", header.line.c_str(),
                  describe(header).c_str(), describe(again).c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const ExactBytes bytes(data, size);
    Y4mHeader header;
    if (!parseY4mHeader(bytes.view(), header))
        return 0;
    if (header.line != bytes.view())
        failCheck("the header keeps \"%s\", not the line it was given", header.line.c_str());
    checkWrittenBack(header);
    checkWrittenAfresh(header);
    return 0;
}
