/*
 * Draws the music's current waveform as one line strip: resize makes the whole window the
 * viewport, with x from 0 to 1024 across it and amplitude from -1 to 1 up it, and each draw
 * fetches fresh samples and then draws every second one.
 */
#include "scenes/scene_oscilloscope/scene_oscilloscope.h"

#include <GL/glu.h>

#include "scenes/scene/antialiasing.h"
#include "util/music/music.h"

bool Oscilloscope::init() {
    colorMaterial = true;
    blend = false;
    depthTest = false;
    texture2D = false;
    lighting = false;
    return true;
}

void Oscilloscope::resize(int w, int h) {
    width = w;
    height = h;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, 1024, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void Oscilloscope::draw() {
    music->sampleData(samples);
    glColor4f(params_.colour.r, params_.colour.g, params_.colour.b, 1);
    glLineWidth(params_.lineWidth);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Each pair of floats is one vertex whose x is the sample's own index, so kSampleCount floats
    // hold kSampleCount / 2 vertices, the count passed to the draw.
    float strip[kSampleCount];  // x, y of every second sample
    for (int i = 0; i < kSampleCount; i += 2) {
        strip[i] = static_cast<float>(i);
        strip[i + 1] = oscilloscopeY(samples, i);
    }
    drawLineStripWithSamples(strip, kSampleCount / 2);
}
