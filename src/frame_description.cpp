#include "frame_description.h"

#include "decimal_number.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
}

#include <algorithm>
#include <cctype>
#include <climits>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

// The library's own diagnostics would add lines to standard error; the
// caller reports every refusal itself.
void quietLibrary() {
    av_log_set_level(AV_LOG_QUIET);
}

// Far past any side of a picture or a rate, and far from overflowing when
// multiplied by ten.
constexpr uint64_t digitsLimit = 1'000'000'000'000'000'000;

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The shape of libavutil's size names: letters and digits starting with a
// letter (hd1080, cif), or digits and then letters only (4cif, 2k). No text
// of that shape is read by libavutil as two numbers, which is left to
// sizeFromDigits.
bool isSizeName(std::string_view text) {
    size_t digits = 0;
    while (digits < text.size() && isDecimalDigit(text[digits]))
        ++digits;
    if (digits == text.size())
        return false;
    const bool startsWithDigits = digits > 0;
    for (char c : text.substr(digits)) {
        if (!isLetter(c) && (startsWithDigits || !isDecimalDigit(c)))
            return false;
    }
    return true;
}

DescriptionResult sizeFromName(const char *name, FrameSize &size) {
    FrameSize named;
    if (av_parse_video_size(&named.width, &named.height, name) < 0)
        return DescriptionResult::badSize;
    size = named;
    return DescriptionResult::described;
}

// WIDTHxHEIGHT read whole; libavutil would cut a side of more than 32 bits
// down to what is left of it (4294967312 to 16).
DescriptionResult sizeFromDigits(std::string_view text, FrameSize &size) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos)
        return DescriptionResult::badSize;
    uint64_t width = 0;
    uint64_t height = 0;
    const DecimalRead widthRead = readDecimal(text.substr(0, x), INT_MAX, width);
    const DecimalRead heightRead = readDecimal(text.substr(x + 1), INT_MAX, height);
    if (widthRead == DecimalRead::notDigits || heightRead == DecimalRead::notDigits ||
        (widthRead == DecimalRead::number && width == 0) ||
        (heightRead == DecimalRead::number && height == 0))
        return DescriptionResult::badSize;
    if (widthRead == DecimalRead::tooLarge || heightRead == DecimalRead::tooLarge)
        return DescriptionResult::tooLarge;
    size = {static_cast<int>(width), static_cast<int>(height)};
    return DescriptionResult::described;
}

// NUMERATOR/DENOMINATOR in lowest terms, when both then fit in 32 bits.
bool fitRate(uint64_t numerator, uint64_t denominator, FrameRate &rate) {
    if (numerator == 0 || denominator == 0)
        return false;
    const uint64_t common = std::gcd(numerator, denominator);
    numerator /= common;
    denominator /= common;
    if (numerator > INT32_MAX || denominator > INT32_MAX)
        return false;
    rate = {static_cast<int64_t>(numerator), static_cast<int64_t>(denominator)};
    return true;
}

bool fractionRate(std::string_view numeratorText, std::string_view denominatorText,
                  FrameRate &rate) {
    uint64_t numerator = 0;
    uint64_t denominator = 0;
    return readDecimal(numeratorText, digitsLimit, numerator) == DecimalRead::number &&
           readDecimal(denominatorText, digitsLimit, denominator) == DecimalRead::number &&
           fitRate(numerator, denominator, rate);
}

