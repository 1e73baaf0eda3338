/*
 * Builds and caches a particle texture's stamps for the software particle path: each stamp is the
 * pixel footprint of a square of one edge (in quarter pixels), one sub-pixel phase (in eighths)
 * and one sample mode, held as two 16-bit planes P and Q with per-row spans above each threshold.
 * Texels come from the GL's mip levels read back, or from a given RGBA square box-filtered into
 * levels. stamp() builds a missing stamp from modelled texels, while warm() builds every phase up
 * to an edge at once through buildAll(), with texels sampled by the GL where it can. Stamps live
 * in a flat table indexed by key(). trim() frees stamps unused since its last call, above the
 * warmed edges, once their bytes pass the budget.
 */
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "log.h"
#include "scenes/scene/antialiasing.h"
#include "scenes/scene/splat_kernels.h"
#include "scenes/scene/splat_texels.h"
#include "scenes/scene/splats.h"

using namespace splatting;

// Binds the texture and leaves it bound. The side must be a power of two because the levels halve
// down to 1 and taps() wraps by masking with side - 1.
SplatStamps::SplatStamps(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint wrap = GL_REPEAT, width = 0, height = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    if (width != height || width <= 0 || (width & (width - 1)))
        FATAL("The particle texture is %ix%i; the software particle path needs a square of a power of two",
              int(width), int(height));
    wrap_ = GLenum(wrap);
    side_ = width;
    texture_ = texture;
    // The GL samples the stamps through the texture's own filter (splat_texels.h): a
    // texture of equal texels filtered otherwise has stamps of its own.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter_[0]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter_[1]);
    if (GLEW_EXT_texture_filter_anisotropic) {
        GLfloat anisotropy = 1.0f;
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        // Scaled into an integer beside the two filters: an anisotropy of 1 gives 16, and 4 gives
        // 64.
        filter_[2] = GLint(anisotropy * 16.0f);
    }
    GLint pack = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // One level per GL mip level, each read whole. A side of 64 gives 7 levels: 64, 32, 16, 8, 4,
    // 2 and 1.
    for (int level = 0, s = side_; s >= 1; ++level, s >>= 1) {
        levels_.emplace_back(size_t(s) * s * 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, levels_.back().data());
    }
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    double r = 0, g = 0, b = 0;
    for (size_t i = 0; i < levels_[0].size(); i += 4) {
        r += levels_[0][i];
        g += levels_[0][i + 1];
        b += levels_[0][i + 2];
    }
    // Ratios of the texture's total green and blue to its total red over level 0; a texture with
    // no red gets 1 for both. For example, sums r = 1000 and g = 500 give green_ = 0.5.
    green_ = r > 0 ? float(g / r) : 1.0f;
    blue_ = r > 0 ? float(b / r) : 1.0f;
    CHECK_GL();
}

