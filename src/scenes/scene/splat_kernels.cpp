#include "scenes/scene/splat_kernels.h"

#include <immintrin.h>

#include <algorithm>

namespace splatting {
namespace {

// The rows of a band part within the spark's extent, [j0, j1), and in row j its span:
// where its first column lands in the band's sums and lies in the stamp's P values, and
// its count of columns, within the extent and the layer (false for none). A stamp of one
// block (OneBlock) spans its whole block whatever the row holds.
class PartRows {
public:
    PartRows(const BandPart& part, uint16_t* sums, size_t pitch)
        : part_(part), st_(*part.spark->stamp), sums_(sums), pitch_(ptrdiff_t(pitch)) {
        const int extent = part.spark->extent;
        rowFirst_ = st_.rowFirst.data() + size_t(extent) * size_t(st_.height);
        rowEnd_ = st_.rowEnd.data() + size_t(extent) * size_t(st_.height);
        j0 = std::max(part.j0, int(st_.extentRows[extent][0]));
        j1 = std::min(part.j1, int(st_.extentRows[extent][1]));
    }
    template <bool OneBlock>
    bool span(int j, uint16_t** out, const uint16_t** p, int* columns) const {
        int k0 = 0, k1 = 16;
        if (!OneBlock) {
            k0 = std::max(part_.left, int(rowFirst_[j]));
            k1 = std::min(part_.right, int(rowEnd_[j]));
            if (k1 <= k0) return false;
        }
        const SplatSpark& s = *part_.spark;
        *out = sums_ + ptrdiff_t(s.y0 + j - part_.top) * pitch_ + ptrdiff_t(s.x0 + k0);
        *p = st_.pq.data() + st_.at(j, k0);
        *columns = k1 - k0;
        return true;
    }
    int j0, j1;

private:
    const BandPart& part_;
    const SplatStamp& st_;
    uint16_t* sums_;
    ptrdiff_t pitch_;
    const uint16_t *rowFirst_, *rowEnd_;
};

// A band part into the band's planes, 8 pixels a step: each pixel's colour
// v = (P K + Q M) / 2^16 in 1/128 levels, at most 255 levels, rounded to levels, faded by
// the alpha (x = v a: (x + x / 256 + 128) / 256 is x / 255 rounded), at 4 samples
// (Quarters) times the samples covered (P's low bits plus one, see SplatStamp), and
// added with saturation. A step may reach past a row's last pixel in the extent: the
// pixels outside the spark's extent add nothing (see SplatSpark), and past the stamp's
// last column lie zeros. A stamp of one block (OneBlock, see SplatStamp) takes its whole
// block in every row of the extent: its rows are one step of 16 whatever they hold, and
// the band's margins hold a block that reaches past the layer's edges.
template <bool OneBlock, bool Quarters>
void splatPartSse2(uint16_t* sums, size_t plane, size_t pitch, const BandPart& part) {
    const SplatSpark& s = *part.spark;
    const SplatStamp& st = *s.stamp;
    const __m128i k[3] = {_mm_set1_epi16(short(s.k[0])), _mm_set1_epi16(short(s.k[1])), _mm_set1_epi16(short(s.k[2]))};
    const __m128i m[3] = {_mm_set1_epi16(short(s.m[0])), _mm_set1_epi16(short(s.m[1])), _mm_set1_epi16(short(s.m[2]))};
    const __m128i half = _mm_set1_epi16(64), top = _mm_set1_epi16(255 * 128);
    const __m128i alpha = _mm_set1_epi16(short(s.alpha)), round255 = _mm_set1_epi16(128);
    const __m128i countBits = _mm_set1_epi16(kSplatCountMask), one = _mm_set1_epi16(1);
    const bool fades = s.alpha != 255;
    const size_t qOffset = st.qOffset();
    const PartRows rows(part, sums, pitch);
    for (int j = rows.j0; j < rows.j1; ++j) {
        uint16_t* out;
        const uint16_t* p;
        int columns;
        if (!rows.span<OneBlock>(j, &out, &p, &columns)) continue;
        const uint16_t* q = p + qOffset;
        for (int i = 0; i < columns; i += 8) {
            __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i qv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
            __m128i count = one;
            if (Quarters) {
                count = _mm_add_epi16(_mm_and_si128(pv, countBits), one);
                pv = _mm_andnot_si128(countBits, pv);
            }
            for (int c = 0; c < 3; ++c) {
                __m128i v = _mm_adds_epu16(_mm_mulhi_epu16(pv, k[c]), _mm_mulhi_epu16(qv, m[c]));
                // Unsigned minimum through saturation: v - (v - top) is min(v, top).
                v = _mm_subs_epu16(v, _mm_subs_epu16(v, top));
                v = _mm_srli_epi16(_mm_adds_epu16(v, half), 7);
                if (fades) {
                    const __m128i x = _mm_mullo_epi16(v, alpha);
                    v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), round255), 8);
                }
                if (Quarters) v = _mm_mullo_epi16(v, count);
                __m128i* at = reinterpret_cast<__m128i*>(out + size_t(c) * plane + i);
                _mm_storeu_si128(at, _mm_adds_epu16(_mm_loadu_si128(at), v));
            }
        }
    }
}

