#include "scenes/scene/splats.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "log.h"
#include "scenes/scene/antialiasing.h"
#include "scenes/scene/splat_kernels.h"
#include "scenes/scene/splat_layer.h"
#include "util/shaderprogram/shaderprogram.h"

using namespace splatting;

namespace {
// One set of stamps per particle texture (textures of equal texels and filtering share
// one), kept for the process's life.
std::vector<SplatStamps*> g_stamps;
std::vector<std::pair<GLuint, SplatStamps*>> g_stampsOfTexture;
std::vector<GLuint> g_notedTextures;

SplatStamps* stampsFor(GLuint texture) {
    for (const auto& [name, stamps] : g_stampsOfTexture)
        if (name == texture) return stamps;
    SplatStamps* made = new SplatStamps(texture);
    SplatStamps* chosen = made;
    for (SplatStamps* s : g_stamps)
        if (s->sameTexels(*made)) chosen = s;
    if (chosen == made)
        g_stamps.push_back(made);
    else
        delete made;
    g_stampsOfTexture.emplace_back(texture, chosen);
    return chosen;
}

}  // namespace

void splatting::trimSplatStamps() {
    for (SplatStamps* stamps : g_stamps) stamps->trim();
}

void noteSplatTexture(GLuint texture) {
    if (std::find(g_notedTextures.begin(), g_notedTextures.end(), texture) == g_notedTextures.end())
        g_notedTextures.push_back(texture);
}

bool splatTexturesNoted() { return !g_notedTextures.empty(); }

