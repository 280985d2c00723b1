// AVX2 blocks of raster/YuvLines.h: two 128-bit lanes per step; this file is compiled with
// -mavx2.

#include <immintrin.h>

#include <array>
#include <cstring>

#include "raster/internal/YuvLineKernels.h"

namespace {

// Supplies the operations the shared kernels use, for 256-bit registers. Shuffles, packs and
// multiplies work within each 128-bit lane, so each lane handles its own group of pixels.
struct Avx2 {
    using Reg = __m256i;
    // Kernels scale their block offsets by this, so a step covers two lanes' worth of input and
    // output.
    static constexpr unsigned Lanes = 2;
    static __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static Reg LoadLanes(const uint8_t* p, unsigned stride)
    {
        // Lanes 16 bytes apart are one contiguous 32-byte load. Other strides (48 for grey
        // averaging, 32 for the middle v210 register) take two 128-bit loads.
        if (stride == 16)
            return _mm256_loadu_si256(reinterpret_cast<const Reg*>(p));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(p)), Load128(p + stride), 1);
    }
    // Both lanes get the same 16 bytes, because _mm256_shuffle_epi8 indexes only within its own
    // lane.
    static Reg Pattern(const uint8_t* bytes) { return _mm256_broadcastsi128_si256(Load128(bytes)); }
    static Reg Set16(int16_t v) { return _mm256_set1_epi16(v); }
    static Reg Shuffle(Reg a, Reg mask) { return _mm256_shuffle_epi8(a, mask); }
    static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg Xor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
    static Reg MulLow16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
    static Reg MulHighU16(Reg a, Reg b) { return _mm256_mulhi_epu16(a, b); }
    static Reg AddSat16(Reg a, Reg b) { return _mm256_adds_epi16(a, b); }
    static Reg SubSat16(Reg a, Reg b) { return _mm256_subs_epi16(a, b); }
    static Reg MulAddUnsignedSigned(Reg a, Reg b) { return _mm256_maddubs_epi16(a, b); }
    template <int N> static Reg ShiftRight16(Reg a) { return _mm256_srli_epi16(a, N); }
    template <int N> static Reg ShiftRightArith16(Reg a) { return _mm256_srai_epi16(a, N); }
    static Reg PackUnsigned16(Reg a, Reg b) { return _mm256_packus_epi16(a, b); }
    // Lane 0 is written at p and lane 1 at p + stride, each as 16 bytes then LastBytes more. With
    // stride 24 and LastBytes 8, the two lanes fill 48 bytes with no gap.
    template <unsigned LastBytes> static void StoreLanes(uint8_t* p, unsigned stride, Reg first16, Reg last)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(first16));
        StoreLast<LastBytes>(p + 16, _mm256_castsi256_si128(last));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + stride), _mm256_extracti128_si256(first16, 1));
        StoreLast<LastBytes>(p + stride + 16, _mm256_extracti128_si256(last, 1));
    }
    // Lane 0's 16 bytes come first, then lane 1's. For grey averaging this is 16 pixels of the
    // first lane's 48 input bytes, then 16 of the second's.
    static void StoreLanes16(uint8_t* p, Reg r) { _mm256_storeu_si256(reinterpret_cast<Reg*>(p), r); }
};

} // namespace

void PackedYuvBlocksAvx2(
    PackedYuvOrder order, uint8_t* out, const uint8_t* in, uint32_t blocks, const YuvCoefficients& c)
{
    // Dispatching to a template instance per order makes the byte offsets of Y, U and V
    // compile-time shuffle masks.
    PackedYuvBlocksOf<Avx2>(order, out, in, blocks, c);
}

namespace {

// 48 pixels (eight groups) a block in three registers of 16, eight pixels a lane. Lane L's pixels
// lie in groups 8L / 6 and the one after, which the lane of registers X and Y hold; the masks pick
// each sample's two bytes from X or Y (Zeroing in the other) and the factors move it to the top
// ten bits of its word, as V210Blocks does for one group a lane.
struct V210WideMasks {
    std::array<uint8_t, 32> lumaX, lumaY, lumaFactors, chromaX, chromaY, chromaFactors;
};

constexpr unsigned V210WideGroups = 8, V210WideRegisters = 3, RegisterPixels = 16;

constexpr unsigned FirstGroupOfLane(unsigned lane)
{
    // For example, lane 3 (pixels 24-31) starts in group 24 / 6 = 4 and ends in group 5.
    return 8 * lane / V210BlockPixels;
}

constexpr V210WideMasks V210WideMasksOf(unsigned reg)
{
    V210WideMasks m {};
    const auto put = [](std::array<uint8_t, 32>& x, std::array<uint8_t, 32>& y, unsigned at, bool fromX,
                         uint8_t first, uint8_t second) {
        x[at] = fromX ? first : Zeroing;
        x[at + 1] = fromX ? second : Zeroing;
        y[at] = fromX ? Zeroing : first;
        y[at + 1] = fromX ? Zeroing : second;
    };
    for (unsigned half = 0; half < 2; ++half) {
        const unsigned lane = 2 * reg + half, first = FirstGroupOfLane(lane);
        for (unsigned i = 0; i < 8; ++i) {
            const unsigned pixel = 8 * lane + i, at = 16 * half + 2 * i;
            const unsigned j = pixel % V210BlockPixels;
            // A sample comes from X when its group is the lane's first, otherwise from Y, which
            // holds the next group.
            put(m.lumaX, m.lumaY, at, pixel / V210BlockPixels == first, V210LumaBytes.bytes[2 * j],
                V210LumaBytes.bytes[2 * j + 1]);
            m.lumaFactors[at] = V210LumaFactors.bytes[2 * j];
            m.lumaFactors[at + 1] = V210LumaFactors.bytes[2 * j + 1];
            // Word i holds U (even i) or V (odd i) of the lane's pair i / 2.
            const unsigned pair = 4 * lane + i / 2, c = 2 * (pair % 3) + i % 2;
            put(m.chromaX, m.chromaY, at, pair / 3 == first, V210ChromaBytes.bytes[2 * c],
                V210ChromaBytes.bytes[2 * c + 1]);
            m.chromaFactors[at] = V210ChromaFactors.bytes[2 * c];
            m.chromaFactors[at + 1] = V210ChromaFactors.bytes[2 * c + 1];
        }
    }
    return m;
}

// All three registers' masks are built at compile time, so the loop only loads them.
constexpr std::array<V210WideMasks, V210WideRegisters> V210Wide
    = {V210WideMasksOf(0), V210WideMasksOf(1), V210WideMasksOf(2)};

__m256i Load256(const std::array<uint8_t, 32>& bytes)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data()));
}

} // namespace

