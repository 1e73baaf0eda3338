// The ways of sending sparks draw the same picture: frames of the starfield and
// fireworks section drawn each way from one simulated state against the reference's
// quads: at most one level per channel on average, at least 99% of the pixels within 8
// levels (the cpu path: on small frames looser, see below; at 1280x720 the whole budget).
// Which path is drawn: forced, automatic, and the fallback where a GL call is missing;
// development mode's switch to a GL path after an edit of a mirrored shader.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <GL/glu.h>

#include "lib/session.h"
#include "scenes/scene/billboards.h"
#include "scenes/scene/splats.h"
#include "scenes/scene/sprites.h"
#include "support/offline_frames.h"
#include "util/data/data.h"
#include "util/shaderprogram/shaderprogram.h"

namespace {

std::vector<unsigned char> drawn(offline::Production& production, offline::CaptureTarget& target,
                                 ParticlePath path) {
    setParticlePath(path);
    EXPECT_EQ(path, particlePath()) << "llvmpipe offers every path";
    production.redrawFrame(&target);
    return readBack(target);
}

TEST(ParticlePaths, FastAndCpuFramesMatchTheReferencesPixelBudget) {
    auto run = production(320, 180);
    for (int samples : {4, 0}) {
        offline::CaptureTarget target(320, 180, samples);
        // Beats 53 (trails only), 56 and 60 (bursts): at 120 bpm and 8 fps, 4 frames a beat.
        const int64_t frames[] = {4 * 53, 4 * 56, 4 * 60};
        run->seek(0);
        int64_t n = 0;
        for (int64_t at : frames) {
            for (; n <= at; ++n) run->simulateFrame(n);
            std::vector<unsigned char> reference = drawn(*run, target, ParticlePath::Reference);
            for (ParticlePath path : {ParticlePath::Fast, ParticlePath::Cpu}) {
                std::vector<unsigned char> other = drawn(*run, target, path);
                ASSERT_EQ(reference.size(), other.size());
                const Distance d = distance(reference, other);
                const std::string what = std::string(particlePathName(path)) + " at frame " + std::to_string(at) +
                                         ", " + std::to_string(samples) + " samples";
                // The look's budget: fast holds it. The cpu path does not on these small
                // frames, whose sparks are a pixel or two wide (measured here: up to 1.6
                // levels on average, 94% within 8 levels; at 1280x720 it holds the
                // mean); its bounds guard against it getting worse.
                const bool cpu = path == ParticlePath::Cpu;
                for (int c = 0; c < 3; ++c) EXPECT_LE(d.mean[c], cpu ? 2.0 : 1.0) << "channel " << c << ", " << what;
                EXPECT_GE(d.within8, cpu ? 0.92 : 0.99) << what;
                EXPECT_GT(d.lit, 1.0) << what << " shows sparks";
            }
        }
    }
    // Measured on the first fast draw into the 4-sample target: within a pixel.
    const float* shift = measuredPointShift(4);
    ASSERT_NE(nullptr, shift);
    EXPECT_LE(std::fabs(shift[0]), 1.0f);
    EXPECT_LE(std::fabs(shift[1]), 1.0f);
    setParticlePath(ParticlePath::Auto);
}

// At the size the cpu path is chosen for, it holds the whole budget on the finale's
// frame that was furthest from it (the capture's frame at 56 s, seed 1, 2 fps, 4
// samples: 50 equal faint sparks at one place; each covered sample must take the
// fragment's rounded colour, as the GL's do: 98.7% within 8 levels when the share of
// samples was rounded with the colour).
TEST(ParticlePaths, TheCpuPathHoldsTheBudgetOnTheFinalesFurthestFrameAt1280x720) {
    auto run = production(1280, 720, offline::Rate{2, 1}, 1);
    offline::CaptureTarget target(1280, 720, 4);
    run->seek(0);
    for (int64_t n = 0; n <= 112; ++n) run->simulateFrame(n);
    const std::vector<unsigned char> reference = drawn(*run, target, ParticlePath::Reference);
    const Distance d = distance(reference, drawn(*run, target, ParticlePath::Cpu));
    for (int c = 0; c < 3; ++c) EXPECT_LE(d.mean[c], 1.0) << "channel " << c;
    EXPECT_GE(d.within8, 0.99);
    EXPECT_GT(d.lit, 10.0) << "a busy frame";
    setParticlePath(ParticlePath::Auto);
}

// Over a frame that holds only its clear the layer is copied, into every sample of a
// multisampled one, and a star wide enough to be a quad (this frame at 640x360 holds
// one) is held back until after it. A clear under a scissor is not known pixel for
// pixel, so the layer is added to the frame (read back, or the quad) and the quad is
// drawn at once: the same pixels.
TEST(ParticlePaths, TheLayerCopiedOverTheClearGivesThePixelsOfTheLayerAddedToTheFrame) {
    auto run = production(640, 360);
    for (int samples : {4, 0}) {
        offline::CaptureTarget target(640, 360, samples);
        run->seek(0);
        for (int64_t n = 0; n <= 4 * 56; ++n) run->simulateFrame(n);
        const std::vector<unsigned char> copied = drawn(*run, target, ParticlePath::Cpu);
        EXPECT_EQ(SplatComposite::CopiedOverClear, lastSplatComposite()) << samples << " samples";
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 320, 180);
        const std::vector<unsigned char> added = drawn(*run, target, ParticlePath::Cpu);
        glDisable(GL_SCISSOR_TEST);
        EXPECT_EQ(samples ? SplatComposite::Quad : SplatComposite::AddedOntoReadBack, lastSplatComposite());
        ASSERT_EQ(copied.size(), added.size());
        size_t differing = 0;
        for (size_t i = 0; i < copied.size(); ++i) differing += copied[i] != added[i];
        EXPECT_EQ(0u, differing) << "bytes of " << copied.size() << ", " << samples << " samples";
    }
    setParticlePath(ParticlePath::Auto);
}