// A spark's terms for the AVX2 kernel, each in every 16-bit lane.
struct Avx2Terms {
    __m256i k[3], m[3], half, top, alpha, round255, factor, countBits, one;
};

template <bool Clamp, int Fade>
__attribute__((target("avx2"), always_inline)) inline __m256i avx2Level(__m256i pv, __m256i qv, __m256i k, __m256i m,
                                                                      const Avx2Terms& t) {
    __m256i v = _mm256_adds_epu16(_mm256_mulhi_epu16(pv, k), _mm256_mulhi_epu16(qv, m));
    if (Clamp) v = _mm256_min_epu16(v, t.top);
    v = _mm256_srli_epi16(_mm256_adds_epu16(v, t.half), 7);
    if (Fade == 1) {
        v = _mm256_mulhrs_epi16(v, t.factor);
    } else if (Fade == 2) {
        const __m256i x = _mm256_mullo_epi16(v, t.alpha);
        v = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), t.round255), 8);
    }
    return v;
}

// 16 pixels of one row: P at p, Q at q, into the three planes from out.
template <bool Clamp, int Fade, bool Quarters>
__attribute__((target("avx2"), always_inline)) inline void avx2Step(const uint16_t* p, const uint16_t* q, uint16_t* out,
                                                                  size_t plane, const Avx2Terms& t) {
    __m256i pv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i qv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    __m256i count = t.one;
    if (Quarters) {
        count = _mm256_add_epi16(_mm256_and_si256(pv, t.countBits), t.one);
        pv = _mm256_andnot_si256(t.countBits, pv);
    }
    __m256i v0 = avx2Level<Clamp, Fade>(pv, qv, t.k[0], t.m[0], t);
    __m256i v1 = avx2Level<Clamp, Fade>(pv, qv, t.k[1], t.m[1], t);
    __m256i v2 = avx2Level<Clamp, Fade>(pv, qv, t.k[2], t.m[2], t);
    if (Quarters) {
        v0 = _mm256_mullo_epi16(v0, count);
        v1 = _mm256_mullo_epi16(v1, count);
        v2 = _mm256_mullo_epi16(v2, count);
    }
    __m256i* a0 = reinterpret_cast<__m256i*>(out);
    __m256i* a1 = reinterpret_cast<__m256i*>(out + plane);
    __m256i* a2 = reinterpret_cast<__m256i*>(out + 2 * plane);
    _mm256_storeu_si256(a0, _mm256_adds_epu16(_mm256_loadu_si256(a0), v0));
    _mm256_storeu_si256(a1, _mm256_adds_epu16(_mm256_loadu_si256(a1), v1));
    _mm256_storeu_si256(a2, _mm256_adds_epu16(_mm256_loadu_si256(a2), v2));
}

