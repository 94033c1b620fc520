#include "name_declaration.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool isDigits(std::string_view text, size_t fewest, size_t most) {
    if (text.size() < fewest || text.size() > most)
        return false;
    for (char c : text) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

// A '.' with a digit on each side is the point of a decimal number.
bool isDecimalPoint(std::string_view text, size_t at) {
    return text[at] == '.' && at > 0 && at + 1 < text.size() && isDigit(text[at - 1]) &&
           isDigit(text[at + 1]);
}

// No directory, and no extension unless what looks like one is the end of
// a decimal number: clip_416x240_59.94 has none.
std::string_view baseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string_view::npos && dot > 0 &&
        !(isDigit(base[dot - 1]) && isDigits(base.substr(dot + 1), 1, base.size())))
        base = base.substr(0, dot);
    return base;
}

std::vector<std::string> baseNameTokens(std::string_view path) {
    const std::string_view base = baseName(path);
    std::vector<std::string> tokens(1);
    for (size_t i = 0; i < base.size(); ++i) {
        const char c = base[i];
        if (c == '_' || c == '-' || c == ' ' || (c == '.' && !isDecimalPoint(base, i))) {
            tokens.emplace_back();
            continue;
        }
        tokens.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return tokens;
}

// The leading digits of `text`, taken off it.
std::string_view takeDigits(std::string_view &text) {
    size_t count = 0;
    while (count < text.size() && isDigit(text[count]))
        ++count;
    const std::string_view digits = text.substr(0, count);
    text.remove_prefix(count);
    return digits;
}

// A side of WIDTHxHEIGHT: 2 to 5 digits, not zero.
bool readSide(std::string_view digits, int &side) {
    if (!isDigits(digits, 2, 5) || std::stoi(std::string(digits)) == 0)
        return false;
    side = std::stoi(std::string(digits));
    return true;
}

// What a size token says: the size, and what may follow it in the token.
struct SizeToken {
    FrameSize size;
    bool interlaced = false;
    bool hasRate = false;
    FrameRate rate;
};

// "p" or "i", then a rate when `rate` is set or required.
bool readScanAndRate(std::string_view text, bool rateRequired, SizeToken &sized) {
    if (text.empty() || (text[0] != 'p' && text[0] != 'i'))
        return false;
    sized.interlaced = text[0] == 'i';
    text.remove_prefix(1);
    if (text.empty())
        return !rateRequired;
    sized.hasRate = parseDecimalRate(text, sized.rate);
    return sized.hasRate;
}

// 1280x720, or 1280x720p60.
bool readWidthByHeight(std::string_view token, SizeToken &sized) {
    std::string_view rest = token;
    const std::string_view width = takeDigits(rest);
    if (rest.empty() || rest[0] != 'x')
        return false;
    rest.remove_prefix(1);
    const std::string_view height = takeDigits(rest);
    if (!readSide(width, sized.size.width) || !readSide(height, sized.size.height))
        return false;
    return rest.empty() || readScanAndRate(rest, true, sized);
}

// 720p, 1080i, 1080p50: the 16:9 picture of square pixels of that height.
// SD heights (480, 576) are left out: their pictures are of other widths.
bool readHeightAndScan(std::string_view token, SizeToken &sized) {
    std::string_view rest = token;
    const std::string_view digits = takeDigits(rest);
    for (int height : {360, 540, 720, 1080, 1440, 2160, 4320}) {
        if (digits == std::to_string(height)) {
            sized.size = {height * 16 / 9, height};
            return readScanAndRate(rest, false, sized);
        }
    }
    return false;
}

// ffmpeg's size names that sequences are named with; libavutil sizes them.
bool readSizeName(const std::string &token, SizeToken &sized) {
    for (const char *name :
         {"sqcif", "qcif", "cif", "4cif", "16cif", "hd720", "hd1080", "uhd2160", "uhd4320"}) {
        if (token == name)
            return parseFrameSize(name, sized.size) == DescriptionResult::described;
    }
    return false;
}

bool readSizeToken(const std::string &token, SizeToken &sized) {
    return readWidthByHeight(token, sized) || readHeightAndScan(token, sized) ||
           readSizeName(token, sized);
}

// A rate before `suffix` ("fps", "hz"), or bare when the suffix is empty.
bool readRateToken(std::string_view token, std::string_view suffix, FrameRate &rate) {
    if (token.size() <= suffix.size() || token.substr(token.size() - suffix.size()) != suffix)
        return false;
    return parseDecimalRate(token.substr(0, token.size() - suffix.size()), rate);
}

bool isChroma(const std::string &token) {
    return token == "420" || token == "422" || token == "444" || token == "400";
}

int bitDepthOf(const std::string &token) {
    for (int depth : {8, 10, 12, 16}) {
        if (token == std::to_string(depth) + "bit")
            return depth;
    }
    return 0;
}

// Planar formats from chroma and depth, in little-endian byte order, as
// test sequences are stored.
std::string planarFormatName(const std::string &chroma, int depth) {
    std::string suffix = depth > 8 ? std::to_string(depth) + "le" : "";
    if (chroma == "400")
        return "gray" + suffix;
    return "yuv" + chroma + "p" + suffix;
}

// Capture tools name their files by the format's FourCC, which ffmpeg
// does not take as a format name.
std::string formatNameOf(const std::string &token) {
    const std::pair<const char *, const char *> fourCCs[] = {
        {"i420", "yuv420p"}, {"iyuv", "yuv420p"}, {"yuy2", "yuyv422"},
        {"yuyv", "yuyv422"}, {"uyvy", "uyvy422"}, {"yvyu", "yvyu422"},
    };
    for (const auto &[fourCC, name] : fourCCs) {
        if (token == fourCC)
            return name;
    }
    return token;
}

bool readFormatToken(const std::string &token, int &pixelFormat) {
    return !token.empty() && parsePixelFormat(formatNameOf(token).c_str(), pixelFormat) ==
                                 DescriptionResult::described;
}

} // namespace

