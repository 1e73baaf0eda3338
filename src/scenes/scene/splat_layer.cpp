#include "scenes/scene/splat_layer.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "log.h"
#include "scenes/scene/splat_kernels.h"
#include "util/shaderprogram/shaderprogram.h"

namespace splatting {

ClearedFrame g_cleared;
SplatComposite g_lastComposite = SplatComposite::None;

std::vector<HeldQuads> g_heldQuads;

bool billboardStateCanBeHeld() {
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    return mask[0] && mask[1] && mask[2] && mask[3] && !glIsEnabled(GL_SCISSOR_TEST) &&
           !glIsEnabled(GL_STENCIL_TEST) && !glIsEnabled(GL_ALPHA_TEST) && !glIsEnabled(GL_CULL_FACE);
}

HeldQuads& holdQuads(ShaderProgram* program) {
    g_heldQuads.emplace_back();
    HeldQuads& h = g_heldQuads.back();
    h.program = program;
    GLint texture = 0, activeTexture = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glActiveTexture(GLenum(activeTexture));
    h.texture = GLuint(texture);
    glGetFloatv(GL_MODELVIEW_MATRIX, h.modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, h.projection);
    glGetIntegerv(GL_VIEWPORT, h.viewport);
    glGetIntegerv(GL_BLEND_SRC_RGB, &h.blendSrc[0]);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &h.blendSrc[1]);
    glGetIntegerv(GL_BLEND_DST_RGB, &h.blendDst[0]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &h.blendDst[1]);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &h.blendEquation[0]);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &h.blendEquation[1]);
    glGetIntegerv(GL_DEPTH_FUNC, &h.depthFunc);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &h.depthMask);
    h.blended = glIsEnabled(GL_BLEND);
    h.depthTested = glIsEnabled(GL_DEPTH_TEST);
    h.multisampled = glIsEnabled(GL_MULTISAMPLE);
    return h;
}