// The layer reads a batch's sparks where the batch keeps them: a batch drawn again
// before the layer reached the frame composites its first sparks first.
TEST(ParticlePaths, ABatchDrawnAgainBeforeTheCompositeKeepsItsFirstSparks) {
    auto run = production(320, 180);
    offline::CaptureTarget target(320, 180, 0);
    ShaderProgram billboard("billboard.vert", "billboard.frag");
    std::vector<unsigned char> glow(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float d = std::hypot(x - 15.5f, y - 15.5f) / 16.0f;
            std::fill_n(&glow[size_t(y * 32 + x) * 4], 4, static_cast<unsigned char>(255.0f * std::max(0.0f, 1.0f - d)));
        }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, glow.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    auto drawn = [&](bool again) {
        target.bind();
        glViewport(0, 0, 320, 180);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        noteSplatFrameCleared();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(45.0, 16.0 / 9.0, 0.1, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(0, 0, 10, 0, 0, 0, 0, 1, 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        bindBillboardProgram(&billboard, texture);
        SplatBatch batch(4);
        batch.start(texture, false);
        batch.begin(0.4f);
        batch.add(-1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.2f, 1.0f);
        if (again) {
            batch.draw(&billboard);
            batch.start(texture, false);
            batch.begin(0.4f);
        }
        batch.add(0.6f, 0.3f, 0.0f, 0.2f, 0.5f, 1.0f, 1.0f);
        batch.draw(&billboard);
        compositeSplatLayer();
        return readBack(target);
    };
    const std::vector<unsigned char> once = drawn(false), twice = drawn(true);
    EXPECT_GT(std::count_if(once.begin(), once.end(), [](unsigned char v) { return v > 64; }), 200);
    size_t differing = 0;
    for (size_t i = 0; i < once.size(); ++i) differing += once[i] != twice[i];
    EXPECT_EQ(0u, differing) << "bytes of " << once.size();
    glDeleteTextures(1, &texture);
}

TEST(ParticlePaths, AutomaticSplatsOnLlvmpipeInTallFramesDrawsPointsInSmallOnesAndAMissingCallFallsBackToQuads) {
    auto run = production(64, 36);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    setParticlePath(ParticlePath::Auto);
    EXPECT_EQ(ParticlePath::Fast, particlePath()) << renderer << ", " << viewport[3] << " rows";
    EXPECT_EQ(ParticlePath::Fast, resolvedParticlePath());
    setParticlePath(ParticlePath::Cpu);
    EXPECT_EQ(ParticlePath::Auto, resolvedParticlePath()) << "a change leaves the path unresolved";
    glViewport(0, 0, 960, kCpuParticlesMinHeight);
    setParticlePath(ParticlePath::Auto);
    EXPECT_EQ(ParticlePath::Cpu, particlePath()) << renderer << ", " << kCpuParticlesMinHeight << " rows";
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Both layered paths need separate blend factors; without them the sparks are quads.
    PFNGLBLENDFUNCSEPARATEPROC saved = glBlendFuncSeparate;
    glBlendFuncSeparate = nullptr;
    for (ParticlePath asked : {ParticlePath::Cpu, ParticlePath::Fast, ParticlePath::Auto}) {
        setParticlePath(asked);
        EXPECT_EQ(ParticlePath::Reference, particlePath()) << particlePathName(asked);
    }
    glBlendFuncSeparate = saved;
    setParticlePath(ParticlePath::Fast);
    EXPECT_EQ(ParticlePath::Fast, particlePath());
    setParticlePath(ParticlePath::Auto);
}

// The demo chooses the path before the show, under the viewport its scenes letterbox a
// frame into (16:9 from the width), and leaves the viewport as it was.
TEST(ParticlePaths, ChosenAheadUnderTheLetterboxedViewport) {
    auto run = production(64, 36);
    GLint before[4], after[4];
    glGetIntegerv(GL_VIEWPORT, before);
    for (const auto& [width, path] : {std::pair{960, ParticlePath::Cpu}, std::pair{640, ParticlePath::Fast}}) {
        setParticlePath(ParticlePath::Reference);  // a change: Auto resolves afresh
        setParticlePath(ParticlePath::Auto);
        testing::internal::CaptureStdout();
        chooseParticlePathAhead(width, 2000);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(path, resolvedParticlePath()) << width << " x 2000";
        glGetIntegerv(GL_VIEWPORT, after);
        EXPECT_TRUE(std::equal(before, before + 4, after));
    }
    setParticlePath(ParticlePath::Auto);
}

void writeFile(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

std::string readFile(const std::string& path) {
    std::string text;
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    fclose(f);
    return text;
}

// Development mode's reload with the shaders in a folder of their own: untouched files
// keep the cpu path; an edit of billboard.frag (still valid GLSL) moves the sparks to
// the GL, whose program then holds the edit.
TEST(ParticlePaths, AnEditedParticleShaderMovesTheCpuPathToTheGl) {
    auto run = production(64, 36);
    spriteProgram();
    char folder[] = "/tmp/festoonery-shaders-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string root = folder;
    char here[4096];
    ASSERT_NE(nullptr, getcwd(here, sizeof here));
    const std::string source = std::string(here) + "/data/common/shaders/";
    ASSERT_EQ(0, system(("mkdir -p " + root + "/data/common/shaders").c_str()));
    for (const char* name : {"billboard.vert", "billboard.frag", "sprite.vert"})
        writeFile(root + "/data/common/shaders/" + name, readFile(source + name));
    ASSERT_EQ(0, chdir(folder));

    setParticlePath(ParticlePath::Cpu);
    ASSERT_EQ(ParticlePath::Cpu, particlePath());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(rebuildSpriteProgram());
    EXPECT_EQ(ParticlePath::Cpu, particlePath()) << "nothing changed";
    writeFile(root + "/data/common/shaders/billboard.frag",
              readFile(source + "billboard.frag") + "// an edit: a comment is enough\n");
    EXPECT_TRUE(rebuildSpriteProgram());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ParticlePath::Fast, particlePath());
    EXPECT_NE(std::string::npos, log.find("[dev] the particle shaders changed")) << log;

    ASSERT_EQ(0, chdir(here));
    ASSERT_EQ(0, system(("rm -rf " + root).c_str()));
    setParticlePath(ParticlePath::Auto);
}

}  // namespace