// The same as splatPartSse2, 16 pixels a step, for a spark whose pixels may pass 255
// levels (Clamp) and whose alpha fades it in one rounding multiply (Fade 1), in the 8-bit
// arithmetic of the SSE2 form (Fade 2) or not at all (Fade 0).
template <bool Clamp, int Fade, bool OneBlock, bool Quarters>
__attribute__((target("avx2"))) void splatPartAvx2(uint16_t* sums, size_t plane, size_t pitch,
                                                   const BandPart& part) {
    const SplatSpark& s = *part.spark;
    const SplatStamp& st = *s.stamp;
    Avx2Terms t;
    for (int c = 0; c < 3; ++c) {
        t.k[c] = _mm256_set1_epi16(short(s.k[c]));
        t.m[c] = _mm256_set1_epi16(short(s.m[c]));
    }
    t.half = _mm256_set1_epi16(64);
    t.top = _mm256_set1_epi16(255 * 128);
    t.alpha = _mm256_set1_epi16(short(s.alpha));
    t.round255 = _mm256_set1_epi16(128);
    t.factor = _mm256_set1_epi16(s.fadeFactor);
    t.countBits = _mm256_set1_epi16(kSplatCountMask);
    t.one = _mm256_set1_epi16(1);
    const size_t qOffset = st.qOffset();
    const PartRows rows(part, sums, pitch);
    if (OneBlock) {
        // Whole blocks, row after row: what span<true> gives, with the pointers held here
        // (the stores may alias anything, which would reload them from the stamp each row).
        if (rows.j1 <= rows.j0) return;
        uint16_t* out;
        const uint16_t* p;
        int columns;
        rows.span<true>(rows.j0, &out, &p, &columns);
        const size_t stride = size_t(st.stride);
        for (int j = rows.j0; j < rows.j1; ++j, p += stride, out += pitch)
            avx2Step<Clamp, Fade, Quarters>(p, p + qOffset, out, plane, t);
        return;
    }
    for (int j = rows.j0; j < rows.j1; ++j) {
        uint16_t* out;
        const uint16_t* p;
        int columns;
        if (!rows.span<false>(j, &out, &p, &columns)) continue;
        for (int i = 0; i < columns; i += 16) avx2Step<Clamp, Fade, Quarters>(p + i, p + qOffset + i, out + i, plane, t);
    }
}

// Whether a pixel of the spark's stamp may pass 255 levels: the kernel's sum of the two
// products at the stamp's largest P and Q.
bool sparkClamps(const SplatSpark& spark) {
    int most = 0;
    for (int c = 0; c < 3; ++c)
        most = std::max(most, int((uint32_t(spark.stamp->pMax) * spark.k[c]) >> 16) +
                                  int((uint32_t(spark.stamp->qMax) * spark.m[c]) >> 16));
    return most > 255 * 128;
}

template <bool Quarters>
SplatPart avx2PartFor(const SplatSpark& s) {
    const int fade = s.alpha == 255 ? 0 : s.fadeFactor ? 1 : 2;
    static const SplatPart parts[2][2][3] = {
        {{splatPartAvx2<false, 0, false, Quarters>, splatPartAvx2<false, 1, false, Quarters>,
          splatPartAvx2<false, 2, false, Quarters>},
         {splatPartAvx2<true, 0, false, Quarters>, splatPartAvx2<true, 1, false, Quarters>,
          splatPartAvx2<true, 2, false, Quarters>}},
        {{splatPartAvx2<false, 0, true, Quarters>, splatPartAvx2<false, 1, true, Quarters>,
          splatPartAvx2<false, 2, true, Quarters>},
         {splatPartAvx2<true, 0, true, Quarters>, splatPartAvx2<true, 1, true, Quarters>,
          splatPartAvx2<true, 2, true, Quarters>}}};
    return parts[s.stamp->oneBlock() ? 1 : 0][sparkClamps(s) ? 1 : 0][fade];
}

// Sums of one row (three planes `plane` apart; in levels, or in quarter levels where
// Quarters) to BGRA8 pixels [x0, x1), alpha 0: the GL's own order on little-endian
// machines, uploaded without a swizzle. Onto (the frame's pixels read back into `out`):
// added to them with saturation, as the GL's (ONE, ONE) blend adds the layer, and their
// alpha kept.
template <bool Onto, bool Quarters>
void resolveRow(const uint16_t* sums, size_t plane, uint8_t* out, int x0, int x1) {
    const __m128i zero = _mm_setzero_si128();
    // Quarter levels, at most 4 * 255, to levels rounded (the resolve's average).
    auto levels = [](__m128i v) {
        if (!Quarters) return v;
        v = _mm_subs_epu16(v, _mm_subs_epu16(v, _mm_set1_epi16(4 * 255)));
        return _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(2)), 2);
    };
    int x = x0;
    for (; x + 8 <= x1; x += 8) {
        const __m128i r = levels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x)));
        const __m128i g = levels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + plane + x)));
        const __m128i b = levels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 2 * plane + x)));
        auto bytes = [&](__m128i v) {
            // Unsigned saturation of 16-bit values to 255 before the signed pack.
            return _mm_packus_epi16(_mm_subs_epu16(v, _mm_subs_epu16(v, _mm_set1_epi16(255))), zero);
        };
        const __m128i bg = _mm_unpacklo_epi8(bytes(b), bytes(g));  // B G pairs
        const __m128i ra = _mm_unpacklo_epi8(bytes(r), zero);      // R 0 pairs
        __m128i* at = reinterpret_cast<__m128i*>(out + size_t(x) * 4);
        __m128i low = _mm_unpacklo_epi16(bg, ra), high = _mm_unpackhi_epi16(bg, ra);
        if (Onto) {
            low = _mm_adds_epu8(low, _mm_loadu_si128(at));
            high = _mm_adds_epu8(high, _mm_loadu_si128(at + 1));
        }
        _mm_storeu_si128(at, low);
        _mm_storeu_si128(at + 1, high);
    }
    for (; x < x1; ++x) {
        auto level = [](unsigned v) { return Quarters ? (std::min(v, 4u * 255u) + 2) / 4 : v; };
        const unsigned v[3] = {level(sums[x]), level(sums[plane + x]), level(sums[2 * plane + x])};
        uint8_t* pixel = out + size_t(x) * 4;
        for (int c = 0; c < 3; ++c) {
            const unsigned sum = std::min(255u, v[2 - c]) + (Onto ? pixel[c] : 0u);
            pixel[c] = uint8_t(std::min(255u, sum));
        }
        if (!Onto) pixel[3] = 0;
    }
}