void setCapability(GLenum capability, GLboolean on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

// Draws the held quads in the order they were drawn, each under its own state, and
// leaves the GL state, the billboard programs' "right", "up" and "size" included, as it
// found it.
void drawHeldQuads() {
    if (g_heldQuads.empty()) return;
    static const char* const kUniforms[] = {"right", "up", "size"};
    struct Saved {
        GLhandleARB program;
        GLint location[3];
        GLfloat value[3][3];
    };
    std::vector<Saved> saved;
    for (const HeldQuads& h : g_heldQuads) {
        if (std::any_of(saved.begin(), saved.end(), [&](const Saved& s) { return s.program == h.program->program; }))
            continue;
        Saved s{h.program->program, {}, {}};
        for (int u = 0; u < 3; ++u) {
            s.location[u] = glGetUniformLocationARB(s.program, kUniforms[u]);
            if (s.location[u] >= 0) glGetUniformfvARB(s.program, s.location[u], s.value[u]);
        }
        saved.push_back(s);
    }
    GLint program = 0, activeTexture = GL_TEXTURE0, texture = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    for (const HeldQuads& h : g_heldQuads) {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(h.projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(h.modelview);
        glViewport(h.viewport[0], h.viewport[1], h.viewport[2], h.viewport[3]);
        setCapability(GL_BLEND, h.blended);
        setCapability(GL_DEPTH_TEST, h.depthTested);
        setCapability(GL_MULTISAMPLE, h.multisampled);
        glBlendFuncSeparate(GLenum(h.blendSrc[0]), GLenum(h.blendDst[0]), GLenum(h.blendSrc[1]), GLenum(h.blendDst[1]));
        glBlendEquationSeparate(GLenum(h.blendEquation[0]), GLenum(h.blendEquation[1]));
        glDepthFunc(GLenum(h.depthFunc));
        glDepthMask(h.depthMask);
        bindBillboardProgram(h.program, h.texture);
        const GLuint sampler = bindParticleSampler();  // the quads face the screen, as the splats do
        for (size_t run = 0; run < h.runs.size(); ++run) {
            const int first = h.runs[run].first;
            const int end = run + 1 < h.runs.size() ? h.runs[run + 1].first : int(h.vertices.size() / 4);
            h.program->setUniform1f("size", h.runs[run].second);
            BillboardBatch::drawBillboards(h.vertices.data() + 4 * first, end - first);
        }
        if (glBindSampler) glBindSampler(0, sampler);
    }
    g_heldQuads.clear();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    for (const Saved& s : saved)
        if (s.location[0] >= 0 || s.location[1] >= 0 || s.location[2] >= 0) {
            glUseProgramObjectARB(s.program);
            if (s.location[0] >= 0) glUniform3fvARB(s.location[0], 1, s.value[0]);
            if (s.location[1] >= 0) glUniform3fvARB(s.location[1], 1, s.value[1]);
            if (s.location[2] >= 0) glUniform1fARB(s.location[2], s.value[2][0]);
        }
    glUseProgramObjectARB(GLhandleARB(program));
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    glActiveTexture(GLenum(activeTexture));
    noteSplatFrameDrawn();
}

SplatLayer g_layer;

void SplatLayer::bin() {
    // Each spark listed under every band of rows its stamp reaches, in the sparks' order
    // (a counting sort on every core: each thread counts and places a share of the sparks,
    // its entries in a band after those of the threads before it).
    const int bands = (height_ + kBandRows - 1) / kBandRows;
    const int threads = threadCount();
    auto range = [&](const SplatSpark& s, int* first, int* last) {
        const int y0 = std::max(0, s.y0), y1 = std::min(height_, s.y0 + s.height);
        *first = y0 / kBandRows;
        *last = y1 > y0 ? (y1 - 1) / kBandRows : *first - 1;
    };
    // action(slot, i) for each band b that this thread's spark i reaches, slot being the
    // thread's entry for b in binNext_.
    auto eachBand = [&](int thread, auto action) {
        size_t from, to;
        threadShare(sparkCount_, thread, threads, &from, &to);
        int* slots = binNext_.data() + size_t(thread) * size_t(bands);
        size_t at = 0;  // the index of the span's first spark among all
        for (const Span& span : spans_) {
            for (size_t i = std::max(from, at); i < std::min(to, at + span.count); ++i) {
                const SplatSpark& s = span.first[i - at];
                int first, last;
                range(s, &first, &last);
                for (int b = first; b <= last; ++b) action(slots[b], s);
            }
            at += span.count;
        }
    };
    binNext_.assign(size_t(threads) * size_t(bands), 0);
    onEveryCore([&](int thread, int) { eachBand(thread, [](int& count, const SplatSpark&) { ++count; }); });
    bandStart_.assign(size_t(bands) + 1, 0);
    int at = 0;
    for (int b = 0; b < bands; ++b) {
        bandStart_[size_t(b)] = at;
        for (int t = 0; t < threads; ++t) {
            int& slot = binNext_[size_t(t) * size_t(bands) + size_t(b)];
            const int count = slot;
            slot = at;  // from here on: where the thread's next entry in the band goes
            at += count;
        }
    }
    bandStart_[size_t(bands)] = at;
    bandItems_.resize(size_t(at));
    onEveryCore([&](int thread, int) {
        eachBand(thread, [&](int& next, const SplatSpark& s) { bandItems_[size_t(next++)] = &s; });
    });
}

namespace {
constexpr int kSparkAhead = 16, kHeaderAhead = 8, kRowsAhead = 4;

void fetch(const void* at) { _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0); }

// The first rows that a spark's part in the band starting at layer row `top` reads.
void prefetchRows(const SplatSpark& s, int top) {
    const SplatStamp& st = *s.stamp;
    const int j0 = std::max(0, top - s.y0);
    const uint16_t* first = st.pq.data() + size_t(j0) * size_t(st.stride);
    if (st.oneBlock()) {
        // A row is one cache line.
        for (int j = 0; j < 2 && j0 + j < st.height; ++j) fetch(first + size_t(j) * size_t(st.stride));
        return;
    }
    fetch(st.rowFirst.data() + size_t(s.extent) * size_t(st.height) + size_t(j0));
    fetch(st.rowEnd.data() + size_t(s.extent) * size_t(st.height) + size_t(j0));
    for (int j = 0; j < 2 && j0 + j < st.height; ++j) {
        fetch(first + size_t(j) * size_t(st.stride));
        fetch(first + size_t(j) * size_t(st.stride) + st.qOffset());
    }
}
}  // namespace

void SplatLayer::splatBands(bool glThread) {
    // One band of rows at a time in a buffer of this thread's (three planes of 16-bit
    // sums), small enough to stay in the core's cache while its sparks land.
    std::vector<uint16_t> sums(size_t(pitch_) * kBandRows * 3);
    const int bands = int(bandStart_.size()) - 1;
    for (int band; (band = nextBand_.fetch_add(1, std::memory_order_relaxed)) < bands;) {
        splatBand(band, &sums);
        bandDone_[size_t(band)].store(true, std::memory_order_release);
        if (glThread) uploadFinishedBands();
    }
}

void SplatLayer::splatBand(int band, std::vector<uint16_t>* buffer) {
    std::vector<uint16_t>& sums = *buffer;
    const size_t plane = size_t(pitch_) * kBandRows;
    uint16_t* const origin = sums.data() + kBandMargin;  // column 0 of the band's first row
    const int top = band * kBandRows, bottom = std::min(height_, top + kBandRows);
    if (bottom <= boxY0_ || top >= boxY1_) return;
    const int from = bandStart_[size_t(band)], to = bandStart_[size_t(band) + 1];
    if (way_ == SplatComposite::AddedOntoReadBack && from == to) return;  // the frame's pixels as read back
    for (int item = from; item < to; ++item) {
        // The sparks ahead are scattered over memory, and over the stamps: they are
        // fetched kSparkAhead sparks ahead, their stamps' headers kHeaderAhead ahead
        // and their first rows kRowsAhead ahead, while this one lands.
        if (item + kSparkAhead < to) fetch(bandItems_[size_t(item + kSparkAhead)]);
        if (item + kHeaderAhead < to) {
            const char* header = reinterpret_cast<const char*>(bandItems_[size_t(item + kHeaderAhead)]->stamp);
            fetch(header);
            fetch(header + 64);  // a wider stamp's row extents
        }
        if (item + kRowsAhead < to) prefetchRows(*bandItems_[size_t(item + kRowsAhead)], top);
        const SplatSpark& s = *bandItems_[size_t(item)];
        const SplatStamp& st = *s.stamp;
        st.markUsed();
        BandPart part{&s, std::max(0, top - s.y0), std::min(st.height, bottom - s.y0), std::max(0, -s.x0),
                      std::min(st.width, width_ - s.x0), top};
        if (part.right <= part.left) continue;
        splatPartFor(s, quarters_)(origin, plane, size_t(pitch_), part);
    }
    // Onto the clear colour: black with alpha 0 is what the plain resolve writes.
    uint32_t clear;
    memcpy(&clear, g_cleared.bgra, 4);
    const bool onto = way_ == SplatComposite::AddedOntoReadBack || (way_ == SplatComposite::CopiedOverClear && clear != 0);
    for (int y = std::max(top, boxY0_); y < std::min(bottom, boxY1_); ++y) {
        uint8_t* row = rgba_.data() + size_t(y) * width_ * 4;
        if (way_ == SplatComposite::CopiedOverClear && clear != 0)
            for (int x = boxX0_; x < boxX1_; ++x) memcpy(row + size_t(x) * 4, &clear, 4);
        const uint16_t* rowSums = origin + size_t(y - top) * pitch_;
        resolveSumsRow(onto, quarters_, rowSums, plane, row, boxX0_, boxX1_);
    }
    std::fill(sums.begin(), sums.end(), uint16_t(0));
}

void SplatLayer::open(const int viewport[4], bool fourSamples) {
    if (!spans_.empty() && (!std::equal(viewport, viewport + 4, viewport_) || fourSamples != quarters_)) composite();
    if (!spans_.empty()) return;
    std::copy(viewport, viewport + 4, viewport_);
    quarters_ = fourSamples;
    if (viewport_[2] != width_ || viewport_[3] != height_) {
        width_ = viewport_[2];
        height_ = viewport_[3];
        // Rows with margins of 16 values either side (see kBandMargin).
        pitch_ = width_ + 2 * kBandMargin;
        rgba_.assign(size_t(width_) * height_ * 4, 0);
    }
    boxX0_ = width_;
    boxY0_ = height_;
    boxX1_ = boxY1_ = 0;
}

void SplatLayer::add(const void* owner, const std::vector<SplatSpark>& sparks, const int box[4]) {
    if (sparks.empty()) return;
    boxX0_ = std::min(boxX0_, std::max(0, box[0]));
    boxY0_ = std::min(boxY0_, std::max(0, box[1]));
    boxX1_ = std::max(boxX1_, std::min(width_, box[2]));
    boxY1_ = std::max(boxY1_, std::min(height_, box[3]));
    spans_.push_back({owner, sparks.data(), sparks.size()});
    sparkCount_ += sparks.size();
}

bool SplatLayer::holds(const void* owner) const {
    return std::any_of(spans_.begin(), spans_.end(), [&](const Span& span) { return span.owner == owner; });
}

void SplatLayer::forget(const void* owner) {
    for (const Span& span : spans_)
        if (span.owner == owner) sparkCount_ -= span.count;
    spans_.erase(std::remove_if(spans_.begin(), spans_.end(), [&](const Span& span) { return span.owner == owner; }),
                 spans_.end());
}

// The layer reaches the frame by a framebuffer blit where it can, which a software
// renderer does as a memory copy; that spares the full-box quad llvmpipe would shade,
// sample and blend (at 1280x720 about 6-8 ms a frame single-sampled, more with samples).
// - A frame that holds nothing but its clear: the sums are added onto the clear colour.
//   A multisampled frame takes the blit too: the GL copies a single-sampled source into
//   every sample, as the quad over equal samples writes them.
// - A single-sampled frame: its pixels under the layer's box are read back and the sums
//   added to them with saturation (the blend's own arithmetic, so the pixels are those
//   of the quad).
// Otherwise the quad: a multisampled frame's samples cannot be read back one by one, and
// a colour mask, sRGB writes, several draw buffers, coverage from alpha or a colour
// buffer of other than 8 bits change what the quad writes.
SplatComposite SplatLayer::way() const {
    if (!framebuffer_) return SplatComposite::Quad;
    GLint sampleBuffers = 0, secondDrawBuffer = GL_NONE, maxDrawBuffers = 1, drawFramebuffer = 0,
          drawBuffer = GL_BACK, bits[3] = {0, 0, 0};
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &maxDrawBuffers);
    if (maxDrawBuffers > 1) glGetIntegerv(GL_DRAW_BUFFER1, &secondDrawBuffer);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glGetIntegerv(GL_RED_BITS, &bits[0]);
    glGetIntegerv(GL_GREEN_BITS, &bits[1]);
    glGetIntegerv(GL_BLUE_BITS, &bits[2]);
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    const bool srgb = (GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_sRGB) && glIsEnabled(GL_FRAMEBUFFER_SRGB);
    if (secondDrawBuffer != GL_NONE || !mask[0] || !mask[1] || !mask[2] || !mask[3] || srgb || bits[0] != 8 ||
        bits[1] != 8 || bits[2] != 8)
        return SplatComposite::Quad;
    const bool cleared = g_cleared.holdsOnlyTheClear && g_cleared.drawFramebuffer == drawFramebuffer &&
                         g_cleared.drawBuffer == drawBuffer;
    if (sampleBuffers == 0) return cleared ? SplatComposite::CopiedOverClear : SplatComposite::AddedOntoReadBack;
    // Into every sample: a blit's own rule from GL 3.0 (before it, an error).
    const bool replicates = GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object;
    const bool coverage = glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE) || glIsEnabled(GL_SAMPLE_COVERAGE) ||
                          (GLEW_VERSION_3_2 && glIsEnabled(GL_SAMPLE_MASK));
    return cleared && replicates && !coverage ? SplatComposite::CopiedOverClear : SplatComposite::Quad;
}

