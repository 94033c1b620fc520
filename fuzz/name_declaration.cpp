// What a raw file's name declares of its frames. Only the tokens of the base
// name without its extension speak, in any case: a directory before it,
// another case, other separators between the tokens or another extension
// change nothing; whatever is declared is usable; a format only implied is
// the yuv420p of a declared size; and a name claims a format just when it
// declares one.
#include "name_declaration.h"
#include "fuzz_check.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cctype>
#include <string>

namespace {

std::string describe(const NameDeclaration &declared) {
    std::string text;
    if (declared.hasSize)
        text += std::to_string(declared.size.width) + "x" + std::to_string(declared.size.height);
    if (declared.hasPixelFormat)
        text += std::string(text.empty() ? "" : " ") + pixelFormatName(declared.pixelFormat);
    if (declared.hasRate)
        text += std::string(text.empty() ? "" : " ") + "F" + declared.rate.text();
    return text.empty() ? "nothing" : text;
}

bool sameDeclaration(const NameDeclaration &a, const NameDeclaration &b) {
    return a.hasSize == b.hasSize &&
           (!a.hasSize || (a.size.width == b.size.width && a.size.height == b.size.height)) &&
           a.hasPixelFormat == b.hasPixelFormat &&
           (!a.hasPixelFormat || a.pixelFormat == b.pixelFormat) &&
           a.formatClaim == b.formatClaim && a.hasRate == b.hasRate &&
           (!a.hasRate ||
            (a.rate.numerator == b.rate.numerator && a.rate.denominator == b.rate.denominator));
}

NameDeclaration declared(std::string_view path) {
    const ExactBytes bytes(path.data(), path.size());
    return declaredByName(bytes.view());
}

void checkUsable(const std::string &path, const NameDeclaration &declared) {
    if (declared.hasPixelFormat &&
        av_get_pix_fmt_name(static_cast<AVPixelFormat>(declared.pixelFormat)) == nullptr)
        failCheck("\"%s\" declares pixel format %d, which libavutil does not know", path.c_str(),
                  declared.pixelFormat);
    if (declared.hasSize && (declared.size.width <= 0 || declared.size.height <= 0))
        failCheck("\"%s\" declares the size %dx%d", path.c_str(), declared.size.width,
                  declared.size.height);
    if (declared.hasRate && (declared.rate.numerator <= 0 || declared.rate.denominator <= 0))
        failCheck("\"%s\" declares the rate %s", path.c_str(), declared.rate.text().c_str());
    if (declared.formatClaim == FormatClaim::sizeOnly &&
        (!declared.hasSize || declared.pixelFormat != defaultFrames().pixelFormat))
        failCheck("\"%s\" implies %s", path.c_str(), describe(declared).c_str());
    if (declared.hasPixelFormat != (declared.formatClaim != FormatClaim::none))
        failCheck("\"%s\" declares %s, claimed as %d", path.c_str(), describe(declared).c_str(),
                  static_cast<int>(declared.formatClaim));
}

std::string withCase(std::string path, int (*change)(int)) {
    for (char &c : path)
        c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return path;
}

int swapCase(int c) {
    return std::isupper(c) ? std::tolower(c) : std::toupper(c);
}

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A '.' between two digits is a decimal point (29.97fps), not a separator.
bool isDecimalPoint(const std::string &path, size_t at) {
    return path[at] == '.' && at > 0 && at + 1 < path.size() && isDigit(path[at - 1]) &&
           isDigit(path[at + 1]);
}

size_t baseNameStart(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Where the extension starts: the base name's last dot, unless it does not
// start the base name or what follows it is the rest of a decimal number
// (clip_416x240_59.94 has no extension); the name's end where there is none.
size_t extensionStart(const std::string &path) {
    const size_t base = baseNameStart(path);
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= base)
        return path.size();
    const bool digitsAfter =
        dot + 1 < path.size() && path.find_first_not_of("0123456789", dot + 1) == std::string::npos;
    return isDigit(path[dot - 1]) && digitsAfter ? path.size() : dot;
}

// The name with `extension` in place of its own. None where the base name is
// empty, since a dot there would start the base name.
bool withExtension(const std::string &path, const std::string &extension, std::string &renamed) {
    if (baseNameStart(path) == path.size())
        return false;
    renamed = path.substr(0, extensionStart(path)) + extension;
    return true;
}

// The name with every separator before its extension made `separator`:
// the tokens between them stay the same.
std::string withSeparators(const std::string &path, char separator) {
    std::string renamed = path;
    for (size_t i = baseNameStart(path); i < extensionStart(path); ++i) {
        if (std::string_view("_- ").find(path[i]) != std::string_view::npos ||
            (path[i] == '.' && !isDecimalPoint(path, i)))
            renamed[i] = separator;
    }
    return renamed;
}

void checkUnchanged(const std::string &path, const NameDeclaration &original,
                    const std::string &variant, const char *how) {
    const NameDeclaration again = declared(variant);
    if (!sameDeclaration(original, again))
        failCheck("\"%s\" declares %s, but %s, \"%s\", declares %s", path.c_str(),
                  describe(original).c_str(), how, variant.c_str(), describe(again).c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A name from the command line holds no NUL byte.
    const std::string path = std::string(reinterpret_cast<const char *>(data), size).c_str();
    const NameDeclaration original = declared(path);
    checkUsable(path, original);

    // Directories whose names would declare plenty, were they read.
    for (const char *directory : {"/", "dir/", "Clips_1280x720_60fps_nv12/", "a.b_10bit_444/"})
        checkUnchanged(path, original, directory + path, "in a directory");
    checkUnchanged(path, original, withCase(path, std::toupper), "in upper case");
    checkUnchanged(path, original, withCase(path, std::tolower), "in lower case");
    checkUnchanged(path, original, withCase(path, swapCase), "in swapped case");
    checkUnchanged(path, original, withSeparators(path, '_'), "with underscores between tokens");
    checkUnchanged(path, original, withSeparators(path, ' '), "with spaces between tokens");
    for (const char *extension : {".yuv", ".Y4M", ".nv12", ".1920x1080", ".", "._60fps_p010le"}) {
        std::string renamed;
        if (withExtension(path, extension, renamed))
            checkUnchanged(path, original, renamed, "with another extension");
    }
    return 0;
}
