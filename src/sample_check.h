// What the first bytes of a raw input say of its pixel format. A 10-bit
// frame is exactly two 8-bit frames, so neither a name without a depth nor
// the bytes left over tell 8-bit from 10-bit files; the samples can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The most of a first frame looked at.
constexpr size_t sampleCheckBytes = 64 * 1024;
// The least of it that can look 10-bit: fewer words (a 32x32 frame's) say
// too little to suggest a format.
constexpr size_t tenBitEvidenceBytes = 4 * 1024;
// What the look keeps of a raw file's start, for the 10-bit hint: twice the
// evidence the hint needs, taken by the read that tells raw from y4m.
constexpr size_t startSampleBytes = 2 * tenBitEvidenceBytes;

enum class SampleVerdict {
    nothingToSay,
    // Some sample is above what the format's depth can hold: the input does
    // not hold that format.
    tooLarge,
    // 8-bit samples that read as 16-bit words all fit in 10 bits, at least
    // tenBitEvidenceBytes of them, some past 255 and not all the same:
    // likely a 10-bit file. A hint only, since an 8-bit picture can hold
    // such bytes.
    looksTenBit,
};

struct SampleCheck {
    SampleVerdict verdict = SampleVerdict::nothingToSay;
    int tenBitTwin = -1; // for looksTenBit: the format to suggest (an AVPixelFormat)
};

// Whether samples can be found too large for the format: N-bit samples in
// the low bits of 16-bit little-endian words. Only such a format makes a
// run look at its inputs' samples.
bool hasSampleLimit(int pixelFormat);

// What the 10-bit reading of a start says of any part of it that begins
// there, in a few word positions: a look keeps this of a raw file's start
// instead of its bytes, and the join's frame size later decides how much of
// the start the hint may look at.
struct TenBitEvidence {
    // Word positions below sampleCheckBytes / 2, which 16 bits hold.
    uint16_t words = 0;            // the whole 16-bit words looked at
    uint16_t firstAbove1023 = 0;   // the first word past 10 bits, or `words`
    uint16_t firstAbove255 = 0;    // the first word past 8 bits, or `words`
    uint16_t firstUnlikeFirst = 0; // the first word unlike word 0, or `words`
    // Past firstAbove1023 nothing is looked for: what no part of the start
    // shows before it is left at `words`.
};
// Of at most the first sampleCheckBytes of `bytes`.
TenBitEvidence tenBitEvidenceOf(const uint8_t *bytes, size_t count);

// `pixelFormat` is an AVPixelFormat; `bytes` the start of the first frame
// the join takes of a raw input, never past it. Only the first sampleCheckBytes and whole
// 16-bit words of them are looked at.
SampleCheck checkSamples(int pixelFormat, const uint8_t *bytes, size_t count);
// The same from what a look kept of a start, for the first `count` bytes of
// it, of a format without a sample limit (which checkSamples reads whole).
SampleCheck checkStartSamples(int pixelFormat, const TenBitEvidence &evidence, size_t count);

// The dry run's line under an input whose samples look 10-bit: `options`
// are those that would join it in its 10-bit twin.
std::string looksTenBitLine(const std::string &options);
