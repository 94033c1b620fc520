#include "y4m_format.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <vector>

namespace {

// A colour tag, the pixel format it stands for (native byte order where the
// name has none), and the XYSCSS tag ffmpeg writes beside it.
struct ColourTag {
    std::string tag;
    std::string formatName;
    std::string subsampling;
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

const ColourTag *colourTagOf(int pixelFormat) {
    for (const ColourTag &known : colourTags()) {
        if (formatOf(known) == pixelFormat)
            return &known;
    }
    return nullptr;
}

// Decimal digits only, positive, and small enough for an int.
bool parsePositive(std::string_view digits, int64_t limit, int64_t &value) {
    if (digits.empty() || digits.size() > 10)
        return false;
    int64_t parsed = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        parsed = parsed * 10 + (c - '0');
    }
    if (parsed <= 0 || parsed > limit)
        return false;
    value = parsed;
    return true;
}

bool parseDimension(std::string_view digits, int &value) {
    int64_t parsed = 0;
    if (!parsePositive(digits, INT32_MAX, parsed))
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// F gives NUMERATOR:DENOMINATOR; a rate that cannot be read counts as
// unknown, which ffmpeg takes to be 25:1.
FrameRate parseRateTag(std::string_view value) {
    size_t colon = value.find(':');
    int64_t numerator = 0;
    int64_t denominator = 0;
    if (colon == std::string_view::npos ||
        !parsePositive(value.substr(0, colon), INT32_MAX, numerator) ||
        !parsePositive(value.substr(colon + 1), INT32_MAX, denominator))
        return FrameRate{};
    return FrameRate{numerator, denominator};
}

bool applyTag(std::string_view tag, Y4mHeader &header) {
    std::string_view value = tag.substr(1);
    switch (tag[0]) {
    case 'W':
        return parseDimension(value, header.size.width);
    case 'H':
        return parseDimension(value, header.size.height);
    case 'C':
        header.pixelFormat = formatOfColourTag(value);
        return header.pixelFormat != AV_PIX_FMT_NONE;
    case 'I':
        if (value.size() != 1 || std::string_view("?ptb").find(value[0]) == std::string_view::npos)
            return false;
        header.interlacing = value[0];
        return true;
    case 'F':
        header.rate = parseRateTag(value);
        return true;
    default:
        return true;
    }
}

} // namespace

bool parseY4mHeader(std::string_view line, Y4mHeader &header) {
    if (line.substr(0, y4mMagic.size()) != y4mMagic || line.size() > y4mLineLimit ||
        line.back() != '\n')
        return false;
    Y4mHeader parsed;
    parsed.line = std::string(line);
    parsed.pixelFormat = av_get_pix_fmt("yuv420p");
    std::string_view tags = line.substr(y4mMagic.size(), line.size() - y4mMagic.size() - 1);
    while (!tags.empty()) {
        size_t space = tags.find(' ');
        std::string_view tag = tags.substr(0, space);
        if (!tag.empty() && !applyTag(tag, parsed))
            return false;
        tags = space == std::string_view::npos ? std::string_view() : tags.substr(space + 1);
    }
    FrameDescription frames;
    if (parsed.size.width <= 0 || parsed.size.height <= 0 ||
        describeFrames(parsed.size, parsed.pixelFormat, frames) != DescriptionResult::described)
        return false;
    header = std::move(parsed);
    return true;
}

std::string withoutLengthTag(std::string_view line) {
    if (line.find(" XLENGTH=") == std::string_view::npos)
        return std::string(line);
    std::string_view tags = line.substr(0, line.size() - 1);
    std::string kept;
    while (true) {
        size_t space = tags.find(' ');
        std::string_view tag = tags.substr(0, space);
        if (tag.substr(0, 8) != "XLENGTH=")
            kept.append(kept.empty() ? "" : " ").append(tag);
        if (space == std::string_view::npos)
            break;
        tags = tags.substr(space + 1);
    }
    return kept + "\n";
}

bool canWriteY4m(int pixelFormat) {
    return colourTagOf(pixelFormat) != nullptr;
}

std::string y4mHeaderFor(const FrameDescription &frames, const FrameRate &rate) {
    const ColourTag *colour = colourTagOf(frames.pixelFormat);
    std::string line = std::string(y4mMagic) + "W" + std::to_string(frames.width) + " H" +
                       std::to_string(frames.height) + " F" + rate.text() + " Ip A0:0";
    if (colour != nullptr) {
        line += " C" + colour->tag;
        if (!colour->subsampling.empty())
            line += " XYSCSS=" + colour->subsampling;
    }
    return line + "\n";
}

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
    if (bytes[word.size()] != ' ')
        return corrupt;
    size_t lineFeed = bytes.find('\n', word.size());
    if (lineFeed != std::string_view::npos)
        return lineFeed < y4mLineLimit ? FrameLineScan{FrameLineScan::complete, lineFeed + 1}
                                       : corrupt;
    return bytes.size() < y4mLineLimit ? more : corrupt;
}
