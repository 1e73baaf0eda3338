#include "scenes/scene/antialiasing.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "scenes/scene/sprites.h"

namespace {
AntialiasWay g_way = AntialiasWay::Window;
int g_samples = 0;
}  // namespace

bool parseAntialiasWay(const char* text, AntialiasWay* way) {
    for (AntialiasWay w : {AntialiasWay::Window, AntialiasWay::Own, AntialiasWay::Auto})
        if (text && strcmp(text, antialiasWayName(w)) == 0) {
            *way = w;
            return true;
        }
    return false;
}

const char* antialiasWayName(AntialiasWay way) {
    switch (way) {
        case AntialiasWay::Window:
            return "window";
        case AntialiasWay::Own:
            return "own";
        case AntialiasWay::Auto:
            break;
    }
    return "auto";
}

AntialiasWay automaticAntialiasWay(const char* renderer, int samples) {
    return samples == 4 && softwareRenderer(renderer) ? AntialiasWay::Own : AntialiasWay::Window;
}

AntialiasWay resolveAntialiasWay(AntialiasWay asked, const char* renderer, int samples) {
    // The own way knows the 4-sample positions only.
    if (samples != 4 || asked == AntialiasWay::Window) return AntialiasWay::Window;
    return asked == AntialiasWay::Own ? AntialiasWay::Own : automaticAntialiasWay(renderer, samples);
}

std::string antialiasWayLine(AntialiasWay asked, AntialiasWay resolved, const char* renderer, int samples) {
    if (samples <= 0) return "Anti-aliasing: none\n";
    const std::string count = std::to_string(samples) + "x";
    if (resolved == AntialiasWay::Own)
        return "Anti-aliasing: " + count + " drawn by the demo in a single-sampled window, " +
               (asked == AntialiasWay::Own ? std::string("as asked")
                                           : std::string("automatic: a software renderer's multisampled frame costs "
                                                         "more than a display interval")) +
               "\n";
    std::string why = asked == AntialiasWay::Window                                   ? "as asked"
                      : samples != 4 && (asked == AntialiasWay::Own || softwareRenderer(renderer))
                          ? "the demo draws only 4x itself"
                          : "automatic: the GL multisamples";
    return "Anti-aliasing: " + count + " by the window's multisampling, " + why + "\n";
}

void setFrameAntialiasing(AntialiasWay way, int samples) {
    g_way = way == AntialiasWay::Own && samples > 0 ? AntialiasWay::Own : AntialiasWay::Window;
    g_samples = samples > 0 ? samples : 0;
}

AntialiasWay frameAntialiasWay() { return g_way; }

int frameLookSamples() {
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    if (samples > 0 || g_way != AntialiasWay::Own) return samples;
    return g_samples;
}

namespace {
// The strip's segments as the rectangles a multisampled GL rasterises a wide line into
// (centred on the segment, `width` across, as long as the segment: no caps), in window
// pixels, each grown by `grow` on every side: two triangles each, x y pairs.
std::vector<float> segmentQuads(const std::vector<float>& window, float width, float grow) {
    std::vector<float> out;
    const size_t points = window.size() / 2;
    if (points < 2) return out;
    out.reserve((points - 1) * 12);
    for (size_t i = 0; i + 1 < points; ++i) {
        const float ax = window[2 * i], ay = window[2 * i + 1], bx = window[2 * i + 2], by = window[2 * i + 3];
        const float dx = bx - ax, dy = by - ay, length = std::sqrt(dx * dx + dy * dy);
        if (!(length > 0.0f)) continue;
        const float ux = dx / length, uy = dy / length;  // along
        const float half = width * 0.5f + grow;
        const float nx = -uy * half, ny = ux * half;  // across
        const float sx = ux * grow, sy = uy * grow;   // the ends moved out
        const float c[4][2] = {{ax - sx + nx, ay - sy + ny}, {ax - sx - nx, ay - sy - ny},
                               {bx + sx - nx, by + sy - ny}, {bx + sx + nx, by + sy + ny}};
        for (int k : {0, 1, 2, 0, 2, 3}) out.insert(out.end(), {c[k][0], c[k][1]});
    }
    return out;
}

// The strip's vertices in window pixels relative to the viewport's corner, under the
// current matrices.
std::vector<float> windowPoints(const float* xy, int count, const GLint viewport[4]) {
    GLfloat mv[16], p[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    std::vector<float> out;
    out.reserve(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        const float v[4] = {xy[2 * i], xy[2 * i + 1], 0.0f, 1.0f};
        float eye[4], clip[4];
        for (int r = 0; r < 4; ++r) eye[r] = mv[r] * v[0] + mv[4 + r] * v[1] + mv[8 + r] * v[2] + mv[12 + r] * v[3];
        for (int r = 0; r < 4; ++r)
            clip[r] = p[r] * eye[0] + p[4 + r] * eye[1] + p[8 + r] * eye[2] + p[12 + r] * eye[3];
        if (!(clip[3] > 0.0f)) continue;
        out.push_back((clip[0] / clip[3] * 0.5f + 0.5f) * float(viewport[2]));
        out.push_back((clip[1] / clip[3] * 0.5f + 0.5f) * float(viewport[3]));
    }
    return out;
}

void drawTriangles(const std::vector<float>& xy, float dx, float dy, float depth) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(dx, dy, depth);  // nearer as depth grows, under glOrtho's -1..1
    glVertexPointer(2, GL_FLOAT, 0, xy.data());
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(xy.size() / 2));
}

}  // namespace

// Each of the 4 passes draws the quads moved so that the pixel's centre falls where
// one sample lies, adding 64 to the frame's alpha (a quarter, rounded up: four make 255)
// once per pixel however many quads cover it: pass k lies nearer than pass k - 1 and
// the depth test lets only its first fragment at a pixel through, as the samples of a
// multisampled frame are written once whatever number of segments cover them. The alpha
// then blends the line's colour over the frame. Where the strip was, the alpha is first
// made 0 and the colour blended, by the quads grown by a pixel (the samples lie
// within 0.53 px of the centre).
void drawLineStripWithSamples(const float* xy, int count) {
    if (count < 2) return;
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    if (frameLookSamples() != 4 || frameAntialiasWay() != AntialiasWay::Own || depthBits == 0) {
        GLint arrayBuffer = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, xy);
        glDrawArrays(GL_LINE_STRIP, 0, count);
        glPopClientAttrib();
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
        return;
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLfloat width = 1.0f, colour[4];
    glGetFloatv(GL_LINE_WIDTH, &width);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    const std::vector<float> points = windowPoints(xy, count, viewport);
    const std::vector<float> line = segmentQuads(points, width, 0.0f);
    const std::vector<float> grown = segmentQuads(points, width, 1.0f);
    if (line.empty()) return;

    GLint arrayBuffer = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, viewport[2], 0, viewport[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glColor4f(0, 0, 0, 0);
    drawTriangles(grown, 0, 0, 0);

    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glColor4ub(0, 0, 0, 64);
    for (int k = 0; k < 4; ++k)
        drawTriangles(line, 0.5f - kStandardSamples4[k][0], 0.5f - kStandardSamples4[k][1], 0.2f * float(k + 1));

    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glBlendFunc(GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA);
    glColor4fv(colour);
    drawTriangles(grown, 0, 0, 0);
    glClear(GL_DEPTH_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
}
