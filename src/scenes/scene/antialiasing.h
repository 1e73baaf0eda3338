// How a frame's anti-aliasing is drawn. The setup dialog's sample count is the look the
// viewer chose; there are two ways to draw it:
// - Window: the framebuffer's own multisampling (the exact drawing).
// - Own: a single-sampled framebuffer, in which each part that would alias draws its
//   samples itself: the particle layer counts the samples its sparks cover (splats.h) and
//   the waveform's line is drawn at each sample position into a coverage count
//   (drawLineStripWithSamples). The rest of a frame does not alias (the picture fills the
//   viewport, the words are textures with soft edges).
// A software renderer's multisampled frame alone costs more than a display interval
// (llvmpipe at 1920x1080 with 4 samples: 19 ms for an empty frame, against 2.2 ms
// single-sampled), so Auto draws Own there and Window everywhere else.
#pragma once

#include <string>

enum class AntialiasWay { Window, Own, Auto };

// "window", "own" or "auto"; false for anything else.
bool parseAntialiasWay(const char* text, AntialiasWay* way);
const char* antialiasWayName(AntialiasWay way);

// What Auto takes for a GL of this renderer string when `samples` are asked: Own on a
// software renderer (see softwareRenderer in sprites.h) for 4 samples, the count whose
// sample positions the own way knows; else Window.
AntialiasWay automaticAntialiasWay(const char* renderer, int samples);
// The way resolved from the one asked for (Auto: automaticAntialiasWay; Own only at 4
// samples), and the log's line saying which way a run draws and why (ending in a
// newline).
AntialiasWay resolveAntialiasWay(AntialiasWay asked, const char* renderer, int samples);
std::string antialiasWayLine(AntialiasWay asked, AntialiasWay resolved, const char* renderer, int samples);

// The frames that follow draw their anti-aliasing `way` (Window or Own) for `samples`
// per pixel: under Own into single-sampled framebuffers.
void setFrameAntialiasing(AntialiasWay way, int samples);
AntialiasWay frameAntialiasWay();
// The samples per pixel whose look the frame's drawing must give: the bound draw
// framebuffer's own, or where it has none the own way's count (0 under Window).
int frameLookSamples();

// The GL's standard 4-sample positions within a pixel, its lower-left corner at (0, 0).
constexpr float kStandardSamples4[4][2] = {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}};

// A line strip of `count` vertices (x, y pairs under the current matrices and viewport)
// in the current colour and line width, blend off, as GL_LINE_STRIP draws it: under the
// own way with 4 samples, each pixel takes the colour in proportion to the samples the
// line covers, as a multisampled frame resolves it (the frame's alpha is left holding
// that share; the depth buffer is cleared). Otherwise, and in a framebuffer without
// depth, the GL's own strip.
void drawLineStripWithSamples(const float* xy, int count);
