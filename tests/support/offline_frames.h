// Frames of the production drawn offline, for the GL tests: the production itself, a
// frame read back, and how far one frame is from another (the pixel budget the ways of
// drawing are held to: at most a level per channel on average, at least 99% of the
// pixels within 8 levels in every channel).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lib/session.h"
#include "util/data/data.h"

// The production from the source tree's assets at width x height, its log kept out of
// the test's output.
inline std::unique_ptr<offline::Production> production(int width, int height, offline::Rate rate = offline::Rate{8, 1},
                                                       uint32_t seed = 7) {
    setDataMode(Disk);
    offline::ProductionOptions options;
    options.rate = rate;
    options.seed = seed;
    testing::internal::CaptureStdout();
    auto made = std::make_unique<offline::Production>(options, width, height);
    testing::internal::GetCapturedStdout();
    return made;
}

// The target's frame, RGBA rows bottom first.
inline std::vector<unsigned char> readBack(offline::CaptureTarget& target) {
    target.queueRead(0);
    int w = 0, h = 0;
    const unsigned char* p = target.map(0, &w, &h);
    std::vector<unsigned char> pixels(p, p + size_t(w) * h * 4);
    target.unmap(0);
    return pixels;
}

// Each channel's mean absolute difference in levels, the share of pixels within 8 levels
// in every channel, and the reference's mean level.
struct Distance {
    double mean[3] = {0, 0, 0};
    double within8 = 0, lit = 0;
};

inline Distance distance(const std::vector<unsigned char>& reference, const std::vector<unsigned char>& other) {
    Distance d;
    for (size_t i = 0; i + 3 < reference.size() && i + 3 < other.size(); i += 4) {
        int most = 0;
        for (int c = 0; c < 3; ++c) {
            const int diff = std::abs(int(reference[i + c]) - int(other[i + c]));
            d.mean[c] += diff;
            most = std::max(most, diff);
            d.lit += reference[i + c];
        }
        d.within8 += most <= 8;
    }
    const double pixels = double(reference.size() / 4);
    for (double& m : d.mean) m /= pixels;
    d.within8 /= pixels;
    d.lit /= pixels;
    return d;
}
