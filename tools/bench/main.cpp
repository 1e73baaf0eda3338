// festoonery-bench: the production's cost per frame, section by section, with vsync off
// and the music on the offline clock at 60 frames per second of music time.
#include <dlfcn.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "lib/options.h"
#include "lib/session.h"
#include "lib/stats.h"
#include "log.h"
#include "main/video_driver.h"
#include "scenes/replay.h"
#include "scenes/greeting_words.h"
#include "scenes/production_info.h"
#include "scenes/scene/billboards.h"
#include "scenes/scene/sprites.h"
#include "scenes/scene_fireworks/scene_fireworks.h"
#include "scenes/scenemanager.h"
#include "util/music/music.h"
#include "util/util/profile.h"

// The scene manager presents its frame with SDL_GL_SwapBuffers; this program's own
// definition takes the call first, so the time at which submission ends is known.
namespace {
// Time at which the last frame's swap began, in profile::nowNs units; 0 means no swap has been
// seen since it was last reset. The wrapper below sets it, and main resets it before each timed
// frame.
int64_t g_swapEnteredNs = 0;
}

// Defined with C linkage so that this program's definition is bound ahead of SDL's for the scene
// manager's call. It stamps the time, then forwards to the real swap.
extern "C" void SDL_GL_SwapBuffers(void) {
    using Swap = void (*)(void);
    // Looked up once, on the first call: RTLD_NEXT finds the next definition after this object in
    // the search order, which is the library's. If none is found, real stays null and the wrapper
    // only records the time.
    static Swap real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers"));
    // Taken before the real swap runs, so the time up to here is the frame's submission and the
    // swap's own wait falls outside it.
    g_swapEnteredNs = profile::nowNs();
    if (real) real();
}

