#include "name_declaration.h"

#include "decimal_number.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

bool isAllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isDecimalDigit);
}

bool isLowerLetter(char c) {
    return c >= 'a' && c <= 'z';
}

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A '.' with a digit on each side is the point of a decimal number.
bool isDecimalPoint(std::string_view text, size_t at) {
    return text[at] == '.' && at > 0 && at + 1 < text.size() && isDecimalDigit(text[at - 1]) &&
           isDecimalDigit(text[at + 1]);
}

// No directory, and no extension unless what looks like one is the end of
// a decimal number: clip_416x240_59.94 has none.
std::string_view baseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string_view::npos && dot > 0 &&
        !(isDecimalDigit(base[dot - 1]) && isAllDigits(base.substr(dot + 1))))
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

// The number that 1 to 5 digits write, without a leading zero; -1 for any
// other text. No side, height or depth that names hold is longer.
int smallNumberOf(std::string_view digits) {
    uint64_t value = 0;
    if (digits.empty() || digits.size() > 5 || digits[0] == '0' ||
        readDecimal(digits, 99999, value) != DecimalRead::number)
        return -1;
    return static_cast<int>(value);
}

// 8, 10, 12 or 16 as a bit depth; 0 for any other text.
int depthOf(std::string_view digits) {
    const int number = smallNumberOf(digits);
    return number == 8 || number == 10 || number == 12 || number == 16 ? number : 0;
}

// 10-bit and 10 bits are one token, 10bit, as 10bit is.
std::vector<std::string> withDepthWordsJoined(const std::vector<std::string> &tokens) {
    std::vector<std::string> joined;
    for (const std::string &token : tokens) {
        if ((token == "bit" || token == "bits") && !joined.empty() && depthOf(joined.back()) > 0)
            joined.back() += token;
        else
            joined.push_back(token);
    }
    return joined;
}

// A side of WIDTHxHEIGHT: 2 to 5 digits, not zero.
bool readSide(std::string_view digits, int &side) {
    uint64_t value = 0;
    if (digits.size() < 2 || digits.size() > 5 ||
        readDecimal(digits, 99999, value) != DecimalRead::number || value == 0)
        return false;
    side = static_cast<int>(value);
    return true;
}

// A rate followed by `unit` ("fps", "hz", "p", or none).
bool readRateWithUnit(std::string_view token, std::string_view unit, FrameRate &rate) {
    return token.size() > unit.size() && endsWith(token, unit) &&
           parseRateInName(token.substr(0, token.size() - unit.size()), rate);
}

// What a size token says: the size, and what may follow it in the token.
struct SizeToken {
    FrameSize size;
    bool interlaced = false;
    bool hasRate = false;
    FrameRate rate;
    // WIDTHxHEIGHTp alone, which in the JVET names is followed by the rate
    // and then the depth.
    bool widthByHeightP = false;
};

// "p" or "i", then a rate or nothing.
bool readScanAndRate(std::string_view text, SizeToken &sized) {
    if (text.empty() || (text[0] != 'p' && text[0] != 'i'))
        return false;
    sized.interlaced = text[0] == 'i';
    text.remove_prefix(1);
    if (text.empty())
        return true;
    sized.hasRate = parseRateInName(text, sized.rate);
    return sized.hasRate;
}

// 1280x720, 1280x720p, 1280x720p60, 1080x1920@15.
bool readWidthByHeight(std::string_view token, SizeToken &sized) {
    std::string_view rest = token;
    const std::string_view width = takeDigits(rest);
    if (rest.empty() || rest[0] != 'x')
        return false;
    rest.remove_prefix(1);
    const std::string_view height = takeDigits(rest);
    if (!readSide(width, sized.size.width) || !readSide(height, sized.size.height))
        return false;
    if (rest.empty())
        return true;
    if (rest[0] == '@') {
        rest.remove_prefix(1);
        sized.hasRate = readRateWithUnit(rest, "", sized.rate) ||
                        readRateWithUnit(rest, "fps", sized.rate) ||
                        readRateWithUnit(rest, "hz", sized.rate);
        return sized.hasRate;
    }
    sized.widthByHeightP = rest == "p";
    return readScanAndRate(rest, sized);
}

// The 16:9 picture of square pixels of a height that HD and UHD video
// has. SD heights (480, 576) are left out: their pictures are of other
// widths.
bool readHeight(std::string_view digits, FrameSize &size) {
    const int number = smallNumberOf(digits);
    for (int height : {360, 540, 720, 1080, 1440, 2160, 4320}) {
        if (number == height) {
            size = {height * 16 / 9, height};
            return true;
        }
    }
    return false;
}