void V210LineAvx2(uint8_t* out, const uint8_t* in, uint32_t count, const YuvCoefficients& c)
{
    static constexpr Mask chromaPairsMask = V210ChromaPairsMask(8);
    const __m256i chromaPairs = Avx2::Pattern(chromaPairsMask.bytes);
    const __m256i top10 = _mm256_set1_epi16(static_cast<int16_t>(0xFFC0));
    const RgbFromYuv<Avx2, 8> rgb(c);
    constexpr unsigned inBytes = V210WideGroups * V210BlockBytes,
                       outBytes = 3 * V210WideGroups * V210BlockPixels;
    // Register r of a block: its pixels [16 r, 16 r + 16), whose groups it alone reads.
    const auto convert = [&](uint8_t* blockOut, const uint8_t* blockIn, unsigned r) {
        const V210WideMasks& m = V210Wide[r];
        const unsigned low = FirstGroupOfLane(2 * r), high = FirstGroupOfLane(2 * r + 1);
        // For r = 1, low is group 2 and high is group 4, so the stride is 32. X then holds groups
        // 2 and 4 and Y holds groups 3 and 5; for r = 0 and r = 2 the stride is 16.
        const unsigned stride = V210BlockBytes * (high - low);
        const __m256i x = Avx2::LoadLanes(blockIn + V210BlockBytes * low, stride);
        const __m256i y = Avx2::LoadLanes(blockIn + V210BlockBytes * (low + 1), stride);
        const __m256i luma = _mm256_or_si256(
            _mm256_shuffle_epi8(x, Load256(m.lumaX)), _mm256_shuffle_epi8(y, Load256(m.lumaY)));
        const __m256i y10 = _mm256_and_si256(_mm256_mullo_epi16(luma, Load256(m.lumaFactors)), top10);
        const __m256i chroma = _mm256_mullo_epi16(_mm256_or_si256(_mm256_shuffle_epi8(x, Load256(m.chromaX)),
                                                      _mm256_shuffle_epi8(y, Load256(m.chromaY))),
            Load256(m.chromaFactors));
        // Or-ing in the top six bits below the ten gives a full 16-bit luma: 1023 becomes 0xFFC0 |
        // 0x3F = 0xFFFF. Register r writes bytes [48 r, 48 r + 48), with its two lanes 24 bytes
        // apart.
        rgb.Store(blockOut + 3 * RegisterPixels * r, 3 * RegisterPixels / 2,
            _mm256_or_si256(y10, _mm256_srli_epi16(y10, 10)), _mm256_shuffle_epi8(chroma, chromaPairs));
    };
    constexpr uint32_t blockPixels = V210WideGroups * V210BlockPixels;
    uint32_t x = 0;
    // Each block reads 128 bytes and writes 144. The products 3 * x are taken in size_t, so they
    // cannot wrap at 32 bits on long lines.
    for (; x + blockPixels <= count; x += blockPixels, in += inBytes)
        for (unsigned r = 0; r < V210WideRegisters; ++r)
            convert(out + 3 * size_t {x}, in, r);
    out += 3 * size_t {x};
    const uint32_t rest = count - x;
    unsigned r = 0;
    // Each register whose 16 pixels all lie within the count reads its groups straight from the
    // input.
    for (; RegisterPixels * (r + 1) <= rest; ++r)
        convert(out, in, r);
    // The last pixels through the block on the stack: the groups they lie in copied in, their
    // bytes copied out.
    if (RegisterPixels * r < rest) {
        // The zero fill leaves the groups past the copied ones at zero for the register's loads.
        alignas(32) uint8_t source[inBytes] = {};
        alignas(32) uint8_t rgbBytes[outBytes];
        // Only the ceil(rest / 6) groups that hold the remaining pixels are copied from the input.
        std::memcpy(source, in, (rest + V210BlockPixels - 1) / V210BlockPixels * V210BlockBytes);
        convert(rgbBytes, source, r);
        const uint32_t done = 3 * RegisterPixels * r;
        // For example, rest = 20: register 0 converts directly, then register 1 runs on four
        // copied groups, and bytes [48, 60) are copied out.
        std::memcpy(out + done, rgbBytes + done, 3 * rest - done);
    }
}

void GreyAvgBlocksAvx2(uint8_t* out, const uint8_t* in, uint32_t blocks)
{
    GreyAvgBlocks<Avx2>(out, in, blocks);
}

void Rgb16BlocksAvx2(int greenBits, uint8_t* out, const uint8_t* in, uint32_t blocks)
{
    // Any value other than 6 selects the five-bit green layout.
    if (greenBits == 6)
        Rgb16Blocks<Avx2, 6>(out, in, blocks);
    else
        Rgb16Blocks<Avx2, 5>(out, in, blocks);
}