namespace {

// Seeks to random frames the bench times (a fixed draw, so runs compare).
constexpr int kSeeks = 60;

// Printed as is for --help or -h. The sections, option defaults and the 120-frame floor it
// describes are the ones main sets up below.
const char kUsage[] =
    "Usage: festoonery-bench [OPTIONS]\n"
    "\n"
    "Plays the whole production in a window with vsync off, the music on the offline\n"
    "clock at RATE frames per second of music time, and measures each frame. For each\n"
    "section (text alone, beats 0-20; picture, text and waveform, 20-52; starfield and\n"
    "fireworks, 52 to the end) it prints the median and 95th percentile of\n"
    "  simulation  the scenes' particle updates\n"
    "  submission  the GL calls of the frame until the buffer swap, simulation excluded\n"
    "  frame       the whole frame, swap and glFinish included\n"
    "and the sparks drawn per second of frame time and the peak resident memory.\n"
    "Then the seeks of development mode: states kept along one replay of the whole\n"
    "production, and 60 seeks to random beats, each restoring the nearest state\n"
    "before it and simulating up to the beat (median and longest).\n"
    "\n"
    "Options:\n"
    "  --size WxH      window size (default 1280x720)\n"
    "  --samples N     multisamples of the window, as the demo's setting (default 4)\n"
    "  --antialias WAY how the samples are drawn: auto (the demo's way), window (the\n"
    "                  window's own multisampling) or own (a single-sampled window,\n"
    "                  the parts that alias drawing their samples)\n"
    "  --reference     every frame the exact way: --antialias window and --particles\n"
    "                  reference\n"
    "  --fps RATE      frames per second of music time (default 60)\n"
    "  --limit N       measure at most the first N frames of each section (default all)\n"
    "  --seed N        seed of the random generator (default 1)\n"
    "  --archive FILE  the asset archive (default: data.mvt here, else beside this program)\n"
    "  --json FILE     also write the figures as JSON, for comparing commits\n"
    "  --words-file FILE  eight words of your own (one a line) in place of the\n"
    "                  greeting's, as festoonery-capture --words-file draws them\n"
    "  --particles P   how the particle scenes send their sparks: auto (the demo's\n"
    "                  way, default: cpu on a software renderer in frames at least\n"
    "                  540 pixels high, else fast where point sprites are supported,\n"
    "                  else reference), fast (point sprites), cpu (splatted by the\n"
    "                  CPU into a layer) or reference (four vertices per spark,\n"
    "                  client arrays)\n"
    "  --compare       the reference and the path of --particles on the same frames:\n"
    "                  each frame is simulated once and drawn both ways (alternating\n"
    "                  which goes first); a table for each and a last line with the\n"
    "                  fireworks section's ratios\n"
    "\n"
    "Before the production it draws 120 empty frames (clear, swap, glFinish): the floor\n"
    "this GL sets at this size and sample count. The line 'real time' gives each\n"
    "section's frame p95 of the path measured and the worst against the floor's p95.\n"
    "  --help          this text\n";

// Never returns: it hands the program's name, the format and the offending value to the shared
// offline reporter.
[[noreturn]] void usageError(const char* format, const char* value) {
    offline::usageError("festoonery-bench", format, value);
}

// Per-frame figures for one production section under one way of drawing. main keeps one vector of
// these per table: one table for a single path, two when comparing.
struct Section {
    const char* name;
    // The half-open range of beats whose frames land here; the last section gets a bound of 1e9 so
    // that it runs to the end.
    float fromBeat, toBeat;  // fromBeat <= beat < toBeat (the last one to the end)
    // One entry per measured frame, in milliseconds; medians and 95th percentiles are taken from
    // these when printing.
    std::vector<double> simulation, submission, frame;  // milliseconds
    // Sum of the frame times in seconds, used as the divisor of sparks per second. Example: 100
    // frames of 10 ms holding 1000 sparks each give 100000 sparks over 1.0 s, so 100000 sparks/s.
    double frameSeconds = 0.0;
    // Sum of the sparks held by each measured frame; it stays 0 outside the fireworks section.
    int64_t sparks = 0;
    // The process's peak resident bytes, overwritten on each frame recorded; it ends as the peak
    // reached by this section's last frame.
    int64_t peakRss = 0;
};

// stat follows symbolic links, and only a regular file counts, so a directory named data.mvt is
// passed over.
bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder that holds the running executable, read from /proc, or "." when the link cannot be
// read.
std::string programFolder() {
    char path[4096];
    // readlink writes no terminating NUL, so one byte is kept free for it. Example:
    // "/opt/fx/festoonery-bench" is cut at its last slash to give "/opt/fx".
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (slash) *slash = '\0';
    return path;
}

// GL strings can come back null, for example before a context exists; "?" stands in so that the
// printf calls and the JSON writer always get text.
std::string text(const GLubyte* s) { return s ? reinterpret_cast<const char*>(s) : "?"; }

}  // namespace

