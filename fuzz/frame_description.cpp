// Frame sizes, pixel formats and rates as the options give them. The input
// is cut at NUL bytes into a size text, a pixel format name and a rate text.
// What is accepted must make the frame libavutil computes, a size or rate
// written as plain numbers must be read as exactly those numbers, a decimal
// as itself or as the N * 1000/1001 it shows rounded to its digits, and a
// rate printed back must read as the same fraction.
#include "frame_description.h"
#include "fuzz_check.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <numeric>
#include <string>

namespace {

// Decimal digits as a number; false when there are none, any other byte,
// or more than fit in an int64_t.
bool readWhole(std::string_view digits, int64_t &number) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    number = 0;
    for (char c : digits) {
        if (number > (INT64_MAX - (c - '0')) / 10)
            return false;
        number = number * 10 + (c - '0');
    }
    return true;
}

// "A" followed by one of `separators` and "B", both in decimal digits.
bool readPair(std::string_view text, const char *separators, int64_t &a, int64_t &b) {
    const size_t at = text.find_first_of(separators);
    return at != std::string_view::npos && readWhole(text.substr(0, at), a) &&
           readWhole(text.substr(at + 1), b);
}

std::string sizeText(const FrameSize &size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

void checkSize(std::string_view text, FrameSize &size) {
    const ExactString given(text);
    if (parseFrameSize(given.c_str(), size) != DescriptionResult::described) {
        size = {};
        return;
    }
    if (size.width <= 0 || size.height <= 0)
        failCheck("size \"%s\" is read as %s", given.c_str(), sizeText(size).c_str());
    int64_t width = 0;
    int64_t height = 0;
    if (readPair(text, "x", width, height) && (width != size.width || height != size.height))
        failCheck("size \"%s\" is read as %s", given.c_str(), sizeText(size).c_str());
    const ExactString printed(sizeText(size));
    FrameSize again;
    if (parseFrameSize(printed.c_str(), again) != DescriptionResult::described ||
        again.width != size.width || again.height != size.height)
        failCheck("size \"%s\" is read as %s, but not when printed so", given.c_str(),
                  printed.c_str());
}

int checkPixelFormat(std::string_view name) {
    const ExactString given(name);
    int pixelFormat = -1;
    if (parsePixelFormat(given.c_str(), pixelFormat) != DescriptionResult::described)
        return -1;
    const AVPixFmtDescriptor *descriptor =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    if (descriptor == nullptr || (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0)
        failCheck("pixel format \"%s\" is read as %d, which has no frame layout", given.c_str(),
                  pixelFormat);
    const ExactString printed(pixelFormatName(pixelFormat));
    int again = -1;
    if (parsePixelFormat(printed.c_str(), again) != DescriptionResult::described ||
        again != pixelFormat)
        failCheck("pixel format \"%s\" is read as %s, but not when named so", given.c_str(),
                  printed.c_str());
    return pixelFormat;
}

void checkFrame(const FrameSize &size, int pixelFormat) {
    FrameDescription frames;
    const int expected = av_image_get_buffer_size(static_cast<AVPixelFormat>(pixelFormat),
                                                  size.width, size.height, 1);
    if (describeFrames(size, pixelFormat, frames) != DescriptionResult::described) {
        if (expected > 0 && av_image_check_size(size.width, size.height, 0, nullptr) == 0)
            failCheck("%s frames of %d bytes are refused", framesText(size, pixelFormat).c_str(),
                      expected);
        return;
    }
    if (expected <= 0 || frames.frameBytes != static_cast<size_t>(expected) ||
        frames.width != size.width || frames.height != size.height ||
        frames.pixelFormat != pixelFormat)
        failCheck("%s frames are described as %s of %zu bytes, not %d",
                  framesText(size, pixelFormat).c_str(), frames.text().c_str(), frames.frameBytes,
                  expected);
}

// Equal as numbers: the same fraction once both are reduced.
bool sameValue(const FrameRate &rate, int64_t numerator, int64_t denominator) {
    const int64_t rateDivisor = std::gcd(rate.numerator, rate.denominator);
    const int64_t divisor = std::gcd(numerator, denominator);
    return rate.numerator / rateDivisor == numerator / divisor &&
           rate.denominator / rateDivisor == denominator / divisor;
}

// A decimal whose fraction is not all zeros is N * 1000/1001 where that
// rounds to the digits shown, and exact where it does not: a model in long
// double arithmetic, checked where its precision tells the two apart.
void checkDecimalRate(std::string_view text, const FrameRate &rate) {
    const size_t dot = text.find('.');
    int64_t whole = 0;
    int64_t fractionDigits = 0;
    if (dot == std::string_view::npos || !readWhole(text.substr(0, dot), whole) ||
        !readWhole(text.substr(dot + 1), fractionDigits) || text.size() - dot - 1 > 12 ||
        whole > 1000000 || fractionDigits == 0)
        return;
    int64_t scale = 1;
    for (size_t i = dot + 1; i < text.size(); ++i)
        scale *= 10;
    const long double shown = whole + static_cast<long double>(fractionDigits) / scale;
    const long double half = 0.5L / scale;
    const long double n = std::round(shown * 1001 / 1000);
    const long double miss = std::fabs(n * 1000 / 1001 - shown);
    const bool ntsc = n > 0 && sameValue(rate, static_cast<int64_t>(n) * 1000, 1001);
    const bool exact = sameValue(rate, whole * scale + fractionDigits, scale);
    const ExactString given(text);
    if (miss < half * 0.999L && !ntsc)
        failCheck("rate \"%s\" shows %.0Lf * 1000/1001, but is read as %s", given.c_str(), n,
                  rate.text().c_str());
    if (miss > half * 1.001L && !exact)
        failCheck("rate \"%s\" is read as %s, not as itself", given.c_str(), rate.text().c_str());
}

void checkRate(std::string_view text) {
    const ExactString given(text);
    FrameRate rate;
    if (!parseFrameRate(given.c_str(), rate))
        return;
    if (rate.numerator <= 0 || rate.denominator <= 0)
        failCheck("rate \"%s\" is read as %s", given.c_str(), rate.text().c_str());
    int64_t numerator = 0;
    int64_t denominator = 1;
    if ((readPair(text, ":/", numerator, denominator) || readWhole(text, numerator)) &&
        denominator > 0 && !sameValue(rate, numerator, denominator))
        failCheck("rate \"%s\" is read as %s", given.c_str(), rate.text().c_str());
    checkDecimalRate(text, rate);
    const ExactString printed(rate.text());
    FrameRate again;
    if (!parseFrameRate(printed.c_str(), again))
        failCheck("rate \"%s\" is read as %s, but that is refused", given.c_str(), printed.c_str());
    if (again.numerator != rate.numerator || again.denominator != rate.denominator)
        failCheck("rate \"%s\" is read as %s, but that is read as %s", given.c_str(),
                  printed.c_str(), again.text().c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<std::string_view> texts = splitAtNul(data, size);
    FrameSize frameSize;
    if (!texts.empty())
        checkSize(texts[0], frameSize);
    const int pixelFormat = texts.size() > 1 ? checkPixelFormat(texts[1]) : -1;
    if (frameSize.width > 0 && pixelFormat >= 0)
        checkFrame(frameSize, pixelFormat);
    if (texts.size() > 2)
        checkRate(texts[2]);
    return 0;
}
