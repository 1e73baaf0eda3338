// Which way a frame's samples are drawn: the automatic choice, a way asked for, and
// the line the log gives it.
#include <gtest/gtest.h>

#include <string>

#include "scenes/scene/antialiasing.h"

namespace {

// Auto picks Own only for a renderer whose name marks it as software (llvmpipe or softpipe here)
// at exactly 4 samples, and a null renderer counts as not software; even an explicit Own falls
// back to Window at any other sample count, 0 included.
TEST(AntialiasWay, OwnOnlyOnSoftwareRenderersAtFourSamplesUnlessAsked) {
    const char* llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const char* gpu = "NVIDIA H100 PCIe/PCIe/SSE2";
    const struct {
        AntialiasWay asked;
        const char* renderer;
        int samples;
        AntialiasWay expected;
    } cases[] = {
        {AntialiasWay::Auto, llvmpipe, 4, AntialiasWay::Own},
        {AntialiasWay::Auto, "softpipe", 4, AntialiasWay::Own},
        {AntialiasWay::Auto, llvmpipe, 2, AntialiasWay::Window},  // positions known for 4 only
        {AntialiasWay::Auto, llvmpipe, 8, AntialiasWay::Window},
        {AntialiasWay::Auto, llvmpipe, 0, AntialiasWay::Window},
        {AntialiasWay::Auto, gpu, 4, AntialiasWay::Window},
        {AntialiasWay::Auto, nullptr, 4, AntialiasWay::Window},
        {AntialiasWay::Window, llvmpipe, 4, AntialiasWay::Window},
        {AntialiasWay::Own, gpu, 4, AntialiasWay::Own},
        {AntialiasWay::Own, gpu, 0, AntialiasWay::Window},  // nothing to draw
        {AntialiasWay::Own, llvmpipe, 2, AntialiasWay::Window},
    };
    // The failure message names the case's asked way, renderer and sample count, printing a null
    // renderer as "null".
    for (const auto& c : cases) {
        const AntialiasWay got = resolveAntialiasWay(c.asked, c.renderer, c.samples);
        // Names are compared rather than enum values, so a mismatch prints readable ways.
        EXPECT_EQ(antialiasWayName(c.expected), std::string(antialiasWayName(got)))
            << antialiasWayName(c.asked) << ", " << (c.renderer ? c.renderer : "null") << ", " << c.samples;
    }
}

TEST(AntialiasWay, NamesParseBackAndTheLogLineSaysTheWayAndWhy) {
    for (AntialiasWay way : {AntialiasWay::Window, AntialiasWay::Own, AntialiasWay::Auto}) {
        // The output starts as a way other than the one being parsed, so equality afterwards
        // proves the parse wrote it.
        AntialiasWay parsed = way == AntialiasWay::Own ? AntialiasWay::Window : AntialiasWay::Own;
        EXPECT_TRUE(parseAntialiasWay(antialiasWayName(way), &parsed));
        EXPECT_EQ(way, parsed);
    }
    AntialiasWay untouched = AntialiasWay::Own;
    // The empty string, a capitalised "Own", an unknown word and null are all refused, and the
    // loop then checks that no failed parse touched its output.
    const char* bad[] = {"", "Own", "msaa", nullptr};
    for (const char* text : bad) EXPECT_FALSE(parseAntialiasWay(text, &untouched));
    EXPECT_EQ(AntialiasWay::Own, untouched);

    const char* llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    // The arguments are the way asked, the way resolved, the renderer and the sample count; the
    // reason after the comma depends on whether the choice was automatic or asked.
    EXPECT_EQ("Anti-aliasing: 4x drawn by the demo in a single-sampled window, automatic: a software renderer's "
              "multisampled frame costs more than a display interval\n",
              antialiasWayLine(AntialiasWay::Auto, AntialiasWay::Own, llvmpipe, 4));
    EXPECT_EQ("Anti-aliasing: 4x by the window's multisampling, as asked\n",
              antialiasWayLine(AntialiasWay::Window, AntialiasWay::Window, llvmpipe, 4));
    // At 8 or 2 samples Window is forced whether Auto or Own was asked, and the line says the demo
    // draws only 4x itself.
    EXPECT_EQ("Anti-aliasing: 8x by the window's multisampling, the demo draws only 4x itself\n",
              antialiasWayLine(AntialiasWay::Auto, AntialiasWay::Window, llvmpipe, 8));
    EXPECT_EQ("Anti-aliasing: 2x by the window's multisampling, the demo draws only 4x itself\n",
              antialiasWayLine(AntialiasWay::Own, AntialiasWay::Window, "AMD Radeon", 2));
    EXPECT_EQ("Anti-aliasing: 4x by the window's multisampling, automatic: the GL multisamples\n",
              antialiasWayLine(AntialiasWay::Auto, AntialiasWay::Window, "AMD Radeon", 4));
    // With no samples the line is just "none", even though Own was asked.
    EXPECT_EQ("Anti-aliasing: none\n", antialiasWayLine(AntialiasWay::Own, AntialiasWay::Window, llvmpipe, 0));
}

}  // namespace
