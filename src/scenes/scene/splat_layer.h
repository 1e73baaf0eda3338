// The frame's layer of the particle scenes' software path (splats.h): the sparks of the
// batches drawn since the last composite, splatted into sums on every core and added to
// the frame; what the frame holds since its last clear, and the wide sparks' quads held
// back until the layer has reached it.
#pragma once

#include <GL/glew.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "scenes/scene/billboards.h"
#include "scenes/scene/splats.h"

class ShaderProgram;

namespace splatting {

// The frame's layer: the sparks of every batch drawn since the last composite.
class SplatLayer {
public:
    // Opens the layer for a batch drawn under `viewport` into a frame of 4 samples or
    // not: a layer still open under another viewport or sample count is composited first.
    void open(const int viewport[4], bool fourSamples);
    // Sparks of `owner` that lie within `box` (x0, y0, x1, y1 in the layer's pixels,
    // unclipped). They are read where they lie, not copied: the owner keeps them as they
    // are until the composite (see holds).
    void add(const void* owner, const std::vector<SplatSpark>& sparks, const int box[4]);
    bool holds(const void* owner) const;
    // Drops the owner's sparks unsplatted (a batch destroyed before the composite).
    void forget(const void* owner);
    void composite();
    bool empty() const { return spans_.empty(); }

private:
    void bin();
    // Splats every band on every core; the GL's thread uploads the rows finished so far
    // between its bands, while the others splat theirs.
    void splatBands(bool glThread);
    void splatBand(int band, std::vector<uint16_t>* sums);
    void uploadFinishedBands();
    void makeTexture();
    SplatComposite way() const;
    void readFrame();
    void blitOntoFrame();
    void addQuad();

    struct Span {
        const void* owner;
        const SplatSpark* first;
        size_t count;
    };
    std::vector<Span> spans_;  // the sparks in the order they were added
    size_t sparkCount_ = 0;
    int viewport_[4] = {0, 0, 0, 0};
    bool quarters_ = false;  // sums in quarter levels, of stamps that count their samples
    int width_ = 0, height_ = 0, pitch_ = 0;  // pitch: values per row of a band's plane
    // The layer (BGRA8) and its bounding box of touched pixels [x0, x1) x [y0, y1); the
    // sparks reaching each band of rows, by index in order:
    // bandItems_[bandStart_[b] .. bandStart_[b + 1]).
    int boxX0_ = 0, boxY0_ = 0, boxX1_ = 0, boxY1_ = 0;
    std::vector<uint8_t> rgba_;
    std::vector<int> bandStart_;
    std::vector<const SplatSpark*> bandItems_;
    std::vector<int> binNext_;    // bin's counts, then next places, per thread and band
    std::atomic<int> nextBand_{0};  // the next band for a thread to splat
    std::unique_ptr<std::atomic<bool>[]> bandDone_;  // per band: its rows are resolved
    size_t bandDoneSize_ = 0;
    int uploadedBands_ = 0;  // the bands before it are uploaded
    GLuint texture_ = 0;
    int textureWidth_ = 0, textureHeight_ = 0;
    // The texture's framebuffer, the blit's source (0 where it could not be made).
    GLuint framebuffer_ = 0;
    // How this composite reaches the frame: by the quad, or by a blit of rgba_ holding
    // the sums added onto the frame's pixels read back, or onto the clear colour.
    SplatComposite way_ = SplatComposite::Quad;
};

// What the frame holds since its last clear, while nothing but the layer has been drawn
// into it: the clear colour as BGRA8, and the framebuffer and buffer cleared.
struct ClearedFrame {
    bool holdsOnlyTheClear = false;
    GLint drawFramebuffer = 0, drawBuffer = GL_BACK;
    uint8_t bgra[4] = {0, 0, 0, 0};
};
// Wide sparks' quads drawn while the frame holds only its clear are held back and drawn
// right after the layer reaches the frame (the blend adds, so the order does not change
// the pixels): the layer is then copied over the clear instead of added onto pixels read
// back, or by a quad into a multisampled frame. Each draw keeps what a billboard's pixels
// depend on; a draw under any other state (scissor, stencil, alpha test, culling, a
// partial colour mask) is not held.
struct HeldQuads {
    ShaderProgram* program;
    GLuint texture;
    GLfloat modelview[16], projection[16];
    GLint viewport[4], blendSrc[2], blendDst[2], blendEquation[2], depthFunc;
    GLboolean blended, depthTested, depthMask, multisampled;
    std::vector<BillboardVertex> vertices;       // 4 per quad
    std::vector<std::pair<int, float>> runs;     // first quad and "size"
};
extern SplatLayer g_layer;
extern ClearedFrame g_cleared;
extern SplatComposite g_lastComposite;
extern std::vector<HeldQuads> g_heldQuads;

// Whether a billboard draw under the current state can be held (see HeldQuads), and a
// hold of the draw's state for `program`, its quads to be filled in.
bool billboardStateCanBeHeld();
HeldQuads& holdQuads(ShaderProgram* program);
// Every set of stamps trimmed to its budget (the layer's composite, between batches).
void trimSplatStamps();

}  // namespace splatting
