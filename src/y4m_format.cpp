#include "y4m_format.h"

#include "decimal_number.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <vector>

namespace {

// A colour tag, the pixel format it stands for (native byte order where the
// name has none), the XYSCSS tag ffmpeg writes beside it, and whether ffmpeg
// adds XCOLORRANGE=FULL, as it does for the full-range (yuvj) formats.
struct ColourTag {
    std::string tag;
    std::string formatName;
    std::string subsampling;
    bool fullRange = false;
};

std::vector<ColourTag> makeColourTags() {
    std::vector<ColourTag> tags = {
        {"420jpeg", "yuv420p", "420JPEG"}, {"411", "yuv411p", "411"},
        {"422", "yuv422p", "422"},         {"444", "yuv444p", "444"},
        {"444alpha", "yuva444p", "444"},   {"mono", "gray", ""},
    };
    for (const char *depth : {"9", "10", "12", "16"})
        tags.push_back({std::string("mono") + depth, std::string("gray") + depth, ""});
    for (const char *chroma : {"420", "422", "444"}) {
        for (const char *depth : {"9", "10", "12", "14", "16"}) {
            tags.push_back({std::string(chroma) + "p" + depth,
                            std::string("yuv") + chroma + "p" + depth,
                            std::string(chroma) + "P" + depth});
        }
    }
    // Written only: the tags of their limited-range twins, which reading a
    // tag finds first.
    tags.push_back({"420jpeg", "yuvj420p", "420JPEG", true});
    tags.push_back({"422", "yuvj422p", "422", true});
    tags.push_back({"444", "yuvj444p", "444", true});
    return tags;
}

const std::vector<ColourTag> &colourTags() {
    static const std::vector<ColourTag> tags = makeColourTags();
    return tags;
}

int formatOf(const ColourTag &tag) {
    return av_get_pix_fmt(tag.formatName.c_str());
}

// The chroma siting variants of 4:2:0 hold the same bytes.
int formatOfColourTag(std::string_view tag) {
    if (tag == "420mpeg2" || tag == "420paldv" || tag == "420")
        tag = "420jpeg";
    for (const ColourTag &known : colourTags()) {
        if (known.tag == tag)
            return formatOf(known);
    }
    return AV_PIX_FMT_NONE;
}

// XYSCSS values are the ones ffmpeg writes beside its colour tags, and
// the 4:2:0 siting variants. ffmpeg's reader matches them by their start
// and lacks 422P10, which it so reads as 8-bit 422: a whole value is
// matched here, 422P10 included, since its frames are of 10 bits.
int formatOfSubsampling(std::string_view value) {
    if (value == "420MPEG2" || value == "420PALDV")
        value = "420JPEG";
    for (const ColourTag &known : colourTags()) {
        if (!known.subsampling.empty() && known.subsampling == value)
            return formatOf(known);
    }
    return AV_PIX_FMT_NONE;
}

const ColourTag *colourTagOf(int pixelFormat) {
    for (const ColourTag &known : colourTags()) {
        if (formatOf(known) == pixelFormat)
            return &known;
    }
    return nullptr;
}

// Decimal digits only, positive, and small enough for an int.
bool parsePositive(std::string_view digits, int64_t limit, int64_t &value) {
    uint64_t parsed = 0;
    if (digits.size() > 10 ||
        readDecimal(digits, static_cast<uint64_t>(limit), parsed) != DecimalRead::number ||
        parsed == 0)
        return false;
    value = static_cast<int64_t>(parsed);
    return true;
}

bool parseDimension(std::string_view digits, int &value) {
    int64_t parsed = 0;
    if (!parsePositive(digits, INT32_MAX, parsed))
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// F gives NUMERATOR:DENOMINATOR; false for a rate that cannot be read,
// which ffmpeg takes to be 25:1.
bool parseRateTag(std::string_view value, FrameRate &rate) {
    size_t colon = value.find(':');
    int64_t numerator = 0;
    int64_t denominator = 0;
    if (colon == std::string_view::npos ||
        !parsePositive(value.substr(0, colon), INT32_MAX, numerator) ||
        !parsePositive(value.substr(colon + 1), INT32_MAX, denominator))
        return false;
    rate = FrameRate{numerator, denominator};
    return true;
}

// A header as its tags are read: the format XYSCSS gives counts only where
// no C tag gives one, wherever the two stand in the line.
struct HeaderReading {
    Y4mHeader header;
    bool hasColourTag = false;
    int subsamplingFormat = AV_PIX_FMT_NONE;
};

void applyExtensionTag(std::string_view tag, HeaderReading &reading) {
    const std::string_view subsampling = "XYSCSS=";
    const std::string_view colourRange = "XCOLORRANGE=";
    if (tag.substr(0, subsampling.size()) == subsampling)
        reading.subsamplingFormat = formatOfSubsampling(tag.substr(subsampling.size()));
    else if (tag.substr(0, colourRange.size()) == colourRange)
        reading.header.fullRange = tag.substr(colourRange.size()) == "FULL";
}

bool applyTag(std::string_view tag, HeaderReading &reading) {
    Y4mHeader &header = reading.header;
    std::string_view value = tag.substr(1);
    switch (tag[0]) {
    case 'W':
        return parseDimension(value, header.size.width);
    case 'H':
        return parseDimension(value, header.size.height);
    case 'C':
        reading.hasColourTag = true;
        header.pixelFormat = formatOfColourTag(value);
        return header.pixelFormat != AV_PIX_FMT_NONE;
    case 'I':
        if (value.size() != 1 || std::string_view("?ptb").find(value[0]) == std::string_view::npos)
            return false;
        header.interlacing = value[0];
        return true;
    case 'F':
        header.rateKnown = parseRateTag(value, header.rate);
        if (!header.rateKnown)
            header.rate = FrameRate{};
        return true;
    case 'X':
        applyExtensionTag(tag, reading);
        return true;
    default:
        return true;
    }
}

// The tags after the magic, up to the line feed. Spaces and carriage
// returns are the white space between them.
std::vector<std::string_view> headerTags(std::string_view line) {
    std::string_view rest = line.substr(y4mMagic.size());
    if (!rest.empty() && rest.back() == '\n')
        rest.remove_suffix(1);
    std::vector<std::string_view> tags;
    while (!rest.empty()) {
        const size_t end = rest.find_first_of(" \r");
        if (end != 0)
            tags.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return tags;
}

bool isLengthTag(std::string_view tag) {
    return tag.substr(0, 8) == "XLENGTH=";
}

// The tags as a header line: single spaces between them, a bare line feed.
std::string headerLine(const std::vector<std::string_view> &tags) {
    std::string line(y4mMagic.substr(0, y4mMagic.size() - 1));
    for (std::string_view tag : tags)
        line.append(" ").append(tag);
    return line + "\n";
}

} // namespace

bool parseY4mHeader(std::string_view line, Y4mHeader &header) {
    if (line.substr(0, y4mMagic.size()) != y4mMagic || line.size() > y4mLineLimit ||
        line.back() != '\n')
        return false;
    HeaderReading reading;
    reading.header.line = std::string(line);
    reading.header.pixelFormat = av_get_pix_fmt("yuv420p");
    for (std::string_view tag : headerTags(line)) {
        if (!applyTag(tag, reading))
            return false;
    }
    Y4mHeader &parsed = reading.header;
    if (!reading.hasColourTag && reading.subsamplingFormat != AV_PIX_FMT_NONE)
        parsed.pixelFormat = reading.subsamplingFormat;
    FrameDescription frames;
    if (parsed.size.width <= 0 || parsed.size.height <= 0 ||
        describeFrames(parsed.size, parsed.pixelFormat, frames) != DescriptionResult::described)
        return false;
    header = std::move(parsed);
    return true;
}

// A line without XLENGTH and carriage return is kept as it is; one with
// either is made again from its tags.
std::string withoutLengthTag(std::string_view line) {
    if (line.find(" XLENGTH=") == std::string_view::npos &&
        line.find('\r') == std::string_view::npos)
        return std::string(line);
    std::vector<std::string_view> kept;
    for (std::string_view tag : headerTags(line)) {
        if (!isLengthTag(tag))
            kept.push_back(tag);
    }
    return headerLine(kept);
}

std::string y4mOutputHeader(const Y4mHeader &input, const FrameRate &rate) {
    if (input.rateKnown && input.rate.sameRateAs(rate))
        return withoutLengthTag(input.line);
    const std::string rateTag = "F" + rate.text();
    std::vector<std::string_view> kept;
    bool rateKept = false;
    for (std::string_view tag : headerTags(input.line)) {
        if (isLengthTag(tag) || (tag[0] == 'F' && rateKept))
            continue;
        rateKept = rateKept || tag[0] == 'F';
        kept.push_back(tag[0] == 'F' ? std::string_view(rateTag) : tag);
    }
    if (!rateKept) {
        auto height = std::find_if(kept.begin(), kept.end(),
                                   [](std::string_view tag) { return tag[0] == 'H'; });
        kept.insert(height == kept.end() ? height : height + 1, rateTag);
    }
    return headerLine(kept);
}

bool canWriteY4m(int pixelFormat) {
    return colourTagOf(pixelFormat) != nullptr;
}

Y4mFrames y4mFramesOf(int pixelFormat) {
    const ColourTag *colour = colourTagOf(pixelFormat);
    if (colour == nullptr || !colour->fullRange)
        return {pixelFormat, false};
    return {formatOfColourTag(colour->tag), true};
}

std::string y4mHeaderFor(const FrameDescription &frames, const FrameRate &rate) {
    const ColourTag *colour = colourTagOf(frames.pixelFormat);
    std::string line = std::string(y4mMagic) + "W" + std::to_string(frames.width) + " H" +
                       std::to_string(frames.height) + " F" + rate.text() + " Ip A0:0";
    if (colour != nullptr) {
        line += " C" + colour->tag;
        if (!colour->subsampling.empty())
            line += " XYSCSS=" + colour->subsampling;
        if (colour->fullRange)
            line += " XCOLORRANGE=FULL";
    }
    return line + "\n";
}

// After FRAME: a line feed, or parameters after a space or a carriage
// return (which ffmpeg, reading up to the line feed, takes as a FRAME
// line too) up to the line feed.
FrameLineScan scanFrameLine(std::string_view bytes, bool atEnd) {
    const std::string_view word = "FRAME";
    const FrameLineScan more{atEnd ? FrameLineScan::cutShort : FrameLineScan::needMore};
    const FrameLineScan corrupt{FrameLineScan::corrupt};
    if (bytes.size() <= word.size())
        return word.substr(0, bytes.size()) == bytes ? more : corrupt;
    if (bytes.substr(0, word.size()) != word)
        return corrupt;
    if (bytes[word.size()] == '\n')
        return {FrameLineScan::complete, word.size() + 1};
    if (bytes[word.size()] != ' ' && bytes[word.size()] != '\r')
        return corrupt;
    size_t lineFeed = bytes.find('\n', word.size());
    if (lineFeed != std::string_view::npos)
        return lineFeed < y4mLineLimit ? FrameLineScan{FrameLineScan::complete, lineFeed + 1}
                                       : corrupt;
    return bytes.size() < y4mLineLimit ? more : corrupt;
}