namespace {
// The pixel store set for the layer's box in rgba_ (rows of `width` pixels, the box from
// (x0, y0), no buffer object) while it lives, for unpacking (uploads) or packing (reads);
// the GL's own settings come back after.
class BoxInLayer {
public:
    BoxInLayer(bool unpack, int width, int x0, int y0) : unpack_(unpack) {
        const GLenum* names = unpack ? kUnpack : kPack;
        for (int i = 0; i < 5; ++i) glGetIntegerv(names[i], &saved_[i]);
        glBindBuffer(unpack ? GL_PIXEL_UNPACK_BUFFER : GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(names[0], width);
        glPixelStorei(names[1], x0);
        glPixelStorei(names[2], y0);
        glPixelStorei(names[3], 4);
    }
    ~BoxInLayer() {
        const GLenum* names = unpack_ ? kUnpack : kPack;
        for (int i = 0; i < 4; ++i) glPixelStorei(names[i], saved_[i]);
        glBindBuffer(unpack_ ? GL_PIXEL_UNPACK_BUFFER : GL_PIXEL_PACK_BUFFER, GLuint(saved_[4]));
    }
    BoxInLayer(const BoxInLayer&) = delete;
    BoxInLayer& operator=(const BoxInLayer&) = delete;

private:
    static constexpr GLenum kUnpack[5] = {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS,
                                          GL_UNPACK_ALIGNMENT, GL_PIXEL_UNPACK_BUFFER_BINDING};
    static constexpr GLenum kPack[5] = {GL_PACK_ROW_LENGTH, GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS, GL_PACK_ALIGNMENT,
                                        GL_PIXEL_PACK_BUFFER_BINDING};
    bool unpack_;
    GLint saved_[5] = {0, 0, 0, 4, 0};
};
}  // namespace

void SplatLayer::readFrame() {
    GLint drawFramebuffer = 0, readFramebuffer = 0, drawBuffer = GL_BACK, readBuffer = GL_BACK;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(drawFramebuffer));
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);  // the draw framebuffer's own
    glReadBuffer(GLenum(drawBuffer));
    {
        const BoxInLayer box(false, width_, boxX0_, boxY0_);
        glReadPixels(viewport_[0] + boxX0_, viewport_[1] + boxY0_, boxX1_ - boxX0_, boxY1_ - boxY0_, GL_BGRA,
                     GL_UNSIGNED_BYTE, rgba_.data());
    }
    glReadBuffer(GLenum(readBuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
}

void SplatLayer::makeTexture() {
    if (texture_ && textureWidth_ == width_ && textureHeight_ == height_) return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (!texture_) glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    textureWidth_ = width_;
    textureHeight_ = height_;
    // The texture as a blit's source, where the GL offers blits and can attach it.
    if (!glGenFramebuffers || !glBindFramebuffer || !glFramebufferTexture2D || !glCheckFramebufferStatus ||
        !glBlitFramebuffer || !glDeleteFramebuffers)
        return;
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const bool complete = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    if (!complete) {
        glDeleteFramebuffers(1, &framebuffer_);
        framebuffer_ = 0;
    }
}

void SplatLayer::uploadFinishedBands() {
    // The layer's texture is bound and the unpacking set to the box's columns (composite).
    const int bands = int(bandStart_.size()) - 1;
    int end = uploadedBands_;
    while (end < bands && bandDone_[size_t(end)].load(std::memory_order_acquire)) ++end;
    const int y0 = std::max(boxY0_, uploadedBands_ * kBandRows), y1 = std::min(boxY1_, end * kBandRows);
    uploadedBands_ = end;
    if (y1 > y0)
        glTexSubImage2D(GL_TEXTURE_2D, 0, boxX0_, y0, boxX1_ - boxX0_, y1 - y0, GL_BGRA, GL_UNSIGNED_BYTE,
                        rgba_.data() + size_t(y0) * size_t(width_) * 4);
}

void SplatLayer::blitOntoFrame() {
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    const int x = viewport_[0], y = viewport_[1];
    glBlitFramebuffer(boxX0_, boxY0_, boxX1_, boxY1_, x + boxX0_, y + boxY0_, x + boxX1_, y + boxY1_,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
}

void SplatLayer::addQuad() {
    // The layer added to the frame, pixel for pixel over the viewport it was splatted
    // under; the frame's alpha is kept.
    GLint viewport[4], blendSrc[2], blendDst[2], program = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrc[0]);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrc[1]);
    glGetIntegerv(GL_BLEND_DST_RGB, &blendDst[0]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDst[1]);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    const GLboolean blended = glIsEnabled(GL_BLEND), depthTested = glIsEnabled(GL_DEPTH_TEST),
                    lit = glIsEnabled(GL_LIGHTING), arbVertex = glIsEnabled(GL_VERTEX_PROGRAM_ARB),
                    arbFragment = glIsEnabled(GL_FRAGMENT_PROGRAM_ARB);
    ShaderProgram::unbind();
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    const GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
    GLint envMode = GL_MODULATE;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, double(width_), 0.0, double(height_), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const float x0 = float(boxX0_), y0 = float(boxY0_), x1 = float(boxX1_), y1 = float(boxY1_);
    const float w = float(width_), h = float(height_);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(x0 / w, y0 / h);
    glVertex2f(x0, y0);
    glTexCoord2f(x1 / w, y0 / h);
    glVertex2f(x1, y0);
    glTexCoord2f(x1 / w, y1 / h);
    glVertex2f(x1, y1);
    glTexCoord2f(x0 / w, y1 / h);
    glVertex2f(x0, y1);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    if (!textured) glDisable(GL_TEXTURE_2D);
    if (!blended) glDisable(GL_BLEND);
    if (depthTested) glEnable(GL_DEPTH_TEST);
    if (lit) glEnable(GL_LIGHTING);
    glBlendFuncSeparate(GLenum(blendSrc[0]), GLenum(blendDst[0]), GLenum(blendSrc[1]), GLenum(blendDst[1]));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glUseProgramObjectARB(GLhandleARB(program));
    if (arbVertex) glEnable(GL_VERTEX_PROGRAM_ARB);
    if (arbFragment) glEnable(GL_FRAGMENT_PROGRAM_ARB);
}