NameDeclaration declaredByName(std::string_view path) {
    NameDeclaration declared;
    std::string chroma;
    int depth = 0;
    bool afterSize = false;
    for (const std::string &token : baseNameTokens(path)) {
        const bool rightAfterSize = afterSize;
        afterSize = false;
        SizeToken sized;
        FrameRate rate;
        int pixelFormat = -1;
        if (readSizeToken(token, sized)) {
            if (!declared.hasSize) {
                declared.hasSize = true;
                declared.size = sized.size;
                afterSize = !sized.interlaced;
                if (!declared.hasRate && sized.hasRate && !sized.interlaced) {
                    declared.hasRate = true;
                    declared.rate = sized.rate;
                }
            }
        } else if (isChroma(token)) {
            chroma = token;
        } else if (bitDepthOf(token) > 0) {
            depth = bitDepthOf(token);
        } else if (!declared.hasRate &&
                   (readRateToken(token, "fps", rate) || readRateToken(token, "hz", rate) ||
                    (rightAfterSize && readRateToken(token, "", rate)))) {
            declared.hasRate = true;
            declared.rate = rate;
        } else if (!declared.hasPixelFormat && readFormatToken(token, pixelFormat)) {
            declared.hasPixelFormat = true;
            declared.pixelFormat = pixelFormat;
        }
    }
    if (!declared.hasPixelFormat && (depth > 0 || !chroma.empty())) {
        std::string name = planarFormatName(chroma.empty() ? "420" : chroma, depth);
        declared.hasPixelFormat =
            parsePixelFormat(name.c_str(), declared.pixelFormat) == DescriptionResult::described;
    }
    if (declared.hasSize && !declared.hasPixelFormat) {
        declared.hasPixelFormat = true;
        declared.pixelFormatImplied = true;
        declared.pixelFormat = defaultFrames().pixelFormat;
    }
    return declared;
}
