// AVX-512 blocks of raster/YuvLines.h: four 128-bit lanes per step, their bytes joined across
// lanes (VBMI) into one run, and v210 lines gathered by byte permutes across the register; this
// file is compiled with -mavx512f -mavx512bw -mavx512vbmi.

#include <immintrin.h>

#include <array>

#include "raster/internal/YuvLineKernels.h"

namespace {

// Byte permutes that join the four lanes' Stride bytes: byte n of the run is byte n % Stride of
// lane n / Stride, from the lane's first 16 (index 16 lane + b) or its last bytes (64 + 16 lane +
// b - 16). Run bytes [64 Part, 64 Part + 64).
template <unsigned Stride, unsigned Part> constexpr std::array<uint8_t, 64> JoinLanesIndexes()
{
    std::array<uint8_t, 64> indexes {};
    for (unsigned j = 0; j < 64; ++j) {
        const unsigned n = 64 * Part + j, lane = n / Stride % 4, b = n % Stride;
        indexes[j] = static_cast<uint8_t>(b < 16 ? 16 * lane + b : 64 + 16 * lane + b - 16);
    }
    return indexes;
}

struct Avx512 {
    using Reg = __m512i;
    static constexpr unsigned Lanes = 4;
    // Every caller's lanes lie one after the other.
    static Reg LoadLanes(const uint8_t* p, unsigned) { return _mm512_loadu_si512(p); }
    // The zero-masking form: GCC 12 warns that the plain one reads an undefined register.
    static Reg Pattern(const uint8_t* bytes)
    {
        return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    }
    static Reg Set16(int16_t v) { return _mm512_set1_epi16(v); }
    static Reg Shuffle(Reg a, Reg mask) { return _mm512_shuffle_epi8(a, mask); }
    static Reg And(Reg a, Reg b) { return _mm512_and_si512(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm512_or_si512(a, b); }
    static Reg Xor(Reg a, Reg b) { return _mm512_xor_si512(a, b); }
    static Reg MulLow16(Reg a, Reg b) { return _mm512_mullo_epi16(a, b); }
    static Reg MulHighU16(Reg a, Reg b) { return _mm512_mulhi_epu16(a, b); }
    static Reg AddSat16(Reg a, Reg b) { return _mm512_adds_epi16(a, b); }
    static Reg SubSat16(Reg a, Reg b) { return _mm512_subs_epi16(a, b); }
    static Reg MulAddUnsignedSigned(Reg a, Reg b) { return _mm512_maddubs_epi16(a, b); }
    template <int N> static Reg ShiftRight16(Reg a) { return _mm512_srli_epi16(a, N); }
    template <int N> static Reg ShiftRightArith16(Reg a) { return _mm512_srai_epi16(a, N); }
    static Reg PackUnsigned16(Reg a, Reg b) { return _mm512_packus_epi16(a, b); }
    // Each lane's 16 + LastBytes bytes, lane after lane (the stride is always that many).
    template <unsigned LastBytes> static void StoreLanes(uint8_t* p, unsigned, Reg first16, Reg last)
    {
        constexpr unsigned stride = 16 + LastBytes, restBytes = 4 * stride - 64;
        static constexpr std::array<uint8_t, 64> head = JoinLanesIndexes<stride, 0>();
        static constexpr std::array<uint8_t, 64> rest = JoinLanesIndexes<stride, 1>();
        _mm512_storeu_si512(p, _mm512_permutex2var_epi8(first16, _mm512_loadu_si512(head.data()), last));
        _mm512_mask_storeu_epi8(p + 64, (__mmask64 {1} << restBytes) - 1,
            _mm512_permutex2var_epi8(first16, _mm512_loadu_si512(rest.data()), last));
    }
    static void StoreLanes16(uint8_t* p, Reg r) { _mm512_storeu_si512(p, r); }
};

// v210 colour 96 pixels (16 groups, four registers of source) a block, 32 pixels a register:
// register r's pixels lie in source registers r and r + 1, from which byte permutes gather each
// pixel's luma word and each pair's chroma words.
constexpr unsigned V210Registers = 3, V210RegisterPixels = 32;
constexpr unsigned V210Pixels = V210Registers * V210RegisterPixels;
constexpr unsigned V210SourceBytes = V210Pixels / V210BlockPixels * V210BlockBytes;

constexpr uint8_t Log2(uint8_t power)
{
    uint8_t n = 0;
    while (1U << n < power)
        ++n;
    return n;
}

struct V210Indexes {
    std::array<uint8_t, 64> luma; // each pixel's two luma bytes
    std::array<uint16_t, 32> lumaShifts; // to the top ten bits of the word
    std::array<uint8_t, 64> chroma; // each 64-bit unit: U, V words of its pixels' two pairs
    std::array<uint8_t, 64> chromaBits; // each pixel's U, V: the top 8 bits of those words
};

constexpr V210Indexes V210IndexesOf(unsigned reg)
{
    V210Indexes m {};
    const unsigned window = 64 * reg;
    for (unsigned i = 0; i < V210RegisterPixels; ++i) {
        const unsigned pixel = V210RegisterPixels * reg + i, j = pixel % V210BlockPixels;
        const unsigned at = V210BlockBytes * (pixel / V210BlockPixels) - window;
        m.luma[2 * i] = static_cast<uint8_t>(at + V210LumaBytes.bytes[2 * j]);
        m.luma[2 * i + 1] = static_cast<uint8_t>(at + V210LumaBytes.bytes[2 * j + 1]);
        m.lumaShifts[i] = Log2(V210LumaFactors.bytes[2 * j]);
    }
    constexpr unsigned pairsOfGroup = V210BlockPixels / 2;
    for (unsigned unit = 0; unit < 8; ++unit)
        for (unsigned t = 0; t < 2; ++t) {
            const unsigned pair = V210RegisterPixels / 2 * reg + 2 * unit + t;
            const unsigned at = V210BlockBytes * (pair / pairsOfGroup) - window;
            for (unsigned uv = 0; uv < 2; ++uv) {
                const unsigned c = 2 * (pair % pairsOfGroup) + uv, word = 2 * t + uv;
                m.chroma[8 * unit + 2 * word] = static_cast<uint8_t>(at + V210ChromaBytes.bytes[2 * c]);
                m.chroma[8 * unit + 2 * word + 1]
                    = static_cast<uint8_t>(at + V210ChromaBytes.bytes[2 * c + 1]);
                // The sample lies 6 - log2(factor) bits up its word, its top 8 bits two above.
                const auto bit = static_cast<uint8_t>(16 * word + 8 - Log2(V210ChromaFactors.bytes[2 * c]));
                m.chromaBits[8 * unit + 4 * t + uv] = m.chromaBits[8 * unit + 4 * t + 2 + uv] = bit;
            }
        }
    return m;
}

constexpr std::array<V210Indexes, V210Registers> V210IndexTables
    = {V210IndexesOf(0), V210IndexesOf(1), V210IndexesOf(2)};

// Output bytes [64 Part, 64 Part + 64) of 32 pixels R, G, B from the packed blue-green words
// (lane L: blue bytes of pixels 8L.., then green) and the red ones (index 64 on).
template <unsigned Part> constexpr std::array<uint8_t, 64> RgbBytesIndexes()
{
    std::array<uint8_t, 64> indexes {};
    for (unsigned j = 0; j < 64 && 64 * Part + j < 3 * V210RegisterPixels; ++j) {
        const unsigned n = 64 * Part + j, pixel = n / 3, channel = n % 3;
        const unsigned at = 16 * (pixel / 8) + pixel % 8;
        indexes[j] = static_cast<uint8_t>(channel == 0 ? 64 + at : channel == 1 ? 8 + at : at);
    }
    return indexes;
}

__m512i Load512(const void* p)
{
    return _mm512_loadu_si512(p);
}

// Of bytes [from, from + 64), those below `end`.
__mmask64 BytesBelow(uint32_t end, uint32_t from)
{
    if (end <= from)
        return 0;
    return end - from >= 64 ? ~__mmask64 {0} : (__mmask64 {1} << (end - from)) - 1;
}

class V210Colour {
public:
    explicit V210Colour(const YuvCoefficients& c)
        : words_(c)
        , top10_(_mm512_set1_epi16(static_cast<int16_t>(0xFFC0)))
        , rgbFirst_(Load512(firstIndexes.data()))
        , rgbLast_(Load512(lastIndexes.data()))
    {
        for (unsigned r = 0; r < V210Registers; ++r) {
            const V210Indexes& m = V210IndexTables[r];
            luma_[r] = Load512(m.luma.data());
            lumaShifts_[r] = Load512(m.lumaShifts.data());
            chroma_[r] = Load512(m.chroma.data());
            chromaBits_[r] = Load512(m.chromaBits.data());
        }
    }

