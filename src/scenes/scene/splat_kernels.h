// What the files of the particle scenes' software path (splats.h) share: the layer's
// geometry, the threads that splat it, and the kernels that add a spark to a band of
// sums and turn a row of sums into pixels (splat_kernels.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "scenes/scene/splats.h"
#include "util/util/workers.h"

namespace splatting {

constexpr int kMaxEdgeQuarters = int(kMaxSplatPixels * 4.0f);
// Rows of the layer are splatted in bands of kBandRows rows, each thread taking the next
// band that none has taken (a burst fills a few bands: bands dealt in turn left one core
// with most of it). A band's rows have kBandMargin values before column 0 and after the
// last column: a step of 16 may reach past the layer's edges, and what lands there is
// dropped. 32 rows at 1280 pixels are 252 KiB of sums, within a core's second-level cache
// (16 rows were 6-12% slower, paired).
constexpr int kBandRows = 32;
constexpr int kBandMargin = 16;

inline int threadCount() { return workers::count(); }

// Thread `thread`'s share [*from, *to) of `count` items taken in order by `threads`.
inline void threadShare(size_t count, int thread, int threads, size_t* from, size_t* to) {
    const size_t per = (count + size_t(threads) - 1) / size_t(threads);
    *from = std::min(count, per * size_t(thread));
    *to = std::min(count, *from + per);
}

// Runs work(thread, threads) on every thread, this one included, and waits for them.
template <class Work>
void onEveryCore(Work work) {
    workers::run(work);
}

// The part of a spark that lands in one band: its stamp's rows [j0, j1) and columns
// [left, right), into the band's sums (three planes `plane` apart, `pitch` values a
// row) whose first row is the layer's row `top`.
struct BandPart {
    const SplatSpark* spark;
    int j0, j1, left, right, top;
};

using SplatPart = void (*)(uint16_t*, size_t, size_t, const BandPart&);
// The kernel for the parts of spark `s` (its stamp known): AVX2 where the CPU has it, else
// SSE2; `quarters`: the sums are in quarter levels, of stamps that count their samples.
SplatPart splatPartFor(const SplatSpark& s, bool quarters);
// Sums of one row (three planes `plane` apart; in levels, or in quarter levels) to BGRA8
// pixels [x0, x1), alpha 0: the GL's own order on little-endian machines, uploaded
// without a swizzle. Onto (the frame's pixels read back into `out`): added to them with
// saturation, as the GL's (ONE, ONE) blend adds the layer, and their alpha kept.
void resolveSumsRow(bool onto, bool quarters, const uint16_t* sums, size_t plane, uint8_t* out, int x0, int x1);
bool haveAvx2();

}  // namespace splatting