// 720p, 1080i, 1080p50.
bool readHeightAndScan(std::string_view token, SizeToken &sized) {
    std::string_view rest = token;
    return readHeight(takeDigits(rest), sized.size) && readScanAndRate(rest, sized);
}

// dark720p, niklas360p: a word that ends in a height and p.
bool readWordEndingInHeight(std::string_view token, SizeToken &sized) {
    std::string_view rest = token;
    while (!rest.empty() && isLowerLetter(rest[0]))
        rest.remove_prefix(1);
    if (rest.size() == token.size())
        return false;
    return readHeight(takeDigits(rest), sized.size) && rest == "p";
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
           readWordEndingInHeight(token, sized) || readSizeName(token, sized);
}

// 10b, 10bit or 10bits at the start of `text`, taken off it.
bool takeDepth(std::string_view &text, int &depth) {
    std::string_view rest = text;
    const int digitsDepth = depthOf(takeDigits(rest));
    if (digitsDepth == 0)
        return false;
    for (std::string_view unit : {"bits", "bit", "b"}) {
        if (startsWith(rest, unit)) {
            text = rest.substr(unit.size());
            depth = digitsDepth;
            return true;
        }
    }
    return false;
}

// 420, 422, 444 or 400 at the start of `text`, taken off it.
bool takeChroma(std::string_view &text, std::string &chroma) {
    for (const char *layout : {"420", "422", "444", "400"}) {
        if (startsWith(text, layout)) {
            text.remove_prefix(3);
            chroma = layout;
            return true;
        }
    }
    return false;
}

// 420, P420, mono, gray.
bool readChroma(std::string_view token, std::string &chroma) {
    if (token == "mono" || token == "gray") {
        chroma = "400";
        return true;
    }
    if (startsWith(token, "p"))
        token.remove_prefix(1);
    return takeChroma(token, chroma) && token.empty();
}

// 420p10, yuv444p12: a chroma and p10, p12 or p16 after it.
bool readChromaThenDepth(std::string_view token, std::string &chroma, int &depth) {
    if (startsWith(token, "yuv"))
        token.remove_prefix(3);
    if (!takeChroma(token, chroma) || chroma == "400" || !startsWith(token, "p"))
        return false;
    depth = depthOf(token.substr(1));
    return depth > 8;
}

// 10bit, 8b444, 10bit420: a depth, and a chroma after it or not.
bool readDepthThenChroma(std::string_view token, int &depth, std::string &chroma) {
    return takeDepth(token, depth) &&
           (token.empty() || (takeChroma(token, chroma) && token.empty()));
}

bool isHdrToken(const std::string &token) {
    return token == "hdr" || token == "hdr10" || token == "pq" || token == "hlg" ||
           token == "bt2100";
}

bool readFormatToken(const std::string &token, int &pixelFormat) {
    const char *fourCCFormat = formatNameOfFourCC(token);
    const std::string name = fourCCFormat != nullptr ? fourCCFormat : token;
    return !name.empty() &&
           parsePixelFormat(name.c_str(), pixelFormat) == DescriptionResult::described;
}

bool sameValue(const FrameSize &a, const FrameSize &b) {
    return a.width == b.width && a.height == b.height;
}
bool sameValue(const FrameRate &a, const FrameRate &b) {
    return a.sameRateAs(b);
}
bool sameValue(int a, int b) {
    return a == b;
}
bool sameValue(const std::string &a, const std::string &b) {
    return a == b;
}

// What the tokens say of one property: the first value, and whether
// another token said something else.
template <typename Value> struct Claim {
    bool given = false;
    bool contested = false;
    Value value{};

    void add(const Value &said) {
        if (!given)
            value = said;
        else if (!sameValue(value, said))
            contested = true;
        given = true;
    }
    bool known() const {
        return given && !contested;
    }
};

struct NameClaims {
    Claim<FrameSize> size;
    Claim<FrameRate> rate;
    Claim<int> depth;
    Claim<std::string> chroma;
    Claim<int> format;
    bool hdr = false;
};

// Where a token stands, for the tokens whose meaning depends on it.
enum class After { other, size, widthByHeightP, rateAfterWidthByHeightP };

After readSize(const SizeToken &sized, NameClaims &claims) {
    claims.size.add(sized.size);
    if (sized.interlaced)
        return After::other;
    if (sized.hasRate) {
        claims.rate.add(sized.rate);
        return After::other;
    }
    return sized.widthByHeightP ? After::widthByHeightP : After::size;
}