// Lower-case letters and dashes, as libavutil's rate names are written
// (ntsc, pal, ntsc-film). libavutil evaluates any other text as an
// expression and approximates the result, which would not be exact.
bool isRateName(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

bool rateFromName(const char *name, FrameRate &rate) {
    AVRational named;
    if (av_parse_video_rate(&named, name) < 0 || named.num <= 0 || named.den <= 0)
        return false;
    rate = FrameRate{named.num, named.den}.reduced();
    return true;
}

// N * 1000/1001 rounded to `places` decimal places, times 10^places: by long
// division, since N * 1000 * 10^places would overflow for 18 places.
// Rounding is to the nearest; N * 1000/1001 never lies half way between two
// decimals, as 1001 is odd.
uint64_t ntscDecimal(uint64_t n, size_t places) {
    const uint64_t twice = 2 * 1001;
    uint64_t quotient = n * 2000 / twice;
    uint64_t remainder = n * 2000 % twice;
    for (size_t i = 0; i < places; ++i) {
        remainder *= 10;
        quotient = quotient * 10 + remainder / twice;
        remainder %= twice;
    }
    return quotient + (remainder >= 1001 ? 1 : 0);
}

// The N * 1000/1001 that `whole`.`fraction` shows, rounded to its digits
// (5.994 is 6000/1001, 23.98 is 24000/1001); false for a decimal with no
// fraction (25.000 is 25) or one no such N rounds to (12.5). N is the
// decimal times 1.001 rounded, so one of the three numbers from `whole`
// times 1.001 rounded down.
bool ntscRate(uint64_t whole, std::string_view fraction, uint64_t fractionDigits, FrameRate &rate) {
    if (fractionDigits == 0 || whole > INT32_MAX / 1000)
        return false;
    uint64_t shown = whole;
    for (size_t i = 0; i < fraction.size(); ++i)
        shown *= 10;
    shown += fractionDigits;
    for (uint64_t n = whole * 1001 / 1000; n <= whole * 1001 / 1000 + 2; ++n) {
        if (n > 0 && n * 1000 <= INT32_MAX && ntscDecimal(n, fraction.size()) == shown)
            return fitRate(n * 1000, 1001, rate);
    }
    return false;
}

// Luma and chroma, or gray, of plain samples: no flag but the byte order
// and the planes.
bool isLumaAndChroma(const AVPixFmtDescriptor &format) {
    const uint64_t plain = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PLANAR;
    return (format.flags & ~plain) == 0 && format.nb_components > 0;
}

} // namespace

const FrameDescription &defaultFrames() {
    static const FrameDescription frames = [] {
        FrameDescription made;
        (void)describeFrames({FRAMESPLICE_WIDTH, FRAMESPLICE_HEIGHT}, AV_PIX_FMT_YUV420P, made);
        return made;
    }();
    return frames;
}

FrameRate FrameRate::reduced() const {
    const int64_t common = std::gcd(numerator, denominator);
    if (common == 0)
        return *this;
    return {numerator / common, denominator / common};
}

std::string FrameDescription::text() const {
    return framesText({width, height}, pixelFormat);
}

