#include "frame_description.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
}

#include <climits>

namespace {

// The library's own diagnostics would add lines to standard error; the
// caller reports every refusal itself.
void quietLibrary() {
    av_log_set_level(AV_LOG_QUIET);
}

} // namespace

std::string FrameDescription::text() const {
    return framesText({width, height}, pixelFormat);
}

std::string framesText(FrameSize size, int pixelFormat) {
    return std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
           pixelFormatName(pixelFormat);
}

std::string FrameRate::text() const {
    return std::to_string(numerator) + ":" + std::to_string(denominator);
}

DescriptionResult parseFrameSize(const char *text, FrameSize &size) {
    quietLibrary();
    FrameSize parsed;
    if (av_parse_video_size(&parsed.width, &parsed.height, text) < 0)
        return DescriptionResult::badSize;
    if (av_image_check_size(static_cast<unsigned>(parsed.width),
                            static_cast<unsigned>(parsed.height), 0, nullptr) < 0)
        return DescriptionResult::tooLarge;
    size = parsed;
    return DescriptionResult::described;
}

DescriptionResult parsePixelFormat(const char *name, int &pixelFormat) {
    quietLibrary();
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

bool parseFrameRate(const char *text, FrameRate &rate) {
    quietLibrary();
    AVRational parsed;
    if (av_parse_video_rate(&parsed, text) < 0 || parsed.num <= 0 || parsed.den <= 0)
        return false;
    int numerator = 0;
    int denominator = 0;
    av_reduce(&numerator, &denominator, parsed.num, parsed.den, INT_MAX);
    rate = {numerator, denominator};
    return true;
}