// What one token says, into `claims`; where the next token stands.
After readToken(const std::string &token, After after, NameClaims &claims) {
    SizeToken sized;
    if (readSizeToken(token, sized))
        return readSize(sized, claims);
    int depth = 0;
    std::string chroma;
    FrameRate rate;
    int pixelFormat = -1;
    if (after == After::rateAfterWidthByHeightP && depthOf(token) > 0) {
        claims.depth.add(depthOf(token));
    } else if (readChroma(token, chroma)) {
        claims.chroma.add(chroma);
    } else if (readDepthThenChroma(token, depth, chroma) ||
               readChromaThenDepth(token, chroma, depth)) {
        claims.depth.add(depth);
        if (!chroma.empty())
            claims.chroma.add(chroma);
    } else if (isHdrToken(token)) {
        claims.hdr = true;
    } else if (readRateWithUnit(token, "fps", rate) || readRateWithUnit(token, "hz", rate)) {
        claims.rate.add(rate);
    } else if (after != After::other && after != After::rateAfterWidthByHeightP &&
               (readRateWithUnit(token, "", rate) || readRateWithUnit(token, "p", rate))) {
        claims.rate.add(rate);
        return after == After::widthByHeightP ? After::rateAfterWidthByHeightP : After::other;
    } else if (readFormatToken(token, pixelFormat)) {
        claims.format.add(pixelFormat);
    }
    return After::other;
}

// Planar formats from chroma and depth, in little-endian byte order, as
// test sequences are stored.
std::string planarFormatName(const std::string &chroma, int depth) {
    const std::string suffix = depth > 8 ? std::to_string(depth) + "le" : "";
    if (chroma == "400")
        return "gray" + suffix;
    return "yuv" + chroma + "p" + suffix;
}

bool saysAnyFormat(const NameClaims &claims) {
    return claims.format.given || claims.depth.given || claims.chroma.given || claims.hdr;
}

// The format the tokens give, and how: a format name's, else that of depth
// and chroma. None where they give none, or where two of them disagree.
FormatClaim formatOfTokens(const NameClaims &claims, int &pixelFormat) {
    if (claims.format.given) {
        pixelFormat = claims.format.value;
        return claims.format.contested ? FormatClaim::none : FormatClaim::formatName;
    }
    if (!saysAnyFormat(claims) || claims.depth.contested || claims.chroma.contested)
        return FormatClaim::none;
    const int depth = claims.depth.given ? claims.depth.value : claims.hdr ? 10 : 8;
    const std::string name =
        planarFormatName(claims.chroma.given ? claims.chroma.value : "420", depth);
    return parsePixelFormat(name.c_str(), pixelFormat) == DescriptionResult::described
               ? FormatClaim::depthAndChroma
               : FormatClaim::none;
}

} // namespace

NameDeclaration declaredByName(std::string_view path) {
    NameClaims claims;
    After after = After::other;
    for (const std::string &token : withDepthWordsJoined(baseNameTokens(path)))
        after = readToken(token, after, claims);
    NameDeclaration declared;
    declared.hasSize = claims.size.known();
    if (declared.hasSize)
        declared.size = claims.size.value;
    declared.hasRate = claims.rate.known();
    if (declared.hasRate)
        declared.rate = claims.rate.value;
    int pixelFormat = -1;
    declared.formatClaim = formatOfTokens(claims, pixelFormat);
    if (declared.formatClaim != FormatClaim::none) {
        declared.hasPixelFormat = true;
        declared.pixelFormat = pixelFormat;
    } else if (declared.hasSize && !saysAnyFormat(claims)) {
        declared.hasPixelFormat = true;
        declared.pixelFormat = defaultFrames().pixelFormat;
        declared.formatClaim = FormatClaim::sizeOnly;
    }
    return declared;
}

const char *formatNameOfFourCC(std::string_view fourCC) {
    const std::pair<const char *, const char *> fourCCs[] = {
        {"i420", "yuv420p"}, {"iyuv", "yuv420p"}, {"i422", "yuv422p"},
        {"i444", "yuv444p"}, {"yuy2", "yuyv422"}, {"yuyv", "yuyv422"},
        {"uyvy", "uyvy422"}, {"yvyu", "yvyu422"}, {"y800", "gray"},
    };
    for (const auto &[code, name] : fourCCs) {
        if (fourCC.size() == 4 &&
            std::equal(fourCC.begin(), fourCC.end(), code, [](char given, char known) {
                return std::tolower(static_cast<unsigned char>(given)) == known;
            }))
            return name;
    }
    return nullptr;
}
