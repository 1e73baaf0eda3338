// The frames a single-sampled framebuffer draws with the own way's 4 samples against
// those of a 4-sample one (the exact drawing), in every section of the greeting: within
// the pixel budget, and on the waveform's frame nearer than no anti-aliasing at all.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/session.h"
#include "scenes/scene/antialiasing.h"
#include "scenes/scene/sprites.h"
#include "support/offline_frames.h"

namespace {

std::vector<unsigned char> drawnWith(offline::Production& run, AntialiasWay way, int targetSamples) {
    setFrameAntialiasing(way, 4);
    offline::CaptureTarget target(1280, 720, targetSamples);
    run.redrawFrame(&target);
    return readBack(target);
}

TEST(Antialiasing, TheOwnWayHoldsThePixelBudgetInEverySection) {
    auto run = production(1280, 720, offline::Rate{4, 1}, 1);
    setParticlePath(ParticlePath::Auto);
    // At 120 bpm and 4 fps, 2 frames a beat: beat 12 (the words alone), 30 and 44 (the
    // picture, the words and the waveform), 58 (stars and bursts).
    const struct {
        int64_t frame;
        bool waveform;
    } frames[] = {{24, false}, {60, true}, {88, true}, {116, false}};
    run->seek(0);
    int64_t n = 0;
    for (const auto& f : frames) {
        for (; n <= f.frame; ++n) run->simulateFrame(n);
        const std::vector<unsigned char> exact = drawnWith(*run, AntialiasWay::Window, 4);
        const std::vector<unsigned char> own = drawnWith(*run, AntialiasWay::Own, 0);
        const Distance d = distance(exact, own);
        const std::string what = "frame " + std::to_string(f.frame);
        for (int c = 0; c < 3; ++c) EXPECT_LE(d.mean[c], 1.0) << "channel " << c << ", " << what;
        EXPECT_GE(d.within8, 0.99) << what;
        EXPECT_GT(d.lit, 1.0) << what << " shows something";
        if (f.waveform) {
            // Aliased, the line's edges are a few times further off (measured: 0.09
            // against 0.39 levels in red on the frames at beat 24 at 1280x720).
            setFrameAntialiasing(AntialiasWay::Window, 0);
            offline::CaptureTarget single(1280, 720, 0);
            run->redrawFrame(&single);
            const Distance aliased = distance(exact, readBack(single));
            EXPECT_LT(d.mean[0] * 2.0, aliased.mean[0]) << what;
            EXPECT_GT(d.within8, aliased.within8) << what;
        }
    }
    setFrameAntialiasing(AntialiasWay::Window, 0);
}

}  // namespace