    // A block, or the first `pixels` of one (Whole false), read and written by masks.
    template <bool Whole> void Block(uint8_t* out, const uint8_t* in, uint32_t pixels) const
    {
        const uint32_t inBytes = (pixels + V210BlockPixels - 1) / V210BlockPixels * V210BlockBytes;
        const uint32_t outBytes = 3 * pixels;
        __m512i source[V210Registers + 1];
        for (unsigned k = 0; k <= V210Registers; ++k)
            source[k] = Whole ? Load512(in + 64 * k)
                              : _mm512_maskz_loadu_epi8(BytesBelow(inBytes, 64 * k), in + 64 * k);
        for (unsigned r = 0; r < V210Registers; ++r) {
            const __m512i low = source[r], high = source[r + 1];
            const __m512i words
                = _mm512_sllv_epi16(_mm512_permutex2var_epi8(low, luma_[r], high), lumaShifts_[r]);
            // The top ten bits, then their top six below them: (words & top10) | words >> 10.
            const __m512i luma = _mm512_ternarylogic_epi32(words, _mm512_srli_epi16(words, 10), top10_, 0xEC);
            // The zero-masking form: GCC 12 warns that the plain one reads an undefined register.
            const __m512i chroma = _mm512_maskz_multishift_epi64_epi8(
                ~__mmask64 {0}, chromaBits_[r], _mm512_permutex2var_epi8(low, chroma_[r], high));
            const typename YuvToRgbWords<Avx512>::Channels rgb = words_.Of(luma, chroma);
            const __m512i blueGreen = _mm512_packus_epi16(rgb.b, rgb.g),
                          red = _mm512_packus_epi16(rgb.r, rgb.r);
            const __m512i first = _mm512_permutex2var_epi8(blueGreen, rgbFirst_, red);
            const __m512i last = _mm512_permutex2var_epi8(blueGreen, rgbLast_, red);
            const uint32_t at = 3 * V210RegisterPixels * r;
            if constexpr (Whole) {
                _mm512_storeu_si512(out + at, first);
            } else {
                _mm512_mask_storeu_epi8(out + at, BytesBelow(outBytes, at), first);
            }
            constexpr __mmask64 lastBytes = 0xFFFFFFFF;
            _mm512_mask_storeu_epi8(
                out + at + 64, Whole ? lastBytes : BytesBelow(outBytes, at + 64) & lastBytes, last);
        }
    }

private:
    static constexpr std::array<uint8_t, 64> firstIndexes = RgbBytesIndexes<0>();
    static constexpr std::array<uint8_t, 64> lastIndexes = RgbBytesIndexes<1>();
    YuvToRgbWords<Avx512> words_;
    __m512i top10_, rgbFirst_, rgbLast_;
    __m512i luma_[V210Registers], lumaShifts_[V210Registers], chroma_[V210Registers],
        chromaBits_[V210Registers];
};

} // namespace

void V210LineAvx512(uint8_t* out, const uint8_t* in, uint32_t count, const YuvCoefficients& c)
{
    const V210Colour colour(c);
    uint32_t x = 0;
    for (; x + V210Pixels <= count; x += V210Pixels, in += V210SourceBytes)
        colour.Block<true>(out + 3 * size_t {x}, in, V210Pixels);
    if (x < count)
        colour.Block<false>(out + 3 * size_t {x}, in, count - x);
}

void Rgb16BlocksAvx512(int greenBits, uint8_t* out, const uint8_t* in, uint32_t blocks)
{
    if (greenBits == 6)
        Rgb16Blocks<Avx512, 6>(out, in, blocks);
    else
        Rgb16Blocks<Avx512, 5>(out, in, blocks);
}