// Builds the mip chain itself. The side is taken as a power of two, because the loop halves it and
// taps() masks with side - 1.
SplatStamps::SplatStamps(const uint8_t* rgba, int side, GLenum wrap, size_t cacheBytes)
    : wrap_(wrap), side_(side), cacheBudget_(cacheBytes) {
    levels_.emplace_back(rgba, rgba + size_t(side) * side * 4);
    for (int s = side / 2; s >= 1; s /= 2) {
        const std::vector<uint8_t>& up = levels_.back();
        std::vector<uint8_t> down(size_t(s) * s * 4);
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x)
                for (int c = 0; c < 4; ++c) {
                    // Channel c of texel (2x + dx, 2y + dy) in the level above, whose side is 2s.
                    auto at = [&](int dx, int dy) { return up[(size_t(2 * y + dy) * 2 * s + 2 * x + dx) * 4 + c]; };
                    // A rounded mean of the 2x2 block: 10, 11, 11 and 11 give (43 + 2) / 4 = 11.
                    down[(size_t(y) * s + x) * 4 + c] = uint8_t((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
                }
        levels_.push_back(std::move(down));
    }
    double r = 0, g = 0, b = 0;
    for (size_t i = 0; i < levels_[0].size(); i += 4) {
        r += levels_[0][i];
        g += levels_[0][i + 1];
        b += levels_[0][i + 2];
    }
    green_ = r > 0 ? float(g / r) : 1.0f;
    blue_ = r > 0 ? float(b / r) : 1.0f;
}

SplatStamps::~SplatStamps() {
    for (SplatStamp* s : cache_) delete s;
}

// The GL's linear filter along one axis: the two texels and the far one's weight, with u =
// coordinate * side - 0.5. On a side of 8, 0.5 gives texels 3 and 4 at weight 0.5. A coordinate of
// 0 gives u = -0.5, so repeat wrap yields 7 and 0, while clamp yields 0 and 0.
SplatStamps::Taps SplatStamps::taps(int level, float coordinate) const {
    const int side = side_ >> level;
    const float u = coordinate * float(side) - 0.5f;
    const float fu = floorf(u);
    auto wrap = [&](int x) { return wrap_ == GL_REPEAT ? x & (side - 1) : x < 0 ? 0 : x >= side ? side - 1 : x; };
    const int x0 = int(fu);
    return {wrap(x0), wrap(x0 + 1), u - fu};
}

// Bilinear red and alpha on one level, scaled to 0..1. `across` picks columns and `up` picks rows.
void SplatStamps::sample(int level, const Taps& across, const Taps& up, float* red, float* alpha) const {
    const size_t side = size_t(side_ >> level);
    const uint8_t* texels = levels_[size_t(level)].data();
    const uint8_t* t00 = texels + (size_t(up.first) * side + size_t(across.first)) * 4;
    const uint8_t* t10 = texels + (size_t(up.first) * side + size_t(across.second)) * 4;
    const uint8_t* t01 = texels + (size_t(up.second) * side + size_t(across.first)) * 4;
    const uint8_t* t11 = texels + (size_t(up.second) * side + size_t(across.second)) * 4;
    const float a = across.weight, b = up.weight;
    auto channel = [&](int c) {
        const float bottom = float(t00[c]) + (float(t10[c]) - float(t00[c])) * a;
        const float topRow = float(t01[c]) + (float(t11[c]) - float(t01[c])) * a;
        return (bottom + (topRow - bottom) * b) * (1.0f / 255.0f);
    };
    *red = channel(0);
    *alpha = channel(3);
}

namespace {
// What key() was made from.
struct StampKey {
    int edgeQuarters, px, py;
    bool fourSamples;
};
// Undoes key(): the low bit is the sample mode, and the rest is edge * 64 + py * 8 + px. Key 427
// gives 213, which is edge 3, px 5 and py 2, at four samples.
StampKey decodeStampKey(int key) {
    const int phases = key >> 1;
    return {phases / (kSplatPhases * kSplatPhases), phases % kSplatPhases, (phases / kSplatPhases) % kSplatPhases,
            (key & 1) != 0};
}

// The square of a stamp's edge and phases, in pixels, and the stamp's size.
StampSquare stampSquare(int edgeQuarters, int px, int py) {
    StampSquare s;
    s.edge = float(edgeQuarters) * 0.25f;
    s.fx = float(px) / float(kSplatPhases);
    s.fy = float(py) / float(kSplatPhases);
    SplatStamps::size(edgeQuarters, px, py, &s.width, &s.height);
    return s;
}
}  // namespace

std::vector<float> SplatStamps::modelTexels(const StampSquare& square) const {
    const float edge = square.edge, fx = square.fx, fy = square.fy;
    const int width = square.width, height = square.height;
    // Texels per pixel along both axes: the level of detail of the GL's trilinear filter.
    const float lambda = edge > 0.0f ? log2f(float(side_) / edge) : 0.0f;
    const int maxLevel = int(levels_.size()) - 1;
    int level0 = 0, level1 = 0;
    float blend = 0.0f;
    if (lambda > 0.0f) {
        level0 = std::min(int(floorf(lambda)), maxLevel);
        level1 = std::min(level0 + 1, maxLevel);
        // The last level has no coarser one to blend toward.
        blend = level0 == maxLevel ? 0.0f : lambda - floorf(lambda);
    }
    // The square's texture coordinate is affine in the pixel: each column's and each
    // row's texels and weights on both levels, found once.
    std::vector<Taps> columns(size_t(width) * 2), rows(size_t(height) * 2);
    for (int k = 0; k < width; ++k) {
        // Pixel k's centre measured from the square's left side, in edges: with an edge of 2 and
        // fx 0.25, pixel 0 sits at 0.125.
        const float s = (float(k) + 0.5f - fx) / edge;
        columns[size_t(k) * 2] = taps(level0, s);
        columns[size_t(k) * 2 + 1] = taps(level1, s);
    }
    for (int j = 0; j < height; ++j) {
        const float t = (float(j) + 0.5f - fy) / edge;
        rows[size_t(j) * 2] = taps(level0, t);
        rows[size_t(j) * 2 + 1] = taps(level1, t);
    }
    // Row-major, with red then alpha for each pixel. Level 1 is sampled only when the blend is
    // nonzero.
    std::vector<float> texels(size_t(width) * size_t(height) * 2);
    for (int j = 0; j < height; ++j)
        for (int k = 0; k < width; ++k) {
            const Taps* column = &columns[size_t(k) * 2];
            const Taps* row = &rows[size_t(j) * 2];
            float red, alpha;
            sample(level0, column[0], row[0], &red, &alpha);
            if (blend > 0.0f) {
                float red1, alpha1;
                sample(level1, column[1], row[1], &red1, &alpha1);
                red = red + (red1 - red) * blend;
                alpha = alpha + (alpha1 - alpha) * blend;
            }
            texels[(size_t(j) * size_t(width) + size_t(k)) * 2] = red;
            texels[(size_t(j) * size_t(width) + size_t(k)) * 2 + 1] = alpha;
        }
    return texels;
}

void SplatStamps::build(SplatStamp* stamp, int edgeQuarters, int px, int py, bool fourSamples,
                        const float* texels) const {
    const StampSquare square = stampSquare(edgeQuarters, px, py);
    const float edge = square.edge, fx = square.fx, fy = square.fy;
    stamp->width = square.width;
    stamp->height = square.height;
    // Values per row: 32 up to a width of 16, and otherwise twice the width rounded up to 16, plus
    // 16 more. A width of 20 gives 2 * (32 + 16) = 96. Zero-filled, so pixels that are not covered
    // add nothing.
    stamp->stride = stamp->width <= 16 ? 32 : 2 * (((stamp->width + 15) & ~15) + 16);
    stamp->pq.assign(size_t(stamp->stride) * stamp->height, 0);
    // Extent e's span on row j lives at e * height + j.
    stamp->rowFirst.assign(size_t(stamp->height) * kSplatExtents, 0);
    stamp->rowEnd.assign(size_t(stamp->height) * kSplatExtents, 0);
    std::vector<float> modelled;
    if (!texels) {
        modelled = modelTexels(square);
        texels = modelled.data();
    }
    // The samples inside the square, as bits: a column's by x and a row's by y (at 1
    // sample all four bits stand for the centre).
    auto inside = [&](float at, float from) { return at >= from && at < from + edge; };
    std::vector<uint8_t> columnSamples(size_t(stamp->width)), rowSamples(size_t(stamp->height));
    for (int k = 0; k < stamp->width; ++k)
        for (int n = 0; n < 4; ++n)
            if (inside(float(k) + (fourSamples ? kStandardSamples4[n][0] : 0.5f), fx)) columnSamples[size_t(k)] |= uint8_t(1 << n);
    for (int j = 0; j < stamp->height; ++j)
        for (int n = 0; n < 4; ++n)
            if (inside(float(j) + (fourSamples ? kStandardSamples4[n][1] : 0.5f), fy)) rowSamples[size_t(j)] |= uint8_t(1 << n);
    // lrintf's rounding without the library call.
    auto roundToInt = [](float v) { return _mm_cvtss_si32(_mm_set_ss(v)); };
    for (int j = 0; j < stamp->height; ++j)
        for (int k = 0; k < stamp->width; ++k) {
            // At 1 sample the bits match in all four or in none, so covered is 0 or 4.
            const int covered = __builtin_popcount(columnSamples[size_t(k)] & rowSamples[size_t(j)]);
            if (!covered) continue;
            // Shaded at the pixel's centre, as the GL shades a multisampled pixel.
            const float red = texels[(size_t(j) * size_t(stamp->width) + size_t(k)) * 2];
            const float alpha = texels[(size_t(j) * size_t(stamp->width) + size_t(k)) * 2 + 1];
            // Alpha to the fourth weights Q against P: alpha 1 gives w = 0.6, and alpha 0.5 gives
            // w = 0.0375.
            const float core = alpha * alpha;
            const float w = 0.6f * core * core;
            const size_t i = stamp->at(j, k);
            // At 4 samples the GL writes the fragment's colour, rounded, into each sample
            // covered, and the resolve averages them: P and Q are the whole fragment's,
            // and P's low bits hold the count of samples covered less one.
            const float share = (fourSamples ? 1.0f : float(covered) * 0.25f) * 65535.0f;
            int pValue = roundToInt(red * (1.0f - w) * share);
            // covered - 1 runs from 0 to 3.
            if (fourSamples) pValue = (pValue & ~kSplatCountMask) | (covered - 1);
            stamp->pq[i] = uint16_t(pValue);
            stamp->pq[i + stamp->qOffset()] = uint16_t(roundToInt(red * w * share));
            stamp->pMax = std::max(stamp->pMax, stamp->pq[i]);
            stamp->qMax = std::max(stamp->qMax, stamp->pq[i + stamp->qOffset()]);
        }
    // An extent's rows run from its first row with a pixel to its last.
    for (int e = 0; e < kSplatExtents; ++e) {
        // Each extent starts empty (first = height, end = 0), and the rows found below narrow it
        // in.
        stamp->extentRows[e][0] = uint16_t(stamp->height);
        stamp->extentRows[e][1] = 0;
    }
    // Each row's extents: a pixel before the first reaching one threshold cannot reach
    // a higher one, so each threshold's scan goes on from the one before.
    auto light = [&](int j, int k) { return int(stamp->p(j, k)) + stamp->q(j, k); };
    for (int j = 0; j < stamp->height; ++j) {
        // first and end carry over from one threshold to the next. Once a row's span is empty,
        // every later extent of that row is stored as 0, 0.
        int first = 0, end = stamp->width;
        for (int e = 0; e < kSplatExtents; ++e) {
            const int threshold = kSplatExtentThresholds[e];
            while (first < end && light(j, first) < threshold) ++first;
            while (end > first && light(j, end - 1) < threshold) --end;
            stamp->rowFirst[size_t(e) * stamp->height + j] = uint16_t(end > first ? first : 0);
            stamp->rowEnd[size_t(e) * stamp->height + j] = uint16_t(end > first ? end : 0);
            if (end > first) {
                stamp->extentRows[e][0] = std::min(stamp->extentRows[e][0], uint16_t(j));
                stamp->extentRows[e][1] = uint16_t(j + 1);
            }
        }
    }
}

// The phase px/8 plus the edge 2q/8, rounded up. Edge 5 quarters at px 7 gives (7 + 10 + 7) >> 3 =
// 3 pixels, matching ceil(0.875 + 1.25).
void SplatStamps::size(int edgeQuarters, int px, int py, int* width, int* height) {
    // ceil(phase / 8 + edge / 4) pixels, in eighths.
    static_assert(kSplatPhases == 8, "the stamp's size is counted in eighths of a pixel");
    *width = std::max(1, (px + 2 * edgeQuarters + 7) >> 3);
    *height = std::max(1, (py + 2 * edgeQuarters + 7) >> 3);
}

int SplatStamps::key(int edgeQuarters, int px, int py, bool fourSamples) {
    constexpr int kPhasePairs = kSplatPhases * kSplatPhases;
    // A unique slot in keep()'s table for each edge up to kMaxEdgeQuarters. key(3, 5, 2, true) =
    // (213 << 1) | 1 = 427.
    return ((edgeQuarters * kPhasePairs + py * kSplatPhases + px) << 1) | (fourSamples ? 1 : 0);
}

namespace {
// What a cached stamp holds: its P and Q, its row extents and itself.
size_t stampBytes(const SplatStamp& s) {
    // Counts the vectors' elements, not their capacity.
    return (s.pq.size() + s.rowFirst.size() + s.rowEnd.size()) * sizeof(uint16_t) + sizeof(SplatStamp);
}
}  // namespace

// The table is made on the first keep, with one slot for every key that key() can give. The budget
// counts each kept stamp's bytes.
void SplatStamps::keep(int key, SplatStamp* stamp) {
    constexpr size_t kKeys = size_t(kMaxEdgeQuarters + 1) * kSplatPhases * kSplatPhases * 2;
    if (cache_.empty()) cache_.assign(kKeys, nullptr);
    cache_[size_t(key)] = stamp;
    cachedBytes_ += stampBytes(*stamp);
}

// On a miss, the stamp is built from modelled texels, not the GL's, and is marked used so that the
// next trim() keeps it.
const SplatStamp* SplatStamps::stamp(int edgeQuarters, int px, int py, bool fourSamples) {
    const int k = key(edgeQuarters, px, py, fourSamples);
    if (const SplatStamp* s = cached(k)) {
        s->markUsed();
        return s;
    }
    SplatStamp* made = new SplatStamp;
    build(made, edgeQuarters, px, py, fourSamples, nullptr);
    keep(k, made);
    made->markUsed();
    return made;
}

// The GL's texels are fetched on the calling thread. The builds then run in parallel, and keep()
// runs serially afterwards, so the table and the byte count are only ever touched by one thread.
void SplatStamps::buildAll(const std::vector<int>& keys, bool sampledByTheGl) {
    // The GL's texels a share of the keys at a time: those of every stamp warmed at
    // 1920x1080 would take 150 MB at once, those of 2048 stamps 60 MB.
    constexpr size_t kKeysAtOnce = 512;
    for (size_t first = 0; first < keys.size(); first += kKeysAtOnce) {
        const std::vector<int> share(keys.begin() + long(first),
                                     keys.begin() + long(std::min(keys.size(), first + kKeysAtOnce)));
        std::vector<SplatStamp*> made(share.size(), nullptr);
        std::vector<std::vector<float>> texels;
        if (sampledByTheGl) glTexels(share, &texels);
        // Thread t builds entries t, t + threads and so on, so each slot of `made` has one writer.
        auto work = [&](int thread, int threads) {
            for (size_t i = size_t(thread); i < share.size(); i += size_t(threads)) {
                const StampKey k = decodeStampKey(share[i]);
                made[i] = new SplatStamp;
                build(made[i], k.edgeQuarters, k.px, k.py, k.fourSamples, texels.empty() ? nullptr : texels[i].data());
            }
        };
        // A thread costs more than a stamp or two.
        if (share.size() < 8)
            work(0, 1);
        else
            onEveryCore(work);
        for (size_t i = 0; i < share.size(); ++i) keep(share[i], made[i]);
    }
}

// Returns no texels when there is no texture, the texture has been deleted, or an earlier sampling
// attempt failed. buildAll() then passes null, and build() models the texels instead.
void SplatStamps::glTexels(const std::vector<int>& keys, std::vector<std::vector<float>>* texels) const {
    texels->clear();
    // A texture deleted since (its stamps outlive it) leaves the model's texels.
    if (!texture_ || glSamplingFailed_ || !glIsTexture(texture_)) return;
    std::vector<StampSquare> squares;
    for (int key : keys) {
        const StampKey k = decodeStampKey(key);
        squares.push_back(stampSquare(k.edgeQuarters, k.px, k.py));
    }
    if (!renderStampTexels(texture_, squares, texels)) {
        // Set once, so every later call skips the GL.
        glSamplingFailed_ = true;
        logLine("particles: the GL cannot sample the stamps; they model its trilinear filter\n");
    }
}

// Below the budget, nothing is freed. Otherwise the byte count is recounted from zero. Each visit
// clears a stamp's used flag, so a stamp survives the next trim only if it is used again. Stamps
// at or below the warmed edge of their sample mode are always kept: key 427 has edge 3, so it
// stays while warmedEdges_[1] is at least 3.
void SplatStamps::trim() {
    if (cachedBytes_ <= cacheBudget_) return;
    constexpr int kPhasePairs = kSplatPhases * kSplatPhases;
    cachedBytes_ = 0;
    for (size_t key = 0; key < cache_.size(); ++key) {
        SplatStamp*& s = cache_[key];
        if (!s) continue;
        const bool used = __atomic_exchange_n(&s->used, false, __ATOMIC_RELAXED);
        if (used || int(key >> 1) / kPhasePairs <= warmedEdges_[key & 1]) {
            cachedBytes_ += stampBytes(*s);
            continue;
        }
        delete s;
        s = nullptr;
    }
}

// Builds every stamp still missing for edges 1 up to the clamped edge, at phases stepped by
// splatPhaseStep(edge), with texels sampled by the GL. It then records the edge, so that trim()
// keeps those stamps.
void SplatStamps::warm(int maxEdgeQuarters, bool fourSamples) {
    maxEdgeQuarters = std::min(maxEdgeQuarters, kMaxEdgeQuarters);
    int& warmed = warmedEdges_[fourSamples ? 1 : 0];
    if (warmed >= maxEdgeQuarters) return;  // kept through trim()
    std::vector<int> missing;
    for (int edge = 1; edge <= maxEdgeQuarters; ++edge)
        for (int py = 0; py < kSplatPhases; py += splatPhaseStep(edge))
            for (int px = 0; px < kSplatPhases; px += splatPhaseStep(edge)) {
                const int k = key(edge, px, py, fourSamples);
                if (!cached(k)) missing.push_back(k);
            }
    buildAll(missing, true);
    warmed = maxEdgeQuarters;
}