std::string FrameSize::text() const {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string framesText(FrameSize size, int pixelFormat) {
    return size.text() + " " + pixelFormatName(pixelFormat);
}

std::string FrameRate::text() const {
    return std::to_string(numerator) + ":" + std::to_string(denominator);
}

DescriptionResult parseFrameSize(const char *text, FrameSize &size) {
    quietLibrary();
    FrameSize parsed;
    const DescriptionResult result =
        isSizeName(text) ? sizeFromName(text, parsed) : sizeFromDigits(text, parsed);
    if (result != DescriptionResult::described)
        return result;
    if (av_image_check_size(static_cast<unsigned>(parsed.width),
                            static_cast<unsigned>(parsed.height), 0, nullptr) < 0)
        return DescriptionResult::tooLarge;
    size = parsed;
    return DescriptionResult::described;
}

namespace {

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Every name and alias libavutil knows a pixel format by, in lower case,
// gathered once. av_get_pix_fmt compares a name with every format, twice
// (again with the machine's byte order appended), which made reading the
// names of a join of many files cost more than copying them.
// A name and, for one that ends in a byte order, the name without it,
// which libavutil takes for the machine's order ("yuv420p10").
void addFormatName(std::string_view name, std::unordered_set<std::string> &known) {
    const std::string lower = lowerCase(name);
    const size_t stem = lower.size() > 2 ? lower.size() - 2 : 0;
    if (stem > 0 && (lower.compare(stem, 2, "le") == 0 || lower.compare(stem, 2, "be") == 0))
        known.insert(lower.substr(0, stem));
    known.insert(lower);
}

// Every name libavutil knows, in lower case, with or without its byte order.
const std::unordered_set<std::string> &knownFormatNames() {
    static const std::unordered_set<std::string> names = [] {
        std::unordered_set<std::string> known;
        for (const AVPixFmtDescriptor *format = av_pix_fmt_desc_next(nullptr); format != nullptr;
             format = av_pix_fmt_desc_next(format)) {
            addFormatName(format->name, known);
            std::string_view aliases = format->alias != nullptr ? format->alias : "";
            while (!aliases.empty()) {
                const size_t comma = std::min(aliases.find(','), aliases.size());
                addFormatName(aliases.substr(0, comma), known);
                aliases.remove_prefix(std::min(comma + 1, aliases.size()));
            }
        }
        return known;
    }();
    return names;
}

// False only for a name libavutil cannot know in any case or byte order; a
// name that may be one is still asked of libavutil, which decides. A name
// with a comma is asked too: libavutil matches one against a whole list of
// aliases ("gray8,y8"). One look-up a name: tokens of every input's name
// are asked.
bool mayNameAFormat(const char *name) {
    const std::string lower = lowerCase(name);
    return lower.find(',') != std::string::npos || knownFormatNames().count(lower) > 0;
}

} // namespace

DescriptionResult parsePixelFormat(const char *name, int &pixelFormat) {
    quietLibrary();
    if (!mayNameAFormat(name))
        return DescriptionResult::unknownFormat;
    enum AVPixelFormat format = av_get_pix_fmt(name);
    if (format == AV_PIX_FMT_NONE)
        return DescriptionResult::unknownFormat;
    if (av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_HWACCEL)
        return DescriptionResult::noFrameLayout;
    pixelFormat = format;
    return DescriptionResult::described;
}

DescriptionResult describeFrames(FrameSize size, int pixelFormat, FrameDescription &frames) {
    quietLibrary();
    if (av_image_check_size(static_cast<unsigned>(size.width), static_cast<unsigned>(size.height),
                            0, nullptr) < 0)
        return DescriptionResult::tooLarge;
    int bytes = av_image_get_buffer_size(static_cast<enum AVPixelFormat>(pixelFormat), size.width,
                                         size.height, 1);
    if (bytes <= 0)
        return DescriptionResult::tooLarge;
    frames = {size.width, size.height, pixelFormat, static_cast<size_t>(bytes)};
    return DescriptionResult::described;
}

const char *pixelFormatName(int pixelFormat) {
    const char *name = av_get_pix_fmt_name(static_cast<enum AVPixelFormat>(pixelFormat));
    return name != nullptr ? name : "none";
}

bool sameDepthAndChroma(int a, int b) {
    const AVPixFmtDescriptor *first = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(a));
    const AVPixFmtDescriptor *second = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(b));
    return first != nullptr && second != nullptr && isLumaAndChroma(*first) &&
           isLumaAndChroma(*second) && first->comp[0].depth == second->comp[0].depth &&
           first->log2_chroma_w == second->log2_chroma_w &&
           first->log2_chroma_h == second->log2_chroma_h &&
           first->nb_components == second->nb_components;
}

bool parseFrameRate(const char *text, FrameRate &rate) {
    quietLibrary();
    const std::string_view whole(text);
    if (isRateName(whole))
        return rateFromName(text, rate);
    const size_t bar = whole.find_first_of("/:");
    if (bar == std::string_view::npos)
        return parseDecimalRate(whole, rate);
    return fractionRate(whole.substr(0, bar), whole.substr(bar + 1), rate);
}

bool parseDecimalRate(std::string_view text, FrameRate &rate) {
    const size_t dot = text.find('.');
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    uint64_t whole = 0;
    uint64_t fractionDigits = 0;
    if (readDecimal(text.substr(0, dot), digitsLimit, whole) != DecimalRead::number ||
        (dot != std::string_view::npos &&
         readDecimal(fraction, digitsLimit, fractionDigits) != DecimalRead::number) ||
        fraction.size() > 18)
        return false;
    uint64_t scale = 1;
    for (size_t i = 0; i < fraction.size(); ++i)
        scale *= 10;
    if (whole > (digitsLimit - fractionDigits) / scale)
        return false;
    if (ntscRate(whole, fraction, fractionDigits, rate))
        return true;
    return fitRate(whole * scale + fractionDigits, scale, rate);
}

bool parseRateInName(std::string_view text, FrameRate &rate) {
    // Numbered files count 0000, 0001, ...: digits after a leading 0 are an
    // index, which would give each file a rate of its own.
    if (text.size() > 1 && text[0] == '0' && isDecimalDigit(text[1]))
        return false;
    const std::pair<std::string_view, FrameRate> ntscDigits[] = {
        {"2398", {24000, 1001}},
        {"2997", {30000, 1001}},
        {"5994", {60000, 1001}},
        {"11988", {120000, 1001}},
    };
    for (const auto &[digits, ntsc] : ntscDigits) {
        if (text == digits) {
            rate = ntsc;
            return true;
        }
    }
    return parseDecimalRate(text, rate);
}
