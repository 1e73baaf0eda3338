/*
 * Collects particles as groups of four vertices in a growable client-side array, draws them as
 * quads from client arrays, and sets up the sampler and billboard program those quads are drawn
 * with. add() writes position and colour into all four corner vertices, and reserve() grows the
 * array, filling each new vertex's texture corner once. drawBillboards() takes any such array,
 * held in a batch or elsewhere.
 */
#include "scenes/scene/billboards.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "util/shaderprogram/shaderprogram.h"

// A capacity of zero or less becomes 0, so every add() is then dropped.
BillboardBatch::BillboardBatch(int capacity) : capacity_(capacity > 0 ? capacity : 0) {}

BillboardBatch::~BillboardBatch() { free(vertices_); }

bool BillboardBatch::reserve(int count) {
    if (count <= allocated_) return true;
    // Doubles with a floor of 1024, but never below `count` nor above the capacity: with 1024
    // allocated and capacity 1500, a 1025th billboard grows the array to min(1500, 2048) = 1500.
    const int grown = std::min(capacity_, std::max(count, std::max(1024, allocated_ * 2)));
    void* moved = realloc(vertices_, sizeof(BillboardVertex) * 4 * size_t(grown));
    // A failed realloc leaves the old array and allocated_ as they were.
    if (!moved) return false;
    vertices_ = static_cast<BillboardVertex*>(moved);
    // The texture coordinates never change; only positions and colours are written later.
    static const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Only the newly allocated vertices get texture corners; i % 4 picks the corner within each
    // billboard.
    for (int i = allocated_ * 4; i < grown * 4; ++i) {
        vertices_[i].s = kCorners[i % 4][0];
        vertices_[i].t = kCorners[i % 4][1];
    }
    allocated_ = grown;
    return true;
}

void BillboardBatch::add(float x, float y, float z, float r, float g, float b, float a) {
    // A full batch or a failed allocation drops the particle without notice.
    if (count_ >= capacity_ || !reserve(count_ + 1)) return;
    BillboardVertex* v = vertices_ + 4 * count_;
    for (int i = 0; i < 4; ++i) {
        v[i].r = r;
        v[i].g = g;
        v[i].b = b;
        v[i].a = a;
        v[i].x = x;
        v[i].y = y;
        v[i].z = z;
    }
    ++count_;
}

void BillboardBatch::drawBillboards(const BillboardVertex* base, int count) {
    if (count <= 0) return;
    const GLsizei stride = sizeof(BillboardVertex);
    // With no array buffer bound, the pointers below are read as client memory addresses.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    // All three pointers start in the same interleaved vertex and step by one vertex.
    glTexCoordPointer(2, GL_FLOAT, stride, &base->s);
    glColorPointer(4, GL_FLOAT, stride, &base->r);
    glVertexPointer(3, GL_FLOAT, stride, &base->x);
    glDrawArrays(GL_QUADS, 0, 4 * count);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

GLuint bindParticleSampler() {
    if (!glGenSamplers || !glBindSampler) return 0;
    static std::vector<std::pair<GLint, GLuint>> made;  // by wrap mode
    GLint active = GL_TEXTURE0, previous = 0, wrap = GL_REPEAT;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0);
    // Read after switching to unit 0, so this is unit 0's sampler, the one rebound below.
    glGetIntegerv(GL_SAMPLER_BINDING, &previous);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    GLuint sampler = 0;
    // One sampler per wrap mode, made on first use and reused after.
    for (const auto& m : made)
        if (m.first == wrap) sampler = m.second;
    if (!sampler) {
        glGenSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap);
        if (GLEW_EXT_texture_filter_anisotropic) glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
        made.emplace_back(wrap, sampler);
    }
    glBindSampler(0, sampler);
    glActiveTexture(GLenum(active));
    return GLuint(previous);
}

void bindBillboardProgram(ShaderProgram* program, GLuint texture) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // Column-major storage: m[0], m[4], m[8] is the matrix's first row, the camera's right axis.
    const float right[3] = {m[0], m[4], m[8]};
    const float up[3] = {m[1], m[5], m[9]};
    program->bind();
    program->setUniform3fv("right", right);
    program->setUniform3fv("up", up);
}