struct FadeTables {
    int16_t factor[256];
    int16_t firstLevel[256];  // the least level that fades to 1 or more; 256 where none does
};

const FadeTables& fadeTables() {
    static const FadeTables tables = [] {
        FadeTables t{};
        for (int a = 0; a < 256; ++a) {
            // Each level v bounds f to an interval: v f + 2^14 within [fade, fade + 1) 2^15.
            long low = 0, high = 32767;
            for (int v = 1; v < 256; ++v) {
                const long fade = splatFadeLevel(v, a);
                low = std::max(low, (fade * 32768 - 16384 + v - 1) / v);
                high = std::min(high, ((fade + 1) * 32768 - 16385) / v);
            }
            t.factor[a] = low <= high ? int16_t(low) : 0;
            t.firstLevel[a] = 256;
            for (int v = 255; v >= 1; --v)
                if (splatFadeLevel(v, a) >= 1) t.firstLevel[a] = int16_t(v);
        }
        return t;
    }();
    return tables;
}

}  // namespace

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

SplatPart splatPartFor(const SplatSpark& s, bool quarters) {
    if (haveAvx2()) return quarters ? avx2PartFor<true>(s) : avx2PartFor<false>(s);
    if (quarters) return s.stamp->oneBlock() ? splatPartSse2<true, true> : splatPartSse2<false, true>;
    return s.stamp->oneBlock() ? splatPartSse2<true, false> : splatPartSse2<false, false>;
}

void resolveSumsRow(bool onto, bool quarters, const uint16_t* sums, size_t plane, uint8_t* out, int x0, int x1) {
    if (quarters)
        (onto ? resolveRow<true, true> : resolveRow<false, true>)(sums, plane, out, x0, x1);
    else
        (onto ? resolveRow<true, false> : resolveRow<false, false>)(sums, plane, out, x0, x1);
}

}  // namespace splatting

int16_t splatFadeFactor(int alpha) {
    return alpha >= 0 && alpha < 255 ? splatting::fadeTables().factor[alpha] : 0;
}

int splatExtent(const uint16_t k[3], const uint16_t m[3], int alpha) {
    const int least = alpha >= 255 ? 1 : alpha <= 0 ? 256 : splatting::fadeTables().firstLevel[alpha];
    if (least > 255) return -1;
    // A level v needs (P k + Q m) / 2^16 >= 128 v - 64 in some channel, and P k + Q m is
    // at most (P + Q) max(k, m).
    uint32_t most = 0;
    for (int c = 0; c < 3; ++c) most = std::max(most, uint32_t(std::max(k[c], m[c])));
    if (most == 0) return -1;
    // The largest threshold T at most ceil(needed / most), that is with (T - 1) most < needed:
    // the thresholds rise, so that holds for the first ones, and counting them takes no
    // branch to mispredict.
    const uint64_t needed = (uint64_t(least) * 128 - 64) << 16;
    int extent = 0;
    for (int e = 1; e < kSplatExtents; ++e) extent += uint64_t(kSplatExtentThresholds[e] - 1) * most < needed;
    return extent;
}