void warmNotedSplatTextures() {
    GLint bound = 0, viewport[4] = {0, 0, 0, 0};
    const int samples = frameLookSamples();
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // A spark's width grows with the frame's height: in a taller frame the same sparks
    // need wider stamps, and more bytes of them.
    const double scale = std::max(1.0, double(viewport[3]) / double(kWarmSplatHeight));
    const int edgeQuarters = std::min(kMaxEdgeQuarters, int(std::lround(kWarmSplatPixels * 4 * scale)));
    const size_t budget = size_t(double(SplatStamps::kStampCacheBytes) * scale * scale);
    const auto started = std::chrono::steady_clock::now();
    size_t before = 0, after = 0;
    for (SplatStamps* s : g_stamps) before += s->cachedBytes();
    for (GLuint texture : g_notedTextures) {
        SplatStamps* stamps = stampsFor(texture);
        stamps->setBudget(std::max(budget, stamps->budget()));
        stamps->warm(edgeQuarters, samples == 4);
    }
    for (SplatStamps* s : g_stamps) after += s->cachedBytes();
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    if (after != before)
        logLine("particles: stamps of sparks up to %i px made ahead, %.1f MiB in %.2f s\n", edgeQuarters / 4,
                double(after - before) / 1048576.0,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

SplatBatch::SplatBatch(int capacity) : quads_(capacity), capacity_(capacity) {
    inputs_.reserve(size_t(capacity > 0 ? capacity : 1));
}

SplatBatch::~SplatBatch() { g_layer.forget(this); }

void SplatBatch::start(GLuint texture, bool srcAlpha) {
    // The layer reads this batch's sparks where they lie: those of a draw before reach
    // the frame before they are replaced.
    if (g_layer.holds(this)) g_layer.composite();
    stamps_ = stampsFor(texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    srcAlpha_ = srcAlpha;
    inputs_.clear();
    runs_.clear();
    splats_ = 0;
    quads_.clear();
    quadRuns_.clear();
    quadSizes_.clear();
    samples_ = frameLookSamples();
    glGetIntegerv(GL_VIEWPORT, viewport_);
    warmNotedSplatTextures();
    // The first batch of a layer: a software GL starts on what the frame holds so far (its
    // clear) on its own threads while this one prepares and splats, instead of at the upload.
    if (g_layer.empty()) glFlush();
}

void SplatBatch::begin(float size) {
    Run run;
    GLfloat projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, run.modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += projection[k * 4 + r] * run.modelview[c * 4 + k];
            run.mvp[c * 4 + r] = sum;
        }
    // The square's half edge in pixels at w = 1: size along the camera's axes, through
    // the projection's scale, times half the viewport.
    run.halfX = projection[0] * size * float(viewport_[2]) * 0.5f;
    run.halfY = projection[5] * size * float(viewport_[3]) * 0.5f;
    runs_.push_back(run);
    quadSizes_.push_back(size);
}

void SplatBatch::add(float x, float y, float z, float r, float g, float b, float a) {
    if (!(a > 0.0f) || int(inputs_.size()) >= capacity_ || runs_.empty()) return;
    inputs_.push_back({x, y, z, r, g, b, a, int(runs_.size()) - 1});
}

namespace {
// lrintf's rounding (to nearest, ties to even) and floorf without the library calls,
// for values well within an int (a spark's corner lies near the viewport).
int roundToInt(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }
int floorToInt(float v) {
    const int i = int(v);
    return float(i) > v ? i - 1 : i;
}
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
// Eight floats at a time, for projectEight (lambdas would not take its target).
#define SPLAT_AVX2 __attribute__((target("avx2"), always_inline)) inline
SPLAT_AVX2 __m256 all8(float f) { return _mm256_set1_ps(f); }
SPLAT_AVX2 __m256 mul8(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
SPLAT_AVX2 __m256 add8(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
SPLAT_AVX2 __m256 sub8(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
// m times (x, y, z, 1), component c of the column-major 4x4 matrix, summed in the
// scalar code's order.
SPLAT_AVX2 __m256 transform8(const float* m, int c, __m256 x, __m256 y, __m256 z) {
    return add8(add8(add8(mul8(all8(m[c]), x), mul8(all8(m[4 + c]), y)), mul8(all8(m[8 + c]), z)), all8(m[12 + c]));
}
// clamp01 of eight: 0 for NaN, as the scalar form.
SPLAT_AVX2 __m256 clamp8(__m256 c) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 below1 = _mm256_blendv_ps(one, c, _mm256_cmp_ps(c, one, _CMP_LT_OQ));
    return _mm256_and_ps(below1, _mm256_cmp_ps(c, _mm256_setzero_ps(), _CMP_GT_OQ));
}
SPLAT_AVX2 __m256i floor8(__m256 v) {
    return _mm256_cvttps_epi32(_mm256_round_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}
#undef SPLAT_AVX2
}  // namespace

// What an input projects to: nothing (outside the view or too faint), a quad, or a spark of
// edge `edge` (quarter pixels) whose square's lower-left corner is (left, bottom) on the
// grid of phases, with its colour terms.
struct SplatBatch::Projected {
    enum Fate : uint8_t { Culled, Quad, Splat } fate;
    int edge, left, bottom;
    uint16_t k[3], m[3], alpha;
};

SplatBatch::Projected SplatBatch::project(const Input& in) const {
    const Run& run = runs_[size_t(in.run)];
    const float width = float(viewport_[2]), height = float(viewport_[3]);
    Projected out;
    out.fate = Projected::Culled;
    const float x = in.x, y = in.y, z = in.z;
    float clip[4];
    for (int c = 0; c < 4; ++c) clip[c] = run.mvp[c] * x + run.mvp[4 + c] * y + run.mvp[8 + c] * z + run.mvp[12 + c];
    const float w = clip[3];
    if (!(clip[2] >= -w) || !(clip[2] <= w) || !(w > 0.0f)) return out;
    const float hx = run.halfX / w, hy = run.halfY / w;
    const float cx = (clip[0] / w + 1.0f) * 0.5f * width, cy = (clip[1] / w + 1.0f) * 0.5f * height;
    if (cx + hx <= 0.0f || cx - hx >= width || cy + hy <= 0.0f || cy - hy >= height) return out;
    const int edgeX = roundToInt(hx * 8.0f), edgeY = roundToInt(hy * 8.0f);
    if (edgeY > kMaxEdgeQuarters || edgeX != edgeY) {
        out.fate = Projected::Quad;
        return out;
    }
    // billboard.frag's colour: saturation doubled about the brightest channel, whitened
    // towards it in the core, times the depth cue of billboard.vert.
    const float c[3] = {clamp01(in.r), clamp01(in.g), clamp01(in.b)};
    const float peak = std::max(c[0], std::max(c[1], c[2]));
    const float* mv = run.modelview;
    float eye[3];
    for (int e = 0; e < 3; ++e) eye[e] = mv[e] * x + mv[4 + e] * y + mv[8 + e] * z + mv[12 + e];
    const float distance = sqrtf(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
    const float glow = std::min(1.25f, std::max(0.5f, 1.4f - distance / 110.0f));
    for (int ch = 0; ch < 3; ++ch) {
        const float saturated = std::max(peak - (peak - c[ch]) * 2.0f, 0.0f);
        // 1/128 levels per unit of the stamp's 16-bit P and Q.
        out.k[ch] = uint16_t(roundToInt(128.0f * 255.0f * glow * ratio_[ch] * saturated));
        out.m[ch] = uint16_t(roundToInt(128.0f * 255.0f * glow * ratio_[ch] * peak));
    }
    // Under (SRC_ALPHA, ONE) the alpha, as the blender takes it (8 bits), fades the
    // colour after its clamp to 1: a glow above 1 in a faded spark adds no more.
    out.alpha = uint16_t(srcAlpha_ ? roundToInt(clamp01(in.a) * 255.0f) : 255);
    // The stamp is placed by its centre, the nearest phase to the spark's: half its edge
    // (edgeY quarters) is edgeY eighths. Placed by its corner, the centre would also move
    // by half the edge's rounding, and the sharp core of a small spark shows a shift of
    // 1/16 pixel (at 4 samples, 16 of the 72 finale frames at 1280x720 had under 99% of
    // their pixels within 8 levels of the quads', against 9 placed by the centre).
    const float phases = float(kSplatPhases);
    out.edge = edgeY;
    out.left = floorToInt(cx * phases + 0.5f) - edgeY;
    out.bottom = floorToInt(cy * phases + 0.5f) - edgeY;
    out.fate = Projected::Splat;
    return out;
}

// The same for the eight inputs from `first` on, all under one begin(), eight at a time:
// every operation is the scalar one's, in its order, so the results are the same bits.
__attribute__((target("avx2"))) void SplatBatch::projectEight(const Input* first, Projected out[8]) const {
    const Run& run = runs_[size_t(first->run)];
    // The eight inputs (eight 32-bit fields each) transposed: v[f] holds field f of each.
    __m256 v[8];
    for (int i = 0; i < 8; ++i) v[i] = _mm256_loadu_ps(reinterpret_cast<const float*>(first + i));
    {
        const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
        const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
        const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
        const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
        const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
        const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
        const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
        const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
        v[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
        v[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
        v[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
        v[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
        v[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
        v[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
        v[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
        v[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
    }
    const __m256 x = v[0], y = v[1], z = v[2];
    const __m256 clip0 = transform8(run.mvp, 0, x, y, z), clip1 = transform8(run.mvp, 1, x, y, z), clip2 = transform8(run.mvp, 2, x, y, z),
                 w = transform8(run.mvp, 3, x, y, z);
    const __m256 zero = _mm256_setzero_ps(), one = all8(1.0f);
    // Ordered comparisons: false where a value is NaN, as in the scalar tests.
    __m256 inside = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(clip2, sub8(zero, w), _CMP_GE_OQ),
                                                _mm256_cmp_ps(clip2, w, _CMP_LE_OQ)),
                                  _mm256_cmp_ps(w, zero, _CMP_GT_OQ));
    const __m256 hx = _mm256_div_ps(all8(run.halfX), w), hy = _mm256_div_ps(all8(run.halfY), w);
    const __m256 width = all8(float(viewport_[2])), height = all8(float(viewport_[3]));
    const __m256 cx = mul8(mul8(add8(_mm256_div_ps(clip0, w), one), all8(0.5f)), width);
    const __m256 cy = mul8(mul8(add8(_mm256_div_ps(clip1, w), one), all8(0.5f)), height);
    // Kept where the scalar test (x <= 0, x >= width) is false, NaN included.
    inside = _mm256_and_ps(inside, _mm256_cmp_ps(add8(cx, hx), zero, _CMP_NLE_UQ));
    inside = _mm256_and_ps(inside, _mm256_cmp_ps(sub8(cx, hx), width, _CMP_NGE_UQ));
    inside = _mm256_and_ps(inside, _mm256_cmp_ps(add8(cy, hy), zero, _CMP_NLE_UQ));
    inside = _mm256_and_ps(inside, _mm256_cmp_ps(sub8(cy, hy), height, _CMP_NGE_UQ));
    const int insideBits = _mm256_movemask_ps(inside);
    if (!insideBits) {
        for (int i = 0; i < 8; ++i) out[i].fate = Projected::Culled;
        return;
    }
    const __m256 eight = all8(8.0f);
    alignas(32) int edgeX[8], edgeY[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(edgeX), _mm256_cvtps_epi32(mul8(hx, eight)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(edgeY), _mm256_cvtps_epi32(mul8(hy, eight)));
    const __m256 c[3] = {clamp8(v[3]), clamp8(v[4]), clamp8(v[5])};
    const __m256 peak = _mm256_max_ps(c[0], _mm256_max_ps(c[1], c[2]));
    const __m256 eye0 = transform8(run.modelview, 0, x, y, z), eye1 = transform8(run.modelview, 1, x, y, z),
                 eye2 = transform8(run.modelview, 2, x, y, z);
    const __m256 distance = _mm256_sqrt_ps(add8(add8(mul8(eye0, eye0), mul8(eye1, eye1)), mul8(eye2, eye2)));
    const __m256 glow =
        _mm256_min_ps(_mm256_max_ps(sub8(all8(1.4f), _mm256_div_ps(distance, all8(110.0f))), all8(0.5f)), all8(1.25f));
    const __m256 scale = mul8(all8(128.0f * 255.0f), glow);
    alignas(32) int k[3][8], m[3][8], alpha[8], left[8], bottom[8];
    for (int ch = 0; ch < 3; ++ch) {
        const __m256 saturated = _mm256_max_ps(sub8(peak, mul8(sub8(peak, c[ch]), all8(2.0f))), zero);
        const __m256 channelScale = mul8(scale, all8(ratio_[ch]));
        _mm256_store_si256(reinterpret_cast<__m256i*>(k[ch]), _mm256_cvtps_epi32(mul8(channelScale, saturated)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(m[ch]), _mm256_cvtps_epi32(mul8(channelScale, peak)));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(alpha), _mm256_cvtps_epi32(mul8(clamp8(v[6]), all8(255.0f))));
    const __m256 phases = all8(float(kSplatPhases)), half = all8(0.5f);
    const __m256i halfEdge = _mm256_load_si256(reinterpret_cast<const __m256i*>(edgeY));
    _mm256_store_si256(reinterpret_cast<__m256i*>(left),
                       _mm256_sub_epi32(floor8(add8(mul8(cx, phases), half)), halfEdge));
    _mm256_store_si256(reinterpret_cast<__m256i*>(bottom),
                       _mm256_sub_epi32(floor8(add8(mul8(cy, phases), half)), halfEdge));
    for (int i = 0; i < 8; ++i) {
        Projected& o = out[i];
        if (!(insideBits & (1 << i))) {
            o.fate = Projected::Culled;
            continue;
        }
        if (edgeY[i] > kMaxEdgeQuarters || edgeX[i] != edgeY[i]) {
            o.fate = Projected::Quad;
            continue;
        }
        o.fate = Projected::Splat;
        for (int ch = 0; ch < 3; ++ch) {
            o.k[ch] = uint16_t(k[ch][i]);
            o.m[ch] = uint16_t(m[ch][i]);
        }
        o.alpha = uint16_t(srcAlpha_ ? alpha[i] : 255);
        o.edge = edgeY[i];
        o.left = left[i];
        o.bottom = bottom[i];
    }
}

int SplatBatch::stampKey(const Projected& p) const {
    const int left = splatPhaseFor(p.edge, p.left), bottom = splatPhaseFor(p.edge, p.bottom);
    return SplatStamps::key(p.edge, left & (kSplatPhases - 1), bottom & (kSplatPhases - 1), samples_ == 4);
}

void SplatBatch::place(const Projected& p, int input, Prepared* out) const {
    if (p.fate == Projected::Culled) return;
    if (p.fate == Projected::Quad) {
        out->quads.push_back(input);
        return;
    }
    const int extent = splatExtent(p.k, p.m, p.alpha);
    if (extent < 0) return;
    // Made in place: a spark made on the stack and copied in is read back whole before its
    // fields' narrow stores have landed, a stall on every spark.
    SplatSpark& spark = out->sparks.emplace_back();
    std::copy(p.k, p.k + 3, spark.k);
    std::copy(p.m, p.m + 3, spark.m);
    spark.alpha = p.alpha;
    spark.extent = uint8_t(extent);
    spark.fadeFactor = splatFadeFactor(spark.alpha);
    const int left = splatPhaseFor(p.edge, p.left), bottom = splatPhaseFor(p.edge, p.bottom);
    const int px = left & (kSplatPhases - 1), py = bottom & (kSplatPhases - 1);
    spark.x0 = left >> kSplatPhaseShift;
    spark.y0 = bottom >> kSplatPhaseShift;
    int stampWidth, stampHeight;
    SplatStamps::size(p.edge, px, py, &stampWidth, &stampHeight);
    spark.width = int16_t(stampWidth);
    spark.height = int16_t(stampHeight);
    // Stamps met before are found here, on every core; the others once all are built.
    const int key = stampKey(p);
    spark.stamp = stamps_->cached(key);
    if (!spark.stamp) out->unstamped.push_back({int(out->sparks.size()) - 1, key});
    out->box[0] = std::min(out->box[0], spark.x0);
    out->box[1] = std::min(out->box[1], spark.y0);
    out->box[2] = std::max(out->box[2], spark.x0 + stampWidth);
    out->box[3] = std::max(out->box[3], spark.y0 + stampHeight);
}

void SplatBatch::prepare(int thread, int threads) {
    size_t from, to;
    threadShare(inputs_.size(), thread, threads, &from, &to);
    Prepared& out = prepared_[size_t(thread)];
    out.sparks.clear();
    out.unstamped.clear();
    out.quads.clear();
    out.box[0] = out.box[1] = INT32_MAX;
    out.box[2] = out.box[3] = INT32_MIN;
    const bool wide = haveAvx2();
    size_t i = from;
    while (i < to) {
        // Eight at a time where eight inputs of one begin() follow.
        if (wide && i + 8 <= to && inputs_[i].run == inputs_[i + 7].run) {
            Projected eight[8];
            projectEight(&inputs_[i], eight);
            // Their stamps' places in the cache, fetched while the first ones are placed.
            for (const Projected& p : eight)
                if (p.fate == Projected::Splat)
                    stamps_->prefetchCached(stampKey(p));
            for (int j = 0; j < 8; ++j) place(eight[j], int(i) + j, &out);
            i += 8;
        } else {
            place(project(inputs_[i]), int(i), &out);
            ++i;
        }
    }
}

void SplatBatch::resolveStamps() {
    g_layer.open(viewport_, samples_ == 4);
    // The stamps no spark of this batch has met yet, once each, built on every core.
    std::vector<int> missing;
    for (const Prepared& p : prepared_)
        for (const auto& [index, key] : p.unstamped) missing.push_back(key);
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    stamps_->buildAll(missing, false);
    for (Prepared& p : prepared_) {
        for (const auto& [index, key] : p.unstamped) p.sparks[size_t(index)].stamp = stamps_->cached(key);
        g_layer.add(this, p.sparks, p.box);
        splats_ += int(p.sparks.size());
    }
    // Quads in the order they were added, under the size of their begin().
    int run = -1;
    for (const Prepared& p : prepared_)
        for (int i : p.quads) {
            const Input& in = inputs_[size_t(i)];
            while (run < in.run) {
                quadRuns_.push_back(quads_.count());
                ++run;
            }
            quads_.add(in.x, in.y, in.z, in.r, in.g, in.b, in.a);
        }
    while (run + 1 < int(runs_.size())) {
        quadRuns_.push_back(quads_.count());
        ++run;
    }
}

void SplatBatch::draw(ShaderProgram* billboard) {
    ratio_[0] = 1.0f;
    ratio_[1] = stamps_->greenRatio();
    ratio_[2] = stamps_->blueRatio();
    prepared_.resize(size_t(threadCount()));
    onEveryCore([this](int thread, int threads) { prepare(thread, threads); });
    resolveStamps();
    if (quads_.count() == 0) return;
    if (g_cleared.holdsOnlyTheClear && billboardStateCanBeHeld()) {
        HeldQuads& held = holdQuads(billboard);
        held.vertices.assign(quads_.vertices(), quads_.vertices() + 4 * quads_.count());
        for (size_t run = 0; run < quadRuns_.size(); ++run) held.runs.emplace_back(quadRuns_[run], quadSizes_[run]);
        CHECK_GL();
        return;
    }
    // Quads held before reach the frame first, so that every quad keeps its place.
    if (!g_heldQuads.empty()) g_layer.composite();
    billboard->bind();
    const GLuint sampler = bindParticleSampler();  // the quads face the screen, as the splats do
    for (size_t run = 0; run < quadRuns_.size(); ++run) {
        const int first = quadRuns_[run];
        const int end = run + 1 < quadRuns_.size() ? quadRuns_[run + 1] : quads_.count();
        if (end <= first) continue;
        billboard->setUniform1f("size", quadSizes_[run]);
        quads_.draw(first, end - first);
        noteSplatFrameDrawn();
    }
    if (glBindSampler) glBindSampler(0, sampler);
    CHECK_GL();
}
