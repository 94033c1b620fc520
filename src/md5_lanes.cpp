/*
 * Computes the MD5 of up to eight buffers of equal length together, one buffer in each 32-bit lane
 * of an AVX2 register. hashLanes hashes the whole 64-byte blocks straight from the buffers. It
 * then builds each lane's padded last one or two blocks in local memory and hashes those with the
 * same state. hashBlocks loads each lane's block and transposes it, so that each vector holds one
 * message word for all lanes, and then runs MD5's four rounds. md5InLanes takes this path only
 * when more than one buffer is given and hasMd5Lanes, checked once and cached, finds AVX2;
 * otherwise it hashes each buffer with md5Of.
 */
#include "md5_lanes.h"

#include <cpuid.h>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace {

// Lets these functions use AVX2 instructions without building the whole file for AVX2. They may
// run only after hasMd5Lanes has said yes, which md5InLanes checks.
#define MD5_TARGET __attribute__((target("avx2")))

// MD5's standard initial state words A, B, C and D, each copied into every lane.
constexpr uint32_t initial[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// Eight 32-byte rows, one a lane, turned into eight vectors of one word of
// every lane each.
MD5_TARGET void transpose(__m256i rows[8]) {
    // Interleaves the 32-bit words of pairs of rows, then the 64-bit pairs of those results.
    const __m256i t0 = _mm256_unpacklo_epi32(rows[0], rows[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(rows[0], rows[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(rows[2], rows[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(rows[2], rows[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(rows[4], rows[5]);
    const __m256i t5 = _mm256_unpackhi_epi32(rows[4], rows[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(rows[6], rows[7]);
    const __m256i t7 = _mm256_unpackhi_epi32(rows[6], rows[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
    const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
    const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
    const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
    const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
    // Selector 0x20 joins the low 128-bit halves and 0x31 the high halves. rows[0..3] end up
    // holding words 0 to 3 of every lane and rows[4..7] words 4 to 7.
    rows[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    rows[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    rows[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    rows[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    rows[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    rows[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    rows[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    rows[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// AVX2 has no 32-bit rotate, so the rotate left is built from two shifts.
#define ROTATE(x, s) _mm256_or_si256(_mm256_slli_epi32(x, s), _mm256_srli_epi32(x, 32 - (s)))
// Equals (b & c) | (~b & d) with one operation fewer: where a bit of b is 1 it yields c's bit, and
// otherwise d's.
#define F(b, c, d) _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)))
// Where a bit of d is 1 it yields b's bit, and otherwise c's: (b & d) | (c & ~d).
#define G(b, c, d) _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)))
#define H(b, c, d) _mm256_xor_si256(_mm256_xor_si256(b, c), d)
// XOR with all ones stands in for NOT, which AVX2 lacks.
#define I(b, c, d) _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, ones)))
#define STEP(f, a, b, c, d, w, k, s)                                                               \
    a = _mm256_add_epi32(                                                                          \
        b, ROTATE(_mm256_add_epi32(_mm256_add_epi32(a, f(b, c, d)),                                \
                                   _mm256_add_epi32(w, _mm256_set1_epi32(static_cast<int>(k)))),   \
                  s))

// The MD5 rounds over `blocks` 64-byte blocks of each lane.
MD5_TARGET void hashBlocks(__m256i state[4], const unsigned char *const lanes[md5Lanes],
                           size_t blocks) {
    const __m256i ones = _mm256_set1_epi32(-1);
    __m256i a = state[0], b = state[1], c = state[2], d = state[3];
    for (size_t block = 0; block < blocks; ++block) {
        __m256i w[16];
        for (size_t lane = 0; lane < md5Lanes; ++lane) {
            const unsigned char *at = lanes[lane] + block * 64;
            // Unaligned loads, so the buffers need no particular alignment. w[lane] takes a lane's
            // words 0 to 7 and w[8 + lane] its words 8 to 15, which the two transposes then
            // regroup by word.
            w[lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
            w[8 + lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 32));
        }
        transpose(w);
        transpose(w + 8);
        // Kept for the feed-forward addition after the four rounds.
        const __m256i a0 = a, b0 = b, c0 = c, d0 = d;
        STEP(F, a, b, c, d, w[0], 0xd76aa478, 7);
        STEP(F, d, a, b, c, w[1], 0xe8c7b756, 12);
        STEP(F, c, d, a, b, w[2], 0x242070db, 17);
        STEP(F, b, c, d, a, w[3], 0xc1bdceee, 22);
        STEP(F, a, b, c, d, w[4], 0xf57c0faf, 7);
        STEP(F, d, a, b, c, w[5], 0x4787c62a, 12);
        STEP(F, c, d, a, b, w[6], 0xa8304613, 17);
        STEP(F, b, c, d, a, w[7], 0xfd469501, 22);
        STEP(F, a, b, c, d, w[8], 0x698098d8, 7);
        STEP(F, d, a, b, c, w[9], 0x8b44f7af, 12);
        STEP(F, c, d, a, b, w[10], 0xffff5bb1, 17);
        STEP(F, b, c, d, a, w[11], 0x895cd7be, 22);
        STEP(F, a, b, c, d, w[12], 0x6b901122, 7);
        STEP(F, d, a, b, c, w[13], 0xfd987193, 12);
        STEP(F, c, d, a, b, w[14], 0xa679438e, 17);
        STEP(F, b, c, d, a, w[15], 0x49b40821, 22);

        // Second round: the message words are taken in the order (1 + 5i) mod 16.
        STEP(G, a, b, c, d, w[1], 0xf61e2562, 5);
        STEP(G, d, a, b, c, w[6], 0xc040b340, 9);
        STEP(G, c, d, a, b, w[11], 0x265e5a51, 14);
        STEP(G, b, c, d, a, w[0], 0xe9b6c7aa, 20);
        STEP(G, a, b, c, d, w[5], 0xd62f105d, 5);
        STEP(G, d, a, b, c, w[10], 0x02441453, 9);
        STEP(G, c, d, a, b, w[15], 0xd8a1e681, 14);
        STEP(G, b, c, d, a, w[4], 0xe7d3fbc8, 20);
        STEP(G, a, b, c, d, w[9], 0x21e1cde6, 5);
        STEP(G, d, a, b, c, w[14], 0xc33707d6, 9);
        STEP(G, c, d, a, b, w[3], 0xf4d50d87, 14);
        STEP(G, b, c, d, a, w[8], 0x455a14ed, 20);
        STEP(G, a, b, c, d, w[13], 0xa9e3e905, 5);
        STEP(G, d, a, b, c, w[2], 0xfcefa3f8, 9);
        STEP(G, c, d, a, b, w[7], 0x676f02d9, 14);
        STEP(G, b, c, d, a, w[12], 0x8d2a4c8a, 20);

        // Third round: the words are taken in the order (5 + 3i) mod 16.
        STEP(H, a, b, c, d, w[5], 0xfffa3942, 4);
        STEP(H, d, a, b, c, w[8], 0x8771f681, 11);
        STEP(H, c, d, a, b, w[11], 0x6d9d6122, 16);
        STEP(H, b, c, d, a, w[14], 0xfde5380c, 23);
        STEP(H, a, b, c, d, w[1], 0xa4beea44, 4);
        STEP(H, d, a, b, c, w[4], 0x4bdecfa9, 11);
        STEP(H, c, d, a, b, w[7], 0xf6bb4b60, 16);
        STEP(H, b, c, d, a, w[10], 0xbebfbc70, 23);
        STEP(H, a, b, c, d, w[13], 0x289b7ec6, 4);
        STEP(H, d, a, b, c, w[0], 0xeaa127fa, 11);
        STEP(H, c, d, a, b, w[3], 0xd4ef3085, 16);
        STEP(H, b, c, d, a, w[6], 0x04881d05, 23);
        STEP(H, a, b, c, d, w[9], 0xd9d4d039, 4);
        STEP(H, d, a, b, c, w[12], 0xe6db99e5, 11);
        STEP(H, c, d, a, b, w[15], 0x1fa27cf8, 16);
        STEP(H, b, c, d, a, w[2], 0xc4ac5665, 23);

        // Fourth round: the words are taken in the order 7i mod 16.
        STEP(I, a, b, c, d, w[0], 0xf4292244, 6);
        STEP(I, d, a, b, c, w[7], 0x432aff97, 10);
        STEP(I, c, d, a, b, w[14], 0xab9423a7, 15);
        STEP(I, b, c, d, a, w[5], 0xfc93a039, 21);
        STEP(I, a, b, c, d, w[12], 0x655b59c3, 6);
        STEP(I, d, a, b, c, w[3], 0x8f0ccc92, 10);
        STEP(I, c, d, a, b, w[10], 0xffeff47d, 15);
        STEP(I, b, c, d, a, w[1], 0x85845dd1, 21);
        STEP(I, a, b, c, d, w[8], 0x6fa87e4f, 6);
        STEP(I, d, a, b, c, w[15], 0xfe2ce6e0, 10);
        STEP(I, c, d, a, b, w[6], 0xa3014314, 15);
        STEP(I, b, c, d, a, w[13], 0x4e0811a1, 21);
        STEP(I, a, b, c, d, w[4], 0xf7537e82, 6);
        STEP(I, d, a, b, c, w[11], 0xbd3af235, 10);
        STEP(I, c, d, a, b, w[2], 0x2ad7d2bb, 15);
        STEP(I, b, c, d, a, w[9], 0xeb86d391, 21);

        a = _mm256_add_epi32(a, a0);
        b = _mm256_add_epi32(b, b0);
        c = _mm256_add_epi32(c, c0);
        d = _mm256_add_epi32(d, d0);
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

MD5_TARGET void hashLanes(const unsigned char *const buffers[], size_t count, size_t length,
                          FrameDigest digests[]) {
    const unsigned char *lanes[md5Lanes];
    // Lanes past count repeat buffer 0 so that every load reads valid memory; their digests are
    // never stored.
    for (size_t lane = 0; lane < md5Lanes; ++lane)
        lanes[lane] = buffers[lane < count ? lane : 0];
    __m256i state[4];
    for (int word = 0; word < 4; ++word)
        state[word] = _mm256_set1_epi32(static_cast<int>(initial[word]));
    const size_t whole = length / 64;
    hashBlocks(state, lanes, whole);

    // The tail, the 0x80 byte, and the length in bits: one block or two.
    const size_t tail = length % 64;
    // Example: a tail of 55 bytes puts 0x80 at byte 55 and the length at bytes 56 to 63, one
    // block. A tail of 56 leaves only 7 bytes after the 0x80, too few for the 8-byte length, so
    // two blocks are used with the length at bytes 120 to 127.
    const size_t lastBlocks = tail < 56 ? 1 : 2;
    // Zeroed, so the padding between the 0x80 byte and the length needs no writes; 128 bytes hold
    // two blocks.
    alignas(32) unsigned char last[md5Lanes][128] = {};
    // MD5 stores the bit count modulo 2^64, least significant byte first, which the loop below
    // writes.
    const uint64_t bits = static_cast<uint64_t>(length) * 8;
    for (size_t lane = 0; lane < md5Lanes; ++lane) {
        std::memcpy(last[lane], lanes[lane] + whole * 64, tail);
        last[lane][tail] = 0x80;
        for (int byte = 0; byte < 8; ++byte)
            last[lane][lastBlocks * 64 - 8 + byte] = static_cast<unsigned char>(bits >> (8 * byte));
        // The lanes are pointed at the padded copies so hashBlocks reads them the same way as the
        // buffers.
        lanes[lane] = last[lane];
    }
    hashBlocks(state, lanes, lastBlocks);

    // words[word][lane] holds one state word of one lane. _mm256_store_si256 requires 32-byte
    // alignment.
    alignas(32) uint32_t words[4][md5Lanes];
    for (int word = 0; word < 4; ++word)
        _mm256_store_si256(reinterpret_cast<__m256i *>(words[word]), state[word]);
    for (size_t lane = 0; lane < count; ++lane) {
        for (int word = 0; word < 4; ++word) {
            for (int byte = 0; byte < 4; ++byte)
                digests[lane][static_cast<size_t>(word * 4 + byte)] =
                    static_cast<unsigned char>(words[word][lane] >> (8 * byte));
        }
    }
}

} // namespace

namespace {

// Whether the processor has AVX2 and the kernel saves its registers, asked
// here, the first time a run hashes, and not by __builtin_cpu_supports:
// that links in libgcc's start-up routine, which asks the processor a dozen
// questions in every run, and in a virtual machine each is a trap to the
// host costing 10 to 20 microseconds.
bool askProcessorForAvx2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // xgetbv may run only where the operating system has enabled XSAVE, which the OSXSAVE bit
    // reports.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0)
        return false;
    uint32_t savedLow = 0, savedHigh = 0;
    __asm__("xgetbv" : "=a"(savedLow), "=d"(savedHigh) : "c"(0));
    const uint32_t sseAndAvxState = 0x6;
    // The bits for SSE and AVX state must both be set in XCR0, the register xgetbv reads when ecx
    // is 0, so that the kernel saves the YMM registers.
    if ((savedLow & sseAndAvxState) != sseAndAvxState)
        return false;
    // CPUID leaf 7, subleaf 0, reports AVX2 in EBX.
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX2) != 0;
}

} // namespace

bool hasMd5Lanes() {
    // A function-local static, so the processor is asked only once, on the first call, and that
    // initialization is thread-safe.
    static const bool avx2 = askProcessorForAvx2();
    return avx2;
}

void md5InLanes(const unsigned char *const buffers[], size_t count, size_t length,
                FrameDigest digests[]) {
    // A single buffer is hashed by md5Of even where AVX2 is present. A count of 0 writes no
    // digest.
    if (count > 1 && hasMd5Lanes()) {
        hashLanes(buffers, count, length, digests);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        digests[i] = md5Of(buffers[i], length);
}