void SplatLayer::composite() {
    if (!spans_.empty() && boxX1_ > boxX0_ && boxY1_ > boxY0_) {
        GLint particleTexture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &particleTexture);
        makeTexture();
        way_ = way();
        g_lastComposite = way_;
        if (way_ == SplatComposite::AddedOntoReadBack) readFrame();
        bin();
        const size_t bands = bandStart_.size() - 1;
        if (bandDoneSize_ < bands) {
            bandDone_.reset(new std::atomic<bool>[bands]);
            bandDoneSize_ = bands;
        }
        for (size_t b = 0; b < bands; ++b) bandDone_[b].store(false, std::memory_order_relaxed);
        nextBand_.store(0, std::memory_order_relaxed);
        uploadedBands_ = 0;
        glBindTexture(GL_TEXTURE_2D, texture_);
        {
            const BoxInLayer box(true, width_, boxX0_, 0);
            onEveryCore([this](int thread, int) { splatBands(thread == 0); });
            uploadFinishedBands();
        }
        if (way_ != SplatComposite::Quad)
            blitOntoFrame();
        else
            addQuad();
        glBindTexture(GL_TEXTURE_2D, GLuint(particleTexture));
        CHECK_GL();
        noteSplatFrameDrawn();
    }
    drawHeldQuads();
    CHECK_GL();
    spans_.clear();
    sparkCount_ = 0;
    // No spark points into a stamp now: a cache past its budget may start afresh.
    trimSplatStamps();
}

}  // namespace splatting

using namespace splatting;

void compositeSplatLayer() { g_layer.composite(); }

void noteSplatFrameCleared() {
    GLfloat colour[4] = {0, 0, 0, 0};
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &g_cleared.drawFramebuffer);
    glGetIntegerv(GL_DRAW_BUFFER, &g_cleared.drawBuffer);
    // Only a clear of the whole buffer to levels that need no rounding (0 and 1 among
    // them) is known here pixel for pixel.
    bool exact = !glIsEnabled(GL_SCISSOR_TEST) && mask[0] && mask[1] && mask[2] && mask[3];
    static const int kBgraOfRgba[4] = {2, 1, 0, 3};
    for (int c = 0; c < 4; ++c) {
        const float level = std::min(1.0f, std::max(0.0f, colour[c])) * 255.0f;
        exact = exact && level == std::floor(level);
        g_cleared.bgra[kBgraOfRgba[c]] = uint8_t(level);
    }
    g_cleared.holdsOnlyTheClear = exact;
}

void noteSplatFrameDrawn() { g_cleared.holdsOnlyTheClear = false; }

SplatComposite lastSplatComposite() { return g_lastComposite; }

