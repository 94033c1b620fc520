#include "sample_check.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>

namespace {

// Samples that are plain little-endian numbers: no palette, no bits packed
// across bytes, no floats, no Bayer mosaic, nothing kept on a device.
bool hasPlainSamples(const AVPixFmtDescriptor &format) {
    const uint64_t unplain = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                             AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER |
                             AV_PIX_FMT_FLAG_FLOAT;
    return (format.flags & unplain) == 0;
}

// Every `sampleBytes` bytes of every plane hold one component's sample in
// their low bits and nothing else: each component sits at shift 0 in a slot
// of its own, and the components of a plane fill its slots between them.
// rgb48le's steps of 6 bytes are three such slots; words shared by several
// samples (x2rgb10le's 32 bits, shifts 0 to 20), samples above padding bits
// (p010le's and y210le's, shift 6) and slots left as padding are not.
bool fillsEverySlot(const AVPixFmtDescriptor &format, int sampleBytes) {
    for (int i = 0; i < format.nb_components; ++i) {
        const AVComponentDescriptor &component = format.comp[i];
        int sharing = 0;
        for (int j = 0; j < format.nb_components; ++j) {
            const AVComponentDescriptor &other = format.comp[j];
            if (other.plane != component.plane)
                continue;
            ++sharing;
            if (j != i && other.offset == component.offset)
                return false;
        }
        if (component.shift != 0 || component.offset % sampleBytes != 0 ||
            component.step != sharing * sampleBytes || component.offset >= component.step)
            return false;
    }
    return format.nb_components > 0;
}

int deepestComponent(const AVPixFmtDescriptor &format) {
    int deepest = 0;
    for (int i = 0; i < format.nb_components; ++i)
        deepest = std::max(deepest, format.comp[i].depth);
    return deepest;
}

// The largest sample a format of samples in the low bits of 16-bit
// little-endian words can hold; 0 where there is no such limit or the
// format is not of that kind. Where components differ in depth the
// deepest sets the limit, as which word is whose is not followed: a true
// sample is never found too large.
unsigned largestSample(const AVPixFmtDescriptor &format) {
    const int depth = deepestComponent(format);
    if (!hasPlainSamples(format) || !fillsEverySlot(format, 2) || depth >= 16)
        return 0;
    return (1u << depth) - 1;
}

bool isEightBit(const AVPixFmtDescriptor &format) {
    for (int i = 0; i < format.nb_components; ++i) {
        if (format.comp[i].depth != 8)
            return false;
    }
    return hasPlainSamples(format) && fillsEverySlot(format, 1);
}

// The same planes, components and subsampling with each 8-bit sample
// widened to a 16-bit little-endian word holding 10 bits.
bool isTenBitTwin(const AVPixFmtDescriptor &eightBit, const AVPixFmtDescriptor &candidate) {
    if (candidate.nb_components != eightBit.nb_components ||
        candidate.log2_chroma_w != eightBit.log2_chroma_w ||
        candidate.log2_chroma_h != eightBit.log2_chroma_h || candidate.flags != eightBit.flags)
        return false;
    for (int i = 0; i < eightBit.nb_components; ++i) {
        const AVComponentDescriptor &narrow = eightBit.comp[i];
        const AVComponentDescriptor &wide = candidate.comp[i];
        if (wide.plane != narrow.plane || wide.step != 2 * narrow.step ||
            wide.offset != 2 * narrow.offset || wide.shift != 0 || wide.depth != 10)
            return false;
    }
    return true;
}

// The one 10-bit twin libavutil knows of; -1 for none, or for more than
// one, where there would be no telling which to suggest.
int tenBitTwinOf(const AVPixFmtDescriptor &eightBit) {
    int twin = -1;
    for (const AVPixFmtDescriptor *candidate = av_pix_fmt_desc_next(nullptr); candidate != nullptr;
         candidate = av_pix_fmt_desc_next(candidate)) {
        if (!isTenBitTwin(eightBit, *candidate))
            continue;
        if (twin >= 0)
            return -1;
        twin = av_pix_fmt_desc_get_id(candidate);
    }
    return twin;
}

unsigned wordAt(const uint8_t *bytes, size_t word) {
    return bytes[2 * word] | static_cast<unsigned>(bytes[2 * word + 1]) << 8;
}

bool holdsWordAbove(const uint8_t *bytes, size_t words, unsigned largest) {
    for (size_t word = 0; word < words; ++word) {
        if (wordAt(bytes, word) > largest)
            return true;
    }
    return false;
}

// Words all below 1024, enough of them, some past 255 and not all the
// same. Words all below 256 (black, a dark fade, zeros) fit an 8-bit file
// whose every other byte is 0 as well as a 10-bit one, and words all the
// same (a flat frame) one whose bytes are all 1, 2 or 3: neither says more
// for 10 bits than for 8. Nor do a few words, as a tiny frame gives.
bool readsAsTenBitWords(const TenBitEvidence &evidence, size_t words) {
    return 2 * words >= tenBitEvidenceBytes && evidence.firstAbove1023 >= words &&
           evidence.firstAbove255 < words && evidence.firstUnlikeFirst < words;
}

SampleCheck tenBitVerdict(const AVPixFmtDescriptor &format, const TenBitEvidence &evidence,
                          size_t words) {
    if (!isEightBit(format) || !readsAsTenBitWords(evidence, words))
        return {};
    const int twin = tenBitTwinOf(format);
    if (twin < 0)
        return {};
    return {SampleVerdict::looksTenBit, twin};
}

} // namespace