// Parses the options and opens the window, then times 120 empty frames as a floor. It plays every
// frame, filing its times under the section its beat falls in, and then times a fast-forward,
// kept-state seeks and the fireworks simulation alone. Last, it prints the tables, with optional
// JSON, and leaves through _exit.
int main(int argc, char** argv) {
    // The last argument 0 keeps any value of FESTOONERY_UI already in the environment; "script" is
    // only the default.
    setenv("FESTOONERY_UI", "script", 0);
    int width = 1280, height = 720, samples = 4;
    // -1 means no limit; --limit accepts only values from 1 to 2^40.
    long long limit = -1;
    offline::Rate rate;
    uint32_t seed = 1;
    std::string archive, jsonPath;
    ParticlePath path = ParticlePath::Auto;
    AntialiasWay antialias = AntialiasWay::Auto;
    bool compare = false;
    // An empty list makes setGreetingWords keep the production's own words; --words-file fills it.
    std::vector<std::string> words;  // empty: the production's
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the argument after the current option and advances i past it. A trailing option
        // with nothing after it is a usage error that names the option.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usageError("%s needs a value", argv[i]);
            return argv[++i];
        };
        // The whole string must be a base-10 integer within [lo, hi]. Empty text, trailing
        // characters such as the "x" in "4x", or a value out of range end with a usage error.
        auto whole = [&](const char* v, long long lo, long long hi) {
            char* end = nullptr;
            long long n = strtoll(v, &end, 10);
            if (!*v || *end || n < lo || n > hi) usageError("bad number '%s'", v);
            return n;
        };
        if (arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--size") {
            const char* v = value();
            if (!offline::parseSize(v, &width, &height)) usageError("bad size '%s' (WxH)", v);
        } else if (arg == "--samples") {
            samples = int(whole(value(), 0, 64));
        } else if (arg == "--fps") {
            const char* v = value();
            if (!offline::parseRate(v, &rate)) usageError("bad rate '%s'", v);
        } else if (arg == "--limit") {
            limit = whole(value(), 1, 1LL << 40);
        } else if (arg == "--seed") {
            seed = uint32_t(whole(value(), 0, 0xffffffffLL));
        } else if (arg == "--archive") {
            archive = value();
        } else if (arg == "--json") {
            jsonPath = value();
        } else if (arg == "--particles") {
            const char* v = value();
            if (!parseParticlePath(v, &path)) usageError("bad particle path '%s' (auto, fast, cpu or reference)", v);
        } else if (arg == "--antialias") {
            const char* v = value();
            if (!parseAntialiasWay(v, &antialias)) usageError("bad anti-aliasing way '%s' (auto, window or own)", v);
        } else if (arg == "--reference") {
            // Options are read in order, so a later --particles or --antialias overrides what this
            // sets.
            path = ParticlePath::Reference;
            antialias = AntialiasWay::Window;
        } else if (arg == "--compare") {
            compare = true;
        } else if (arg == "--words-file" && thisProduction().hasWords) {
            const char* v = value();
            std::string text, why;
            if (!readWordsFile(v, &text, &why)) usageError("cannot read --words-file %s", why.c_str());
            if (!parseGreetingWordsFile(text, &words, &why)) usageError("bad --words-file: %s", why.c_str());
        } else {
            usageError("unknown argument '%s'", argv[i]);
        }
    }
    // Without --archive, a regular file data.mvt in the working folder is preferred; otherwise the
    // one beside the executable is used.
    if (archive.empty()) archive = fileExists("data.mvt") ? "data.mvt" : programFolder() + "/data.mvt";
    FILE* json = nullptr;
    if (!jsonPath.empty()) {
        json = fopen(jsonPath.c_str(), "w");
        if (!json) {
            fprintf(stderr, "festoonery-bench: cannot write %s: %s\n", jsonPath.c_str(), strerror(errno));
            return 1;
        }
    }

    // As the demo opens a window, so that the floor and the frames are a window's.
    chooseOpenGLScaling(false, false);
    // Opened with the requested samples; GL_SAMPLES then gives the count the driver actually
    // granted, and every later figure reports that count.
    offline::openWindow(width, height, samples, 0, "Festoonery! (benchmark)");
    GLint gotSamples = 0;
    glGetIntegerv(GL_SAMPLES, &gotSamples);
    // The demo's way: a window opened again single-sampled where the frames draw their
    // samples themselves (the floor is then that window's).
    if (offline::chooseAntialiasing(antialias, gotSamples) != gotSamples) {
        // Video is shut down before reopening, so that the single-sampled window gets a new
        // context rather than the old multisampled one.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);  // sdl12-compat keeps the window's context else
        offline::openWindow(width, height, 0, 0, "Festoonery! (benchmark)");
    }
    // Read once the window has settled. It labels the output and picks whose samples the
    // point-sprite shift is measured for.
    const AntialiasWay way = frameAntialiasWay();
    offline::ProductionOptions options;
    options.archive = archive;
    options.rate = rate;
    options.seed = seed;
    setGreetingWords(words);
    offline::Production production(options, width, height);
    // The words are checked only after the production is built; an empty reason means they can be
    // drawn, and anything else ends as a usage error.
    if (!words.empty()) {
        bool fontMissing = false;
        std::string why = undrawableWordsReason(words, &fontMissing);
        if (!why.empty()) usageError("%s", why.c_str());
    }
    const double bpm = production.bpm();
    const double length = production.lengthSeconds();
    // Frames run from 0 to last inclusive, so each count printed below is last + 1.
    const int64_t last = offline::lastFrameAtOrBefore(rate, length);

    // The production's own sections, each to the next one's start (the last to the end).
    const ProductionInfo& info = thisProduction();
    // Builds a fresh list of sections from the production's info, so each table starts with empty
    // vectors and zero totals.
    auto newSections = [&info] {
        std::vector<Section> sections;
        for (size_t i = 0; i < info.sections.size(); ++i) {
            // Each section ends where the next one starts. Example: with starts at beats 0, 20 and
            // 52, the ranges are [0,20), [20,52) and [52,1e9).
            float to = i + 1 < info.sections.size() ? info.sections[i + 1].startBeat : 1e9f;
            sections.push_back({info.sections[i].scenes, info.sections[i].startBeat, to, {}, {}, {}});
        }
        return sections;
    };
    // Index of the final section; sparks are counted only while a frame falls in it.
    const int lastSection = int(info.sections.size()) - 1;
    const double lastSectionBeat = info.sections.back().startBeat;
    // One table per way of drawing: the chosen one, or reference and fast to compare.
    setParticlePath(path);
    // Reading the path back turns Auto into the concrete path under the current window, so the
    // tables, the later resets and the compare line all name what was drawn.
    path = particlePath();  // auto resolved (and logged) here
    // When comparing, table 0 is the reference and table 1 the chosen path; the record calls below
    // index tables by this same order.
    std::vector<ParticlePath> paths = compare ? std::vector<ParticlePath>{ParticlePath::Reference, path}
                                              : std::vector<ParticlePath>{path};
    // Each table is a copy of one fresh section list, so the tables never share vectors.
    std::vector<std::vector<Section>> tables(paths.size(), newSections());
    Fireworks* fireworks = nullptr;
    for (Scene* scene : production.manager->scenes)
        if (auto* f = dynamic_cast<Fireworks*>(scene)) fireworks = f;
    // Capacity is the sum of every rocket's spark count, so that one frame's trees fit in the
    // counting batch; it is at least 1 when there are no fireworks.
    int capacity = 0;
    if (fireworks)
        for (const FireworksRocket* rocket : fireworks->rockets) capacity += rocket->sparkCount();
    // Never drawn: rockets draw their trees into it only so that count() gives the sparks the
    // frame holds.
    BillboardBatch counted(capacity > 0 ? capacity : 1);

    // The floor: what the GL's own frame costs here, nothing drawn.
    std::vector<double> floorFrames;
    // The floor: clear, swap through the wrapper above and glFinish, 120 times, timed with the
    // same clock as the frames.
    for (int i = 0; i < 120; ++i) {
        int64_t start = profile::nowNs();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapBuffers();
        glFinish();
        floorFrames.push_back(double(profile::nowNs() - start) * 1e-6);
    }

    profile::enable(true);
    fprintf(stderr, "festoonery-bench: %lld frames at %dx%d, %lld/%lld fps of music time%s\n",
            static_cast<long long>(last + 1), width, height, static_cast<long long>(rate.num),
            static_cast<long long>(rate.den), compare ? ", particles drawn both ways" : "");
    // Timing is enabled just before this loop, so simulation time is read only from here on.
    for (int64_t n = 0; n <= last; ++n) {
        // Music time converted to beats. Example: at 60 fps, frame 600 is 10 s, and at 120 bpm
        // that is beat 20.
        double beat = offline::frameSeconds(rate, n) * bpm / 60.0;
        const int index = sectionIndexAt(info, float(beat));
        // The limit counts measured frames in table 0, which gets exactly one entry per measured
        // frame in both modes.
        if (limit > 0 && (long long)tables[0][index].frame.size() >= limit) {
            // Not measured, but advanced: the next section starts from its real state.
            production.simulateFrame(n);
            continue;
        }
        int sparks = 0;
        // The rockets' trees are drawn into the cleared batch, so the count is the sparks present,
        // whatever path later draws them.
        if (fireworks && index == lastSection) {
            counted.clear();
            for (const FireworksRocket* rocket : fireworks->rockets) rocket->drawTree(&counted);
            sparks = counted.count();
        }
        // advance: the separate simulation step's whole time when comparing (it is not
        // inside [start, end] then), else 0.
        auto record = [&](Section* section, double simulation, double advance, int64_t start, int64_t end) {
            // When no swap was seen during the frame, the whole span up to end is taken as
            // submission.
            double untilSwap = double((g_swapEnteredNs ? g_swapEnteredNs : end) - start) * 1e-6;
            section->simulation.push_back(simulation);
            // Without --compare, simulation runs inside drawFrame and so lies within [start,
            // swap]; it is subtracted there. Example: swap at 12 ms and simulation 3 ms give a
            // submission of 9 ms.
            section->submission.push_back(untilSwap - (compare ? 0.0 : simulation));
            // When comparing, simulateFrame ran before start, so its wall time is added to each
            // path's frame. Example: 10 ms of drawing plus 2 ms of advance gives 12 ms.
            double frame = double(end - start) * 1e-6 + advance;
            section->frame.push_back(frame);
            section->frameSeconds += frame * 1e-3;
            // A process-wide figure that only grows; storing it on each frame leaves the section's
            // latest peak.
            section->peakRss = offline::peakResidentBytes();
        };
        if (!compare) {
            setParticlePath(path);
            profile::takeSeconds(profile::kSimulation);
            int64_t start = profile::nowNs();
            // Reset before each timed frame, so that a swap stamp left over from an earlier frame
            // is never read.
            g_swapEnteredNs = 0;
            production.drawFrame(n, nullptr);
            glFinish();
            int64_t end = profile::nowNs();
            record(&tables[0][index], profile::takeSeconds(profile::kSimulation) * 1e3, 0.0, start, end);
        } else {
            // Simulated once (its time counts in both), drawn both ways; the way that goes
            // first alternates, so neither always finds the caches the other left.
            profile::takeSeconds(profile::kSimulation);
            int64_t simulationStart = profile::nowNs();
            production.simulateFrame(n);
            double advance = double(profile::nowNs() - simulationStart) * 1e-6;
            double simulation = profile::takeSeconds(profile::kSimulation) * 1e3;
            for (int k = 0; k < 2; ++k) {
                // Even frames draw the reference first and odd frames the compared path first.
                // Example: n = 3, k = 0 gives which = 1.
                int which = (n & 1) ? 1 - k : k;
                setParticlePath(paths[which]);
                int64_t start = profile::nowNs();
                g_swapEnteredNs = 0;
                production.redrawFrame(nullptr);
                glFinish();
                int64_t end = profile::nowNs();
                record(&tables[which][index], simulation, advance, start, end);
            }
        }
        // The spark count is what the frame holds, not what a way of drawing sends.
        for (auto& table : tables) table[index].sparks += sparks;
        // A progress line every 600 frames, which at 60 fps is every 10 s of music time.
        if (n % 600 == 0) {
            fprintf(stderr, "  beat %.1f (frame %lld of %lld)\n", beat, static_cast<long long>(n),
                    static_cast<long long>(last + 1));
        }
    }
    // The compare loop leaves whichever path drew last as current, so the chosen path is set
    // again.
    setParticlePath(path);
    profile::enable(false);
    // What a seek or a capture from a late moment costs: the whole production replayed
    // from beat 0 without drawing.
    int64_t fastForwardStart = profile::nowNs();
    // Seeking one past the last frame replays every frame from the start without drawing, which
    // times a fast-forward through the whole production.
    production.seek(last + 1);
    const double fastForwardSeconds = double(profile::nowNs() - fastForwardStart) * 1e-9;
    // The check runs after the replay as well, so any marked simulation scope, in or out of the
    // timed frames, counts.
    const bool simulationMarked = profile::scopeCount(profile::kSimulation) > 0;

    // Seeks as development mode makes them: states kept along one replay, then each seek
    // restores the nearest state before its frame and simulates up to it.
    const int64_t stateInterval = std::max<int64_t>(1, int64_t(kStateIntervalSeconds * rate.value() + 0.5));
    int64_t keepStart = profile::nowNs();
    production.keepStates(last + 1, stateInterval);
    const double keepSeconds = double(profile::nowNs() - keepStart) * 1e-9;
    // A fixed seed, independent of --seed, so that every run seeks to the same 60 frames and runs
    // can be compared.
    std::mt19937 seekDraws(22);
    std::uniform_int_distribution<int64_t> seekFrame(0, last);
    std::vector<double> seekMs;
    for (int i = 0; i < kSeeks; ++i) {
        int64_t frame = seekFrame(seekDraws);
        int64_t seekStart = profile::nowNs();
        production.seek(frame);
        seekMs.push_back(double(profile::nowNs() - seekStart) * 1e-6);
    }
    double seekMax = 0.0;
    for (double ms : seekMs) seekMax = ms > seekMax ? ms : seekMax;

    // The particle updates alone over the whole fireworks section, undrawn: no rasteriser
    // threads share the cores or the caches, so this is what the simulation itself costs
    // per frame, its peak (the bursts) included.
    int64_t firstFireworks = 0;
    // Finds the first frame whose beat reaches the last section's start. If no frame does, the
    // loop stops at last + 1 and the simulation-alone figures stay empty.
    while (firstFireworks <= last && offline::frameSeconds(rate, firstFireworks) * bpm / 60.0 < lastSectionBeat)
        ++firstFireworks;
    std::vector<double> simulationAlone;
    if (firstFireworks <= last) {
        production.seek(firstFireworks);
        profile::enable(true);
        profile::takeSeconds(profile::kSimulation);
        for (int64_t n = firstFireworks; n <= last; ++n) {
            production.simulateFrame(n);
            simulationAlone.push_back(profile::takeSeconds(profile::kSimulation) * 1e3);
        }
        profile::enable(false);
    }
    double simulationAloneMax = 0.0;
    // The longest single frame; the median and p95 come from the shared helpers.
    for (double ms : simulationAlone) simulationAloneMax = ms > simulationAloneMax ? ms : simulationAloneMax;

    std::string renderer = text(glGetString(GL_RENDERER)), version = text(glGetString(GL_VERSION));
    utsname machine;
    uname(&machine);
    char host[512];
    snprintf(host, sizeof host, "%s %s %s", machine.nodename, machine.sysname, machine.machine);
    // The sample count shown is the one granted, labelled by whether the demo draws the samples
    // itself or the window does.
    printf("\nfestoonery-bench: %dx%d, %d samples (%s), vsync off, %g fps of music time, %.1f bpm\n", width,
           height, gotSamples, way == AntialiasWay::Own ? "drawn by the demo" : "the window's", rate.value(), bpm);
    printf("renderer: %s (%s), host: %s\n", renderer.c_str(), version.c_str(), host);
    for (size_t t = 0; t < tables.size(); ++t) {
        printf("particles: %s\n", particlePathName(paths[t]));
        printf("%-22s %7s | %17s | %17s | %17s | %12s | %8s\n", "section", "frames", "simulation ms",
               "submission ms", "frame ms", "sparks/s", "peak RSS");
        printf("%-22s %7s | %8s %8s | %8s %8s | %8s %8s | %12s | %8s\n", "", "", "median", "p95", "median", "p95",
               "median", "p95", "", "MiB");
        for (Section& s : tables[t]) {
            double sparksPerSecond = s.frameSeconds > 0 ? double(s.sparks) / s.frameSeconds : 0.0;
            printf("%-22s %7zu | %8.2f %8.2f | %8.2f %8.2f | %8.2f %8.2f | %12.0f | %8.1f\n", s.name,
                   s.frame.size(), offline::median(s.simulation), offline::percentile(s.simulation, 95),
                   offline::median(s.submission), offline::percentile(s.submission, 95), offline::median(s.frame),
                   offline::percentile(s.frame, 95), sparksPerSecond, double(s.peakRss) / (1024.0 * 1024.0));
        }
    }
    printf("fast-forward: the whole production (%lld frames at %g fps) simulated without drawing in %.3f s\n",
           static_cast<long long>(last + 1), rate.value(), fastForwardSeconds);
    printf("seek: %d seeks to random beats, median %.1f ms, max %.1f ms\n", int(seekMs.size()),
           offline::median(seekMs), seekMax);
    printf("seek states: %zu kept, one every %lld frames, %.0f MiB, made in %.2f s\n", production.keptStates(),
           static_cast<long long>(production.keptInterval()), double(production.keptBytes()) / (1024.0 * 1024.0), keepSeconds);
    if (!simulationAlone.empty())
        printf("simulation alone: the fireworks section (%zu frames) updated without drawing: median %.2f, "
               "p95 %.2f, max %.2f ms per frame\n",
               simulationAlone.size(), offline::median(simulationAlone), offline::percentile(simulationAlone, 95),
               simulationAloneMax);
    if (!simulationMarked)
        printf("simulation: the scenes mark no particle updates (profile::Scope), so it reads 0 and the "
               "updates count as submission\n");
    // A single-sampled window that draws its own samples asks for the shift at 0 samples;
    // otherwise it asks at the window's count. A null result skips the line.
    if (const float* shift = measuredPointShift(way == AntialiasWay::Own ? 0 : gotSamples))
        printf("point sprites: moved by %.4g, %.4g pixels to cover what the quads cover (measured)\n", shift[0],
               shift[1]);
    const double floorP95 = offline::percentile(floorFrames, 95);
    printf("floor: empty frames median %.1f ms, p95 %.1f ms\n", offline::median(floorFrames), floorP95);
    {
        // The last table is the path measured: the only one in a normal run, the compared path
        // under --compare.
        const std::vector<Section>& measured = tables.back();
        double worst = 0.0;
        for (const Section& s : measured) worst = std::max(worst, offline::percentile(s.frame, 95));
        // The first three sections are printed as text, picture and fireworks. worst is the
        // largest frame p95 over all sections, divided by the floor's p95, and reads 0 when the
        // floor's p95 is 0.
        printf("real time: text p95 %.1f ms, picture p95 %.1f ms, fireworks p95 %.1f ms; worst %.2f x floor\n",
               offline::percentile(measured[0].frame, 95), offline::percentile(measured[1].frame, 95),
               offline::percentile(measured[2].frame, 95), floorP95 > 0 ? worst / floorP95 : 0.0);
    }
    if (compare) {
        // Only the final section, the fireworks, is compared.
        const Section& reference = tables[0].back();
        const Section& fast = tables[1].back();
        // Ratios above 1 mean the compared path's frames took longer than the reference's on the
        // same simulated frames.
        double medianRatio = offline::median(fast.frame) / offline::median(reference.frame);
        double p95Ratio = offline::percentile(fast.frame, 95) / offline::percentile(reference.frame, 95);
        printf("%s / reference: frame median %.2f, p95 %.2f\n", particlePathName(path), medianRatio, p95Ratio);
    }
    fflush(stdout);

    if (json) {
        fprintf(json, "{\n  \"width\": %d,\n  \"height\": %d,\n  \"samples\": %d,\n  \"fps\": %.6f,\n", width,
                height, gotSamples, rate.value());
        fprintf(json, "  \"bpm\": %.3f,\n  \"renderer\": %s,\n  \"gl_version\": %s,\n  \"host\": %s,\n", bpm,
                offline::jsonString(renderer).c_str(), offline::jsonString(version).c_str(),
                offline::jsonString(host).c_str());
        fprintf(json, "  \"antialias\": \"%s\",\n", antialiasWayName(way));
        fprintf(json, "  \"particles\": %s,\n",
                offline::jsonString(compare ? "compare" : particlePathName(path)).c_str());
        fprintf(json, "  \"floor_ms\": {\"median\": %.4f, \"p95\": %.4f},\n", offline::median(floorFrames), floorP95);
        fprintf(json, "  \"simulation_marked\": %s,\n  \"sections\": [\n", simulationMarked ? "true" : "false");
        // Comparing: the fast way's figures (the reference's are in the table printed).
        for (int i = 0; i < 3; ++i) {
            // When comparing, the JSON carries the compared path's figures, which sit in the last
            // table.
            Section& s = tables.back()[i];
            double sparksPerSecond = s.frameSeconds > 0 ? double(s.sparks) / s.frameSeconds : 0.0;
            // The third entry's to_beat is written as null, since its bound is the 1e9 end marker;
            // the others write their bound truncated to an integer.
            fprintf(json,
                    "    {\"name\": %s, \"from_beat\": %.1f, \"to_beat\": %s, \"frames\": %zu,\n"
                    "     \"simulation_ms\": {\"median\": %.4f, \"p95\": %.4f},\n"
                    "     \"submission_ms\": {\"median\": %.4f, \"p95\": %.4f},\n"
                    "     \"frame_ms\": {\"median\": %.4f, \"p95\": %.4f},\n"
                    "     \"sparks_per_second\": %.1f, \"peak_rss_bytes\": %lld}%s\n",
                    offline::jsonString(s.name).c_str(), s.fromBeat,
                    i == 2 ? "null" : std::to_string(int(s.toBeat)).c_str(), s.frame.size(),
                    offline::median(s.simulation), offline::percentile(s.simulation, 95),
                    offline::median(s.submission), offline::percentile(s.submission, 95), offline::median(s.frame),
                    offline::percentile(s.frame, 95), sparksPerSecond, static_cast<long long>(s.peakRss),
                    i < 2 ? "," : "");
        }
        fprintf(json, "  ],\n  \"fast_forward_seconds\": %.4f,\n", fastForwardSeconds);
        fprintf(json, "  \"seek_ms\": {\"seeks\": %zu, \"median\": %.4f, \"max\": %.4f},\n", seekMs.size(),
                offline::median(seekMs), seekMax);
        fprintf(json, "  \"simulation_alone_ms\": {\"frames\": %zu, \"median\": %.4f, \"p95\": %.4f, \"max\": %.4f}\n}\n",
                simulationAlone.size(), offline::median(simulationAlone), offline::percentile(simulationAlone, 95),
                simulationAloneMax);
        // A failed close can mean that buffered figures never reached the file, so the run ends
        // with status 1.
        if (fclose(json) != 0) {
            fprintf(stderr, "festoonery-bench: cannot write %s\n", jsonPath.c_str());
            // _exit skips static destructors and atexit handlers, in the same way as the success
            // exit below.
            _exit(1);
        }
    }
    // The production's shared resources stay until the process ends, as in the demo.
    _exit(0);
}
