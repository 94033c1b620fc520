#include "name_declaration.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

std::vector<std::string> baseNameTokens(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string_view::npos && dot > 0)
        base = base.substr(0, dot);
    std::vector<std::string> tokens(1);
    for (char c : base) {
        if (c == '_' || c == '-' || c == '.' || c == ' ') {
            tokens.emplace_back();
            continue;
        }
        tokens.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return tokens;
}

bool isDigits(std::string_view text, size_t fewest, size_t most) {
    if (text.size() < fewest || text.size() > most)
        return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool parseSizeToken(const std::string &token, FrameSize &size) {
    size_t x = token.find('x');
    if (x == std::string::npos || !isDigits(token.substr(0, x), 2, 5) ||
        !isDigits(token.substr(x + 1), 2, 5))
        return false;
    size = {std::stoi(token.substr(0, x)), std::stoi(token.substr(x + 1))};
    return true;
}

// A whole number of frames a second, before `suffix` or bare.
bool parseRateToken(std::string_view token, std::string_view suffix, FrameRate &rate) {
    if (token.size() <= suffix.size() || token.substr(token.size() - suffix.size()) != suffix)
        return false;
    std::string_view digits = token.substr(0, token.size() - suffix.size());
    if (!isDigits(digits, 1, 6) || std::stoi(std::string(digits)) == 0)
        return false;
    rate = {std::stoi(std::string(digits)), 1};
    return true;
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

} // namespace

NameDeclaration declaredByName(std::string_view path) {
    NameDeclaration declared;
    std::string chroma;
    int depth = 0;
    bool afterSize = false;
    for (const std::string &token : baseNameTokens(path)) {
        const bool rightAfterSize = afterSize;
        afterSize = false;
        FrameSize size;
        FrameRate rate;
        int pixelFormat = -1;
        if (parseSizeToken(token, size)) {
            if (!declared.hasSize) {
                declared.hasSize = true;
                declared.size = size;
                afterSize = true;
            }
        } else if (isChroma(token)) {
            chroma = token;
        } else if (bitDepthOf(token) > 0) {
            depth = bitDepthOf(token);
        } else if (!declared.hasRate &&
                   (parseRateToken(token, "fps", rate) || parseRateToken(token, "hz", rate) ||
                    (rightAfterSize && parseRateToken(token, "", rate)))) {
            declared.hasRate = true;
            declared.rate = rate;
        } else if (!declared.hasPixelFormat && !token.empty() &&
                   parsePixelFormat(token.c_str(), pixelFormat) == DescriptionResult::described) {
            declared.hasPixelFormat = true;
            declared.pixelFormat = pixelFormat;
        }
    }
    if (!declared.hasPixelFormat && (depth > 0 || !chroma.empty())) {
        std::string name = planarFormatName(chroma.empty() ? "420" : chroma, depth);
        declared.hasPixelFormat =
            parsePixelFormat(name.c_str(), declared.pixelFormat) == DescriptionResult::described;
    }
    return declared;
}