bool hasSampleLimit(int pixelFormat) {
    const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    return format != nullptr && largestSample(*format) > 0;
}

TenBitEvidence tenBitEvidenceOf(const uint8_t *bytes, size_t count) {
    static_assert(sampleCheckBytes / 2 <= UINT16_MAX, "word positions fit 16 bits");
    const auto words = static_cast<uint16_t>(std::min(count, sampleCheckBytes) / 2);
    TenBitEvidence evidence{words, words, words, words};
    // Forward, and done at the first word past 10 bits: no part of the start
    // that reaches it reads as 10-bit, and a shorter part needs only the
    // words before it. 8-bit video has such a word within its first few,
    // flat frames too (black is 0x1010), so the look at a start is short.
    for (uint16_t word = 0; word < words; ++word) {
        const unsigned value = wordAt(bytes, word);
        if (value > 255 && evidence.firstAbove255 == words)
            evidence.firstAbove255 = word;
        if (value != wordAt(bytes, 0) && evidence.firstUnlikeFirst == words)
            evidence.firstUnlikeFirst = word;
        if (value >= 1024) {
            evidence.firstAbove1023 = word;
            break;
        }
    }
    return evidence;
}

SampleCheck checkSamples(int pixelFormat, const uint8_t *bytes, size_t count) {
    const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    const size_t words = std::min(count, sampleCheckBytes) / 2;
    if (format == nullptr || words == 0)
        return {};
    const unsigned largest = largestSample(*format);
    if (largest > 0)
        return holdsWordAbove(bytes, words, largest) ? SampleCheck{SampleVerdict::tooLarge}
                                                     : SampleCheck{};
    return tenBitVerdict(*format, tenBitEvidenceOf(bytes, count), words);
}

SampleCheck checkStartSamples(int pixelFormat, const TenBitEvidence &evidence, size_t count) {
    const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    const size_t words = std::min<size_t>(std::min(count, sampleCheckBytes) / 2, evidence.words);
    if (format == nullptr || words == 0 || largestSample(*format) > 0)
        return {};
    return tenBitVerdict(*format, evidence, words);
}

std::string looksTenBitLine(const std::string &options) {
    return "  its samples look like 10-bit: try " + options + "\n";
}
