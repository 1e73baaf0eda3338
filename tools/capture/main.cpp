// The capture: plays the production this program is built with offline on virtual time
// and writes every frame to PNG files or, through ffmpeg, to a video file with its
// soundtrack. festoonery-capture is this alone; every production's program runs it for
// --capture.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/capture_main.h"
#include "lib/encode_queue.h"
#include "lib/image_io.h"
#include "lib/options.h"
#include "lib/output.h"
#include "lib/session.h"
#include "log.h"
#include "platform/audio/decode.h"
#include "platform/files.h"
#include "scenes/scene/sprites.h"
#include "scenes/greeting_words.h"
#include "scenes/production_info.h"
#include "util/data/data.h"
#include "util/data/datafile_path.h"
#include "util/util/profile.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The usage text in three parts: the production's name and the options every production
// has, the --words option where the production has words (kWordsUsage), the rest.
const char kUsage[] =
    "Usage: %s [OPTIONS] OUTPUT\n"
    "\n"
    "%s: %s.\n"
    "Plays it offline, without a sound device and on virtual time, and writes\n"
    "its frames. Frame n shows exactly the music position n / RATE, so two captures with\n"
    "the same options give the same frames on the same renderer.\n"
    "\n"
    "OUTPUT  a file ending in .mp4, .mkv or .webm: a video made by ffmpeg (which must be\n"
    "        installed) with the soundtrack muxed in from the first frame on;\n"
    "        anything else: a folder (created when missing) of frame_000000.png, ...\n"
    "\n"
    "Options:\n"
    "  --size WxH      frame size in pixels, any size OpenGL allows (default 1920x1080)\n"
    "  --fps RATE      frames per second of music time: an integer or a fraction such\n"
    "                  as 60000/1001 (default 60)\n"
    "  --from T        first moment captured; T is a number with b for beats or s for\n"
    "                  seconds: 52b, 26.5s (default 0s). The frames before it are\n"
    "                  simulated without drawing, so its frames equal those of a capture\n"
    "                  from 0, and PNG files keep their number in the whole production\n"
    "  --to T          last moment captured (default: the end of the music)\n"
    "  --seed N        seed of the random generator (default 1)\n"
    "  --wav FILE      also write the soundtrack of the captured section as a WAV file\n"
    "  --samples N     multisamples per pixel, 0 for none (default 4, as the demo)\n"
    "  --antialias WAY how the samples are drawn: auto (the demo's way, default: own on\n"
    "                  a software renderer at 4 samples, else window), window (the\n"
    "                  framebuffer's own multisampling) or own (a single-sampled\n"
    "                  framebuffer, the parts that alias drawing their samples)\n"
    "  --reference     every frame the exact way: --antialias window and --particles\n"
    "                  reference\n"
    "  --archive FILE  the asset archive (default: data.mvt in the working folder, else\n"
    "                  the one beside this program, else the installed one in\n"
    "                  ../share/%s/ from this program's folder)\n"
    "  --level N       PNG compression level 0 (fastest) to 9 (default 1)\n"
    "  --particles P   how the particle scenes send their sparks: auto (the demo's way,\n"
    "                  default: cpu on a software renderer in frames at least 540\n"
    "                  pixels high, else fast where point sprites are supported, else\n"
    "                  reference), fast (point sprites), cpu (splatted by the CPU) or\n"
    "                  reference (four vertices per spark), to compare them\n"
    "%s"
    "  --quiet         no progress line\n"
    "  --help          this text\n"
    "\n"
    "Frames are encoded on a second thread while the next ones render; the last progress\n"
    "line tells the rate of each (render fps, encode fps): the lower one bounds the run.\n"
    "The engine's log goes to standard output, progress and errors to standard error.\n"
    "Exit status: 0 done, 1 the output could not be written (or ffmpeg is missing or\n"
    "failed), 2 wrong options.\n";

// Printed through the last %s of kUsage only when thisProduction().hasWords; the --words and
// --words-file branches of the parser match only then as well, so in a production without words
// those options fall through to the unknown-option error.
const char kWordsUsage[] =
    "  --words LIST    the greeting's eight words in drawing order, in place of the\n"
    "                  production's (\"Happy,0x20,birthday,Tuppet!,Best,wishes,from,\n"
    "                  Morvaset\"), laid out as they are; a comma inside a word is \\,\n"
    "                  Any script is drawn: Latin, Greek, Cyrillic, Hebrew, Arabic,\n"
    "                  the Indic scripts, Thai, Chinese, Japanese, Korean, emoji...,\n"
    "                  shaped, in the script font where it has the letters, else in\n"
    "                  the installed face nearest its look; a word that would cross\n"
    "                  the frame's edge is moved in or made smaller. A character no\n"
    "                  installed font draws is refused, named (U+XXXX, its name and\n"
    "                  script) with the font package that has it\n"
    "  --words-file FILE  the same eight words from a UTF-8 file, one word a line, as\n"
    "                  written (no quoting or escapes)\n";

// The program's name in messages ("festoonery-capture", "festoonery-hello --capture").
const char* g_program = "festoonery-capture";

// Passes the current program name, set by captureMain, to offline::usageError; being noreturn, no
// caller ever goes on after a refused option.
[[noreturn]] void usageError(const char* format, const char* value) {
    offline::usageError(g_program, format, value);
}

// Standard output is flushed first so that the engine's log, written there, comes out before the
// message. The leading newline ends a progress line that a terminal rewrites in place with \r.
// exit(1) runs the atexit handlers, among them removeCreatedFolders once runCapture has registered
// it.
[[noreturn]] void failure(const std::string& message) {
    fflush(stdout);
    fprintf(stderr, "\n%s: %s\n", g_program, message.c_str());
    exit(1);
}

// The words of --words and --words-file, each checked against the installed faces (the
// archive is read: after the production is built). Without words there is nothing to
// check: the production's archive need not hold the script font then.
void refuseUndrawableWords(const std::vector<std::string>& words) {
    // An empty reason means every word can be drawn, which includes an empty list. A missing font
    // ends the run as an output failure (exit 1), not as a wrong option; every other reason is
    // reported as a usage error.
    bool fontMissing = false;
    std::string why = undrawableWordsReason(words, &fontMissing);
    if (why.empty()) return;
    if (fontMissing) failure(why);
    usageError("%s", why.c_str());
}

// Only a regular file counts: a directory named like the archive is treated as missing.
bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// readlink does not terminate its result, hence the one byte kept free and the explicit '\0'. On
// failure the working folder "." is used. Dropping the last component turns
// "/usr/bin/festoonery-hello" into "/usr/bin"; a path without a slash stays as it is.
std::string programFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (slash) *slash = '\0';
    return path;
}

// Progress on standard error: rewritten in place on a terminal, otherwise a line about
// every five seconds and at the end.
class Progress {
public:
    // Standard error is checked once: a terminal gets the line rewritten in place, anything else
    // gets separate lines. Rates are measured from construction.
    Progress(int64_t total, bool quiet) : total_(total), quiet_(quiet), tty_(isatty(2)) {
        start_ = last_ = profile::nowNs();
    }
    // The last line's addition: the render and encode rates (frames per second of the time
    // each spent on its own, so whichever is lower bounds the capture).
    void setSummary(const std::string& summary) { summary_ = summary; }
    // Prints nothing when quiet or when too soon after the last line, except for the final call
    // with done == total, which always prints. The rate is frames done over wall time since
    // construction. For example, 300 of 1800 frames after 10 s gives 30 fps, 1500 / 30 = 50 s left
    // and 300 * 100 / 1800 = 16 percent. Before any frame the rate is 0 and "left" is passed as
    // -1.
    void update(int64_t done) {
        if (quiet_) return;
        int64_t now = profile::nowNs();
        bool end = done == total_;
        // Nanoseconds: at most one line every 0.2 s on a terminal, one every 5 s otherwise.
        if (!end && now - last_ < (tty_ ? 200000000 : 5000000000LL)) return;
        last_ = now;
        double seconds = double(now - start_) * 1e-9;
        double fps = seconds > 0 ? double(done) / seconds : 0.0;
        double left = fps > 0 ? double(total_ - done) / fps : -1.0;
        // On a terminal the trailing spaces cover the remains of a longer previous line, and only
        // the final line ends with a newline. The summary appears on the final line only.
        fprintf(stderr, "%sframe %lld/%lld (%d%%)  %.1f fps  %s left%s%s", tty_ ? "\r" : "",
                static_cast<long long>(done), static_cast<long long>(total_),
                total_ > 0 ? int(done * 100 / total_) : 100, fps, offline::formatDuration(left).c_str(),
                end ? summary_.c_str() : "", tty_ && !end ? "   " : "\n");
        fflush(stderr);
    }

private:
    int64_t total_;
    bool quiet_, tty_;
    // Nanosecond readings of profile::nowNs: the start of the run and the last line printed.
    int64_t start_, last_;
    std::string summary_;
};

// The whole capture; every way out ends the process but a wrong option's, which
// returns its status.
int runCapture(int argc, char** argv) {
    // A batch program: boxes become lines on standard error unless asked otherwise.
    setenv("FESTOONERY_UI", "script", 0);
    // Frames and sound past a file-size limit fail with a message instead of a signal.
    platform::ignoreFileSizeSignal();

    // The defaults stated in kUsage; rate, from and to take their types' own defaults.
    int width = 1920, height = 1080, samples = 4, level = 1;
    offline::Rate rate;
    offline::TimePoint from, to;
    bool toGiven = false, quiet = false;
    uint32_t seed = 1;
    std::string wavPath, archive, output;
    ParticlePath particles = ParticlePath::Auto;
    AntialiasWay antialias = AntialiasWay::Auto;
    std::vector<std::string> words;  // empty: the production's

    // Options may come before or after OUTPUT, and a later option overrides an earlier one. The
    // value lambda consumes the next argument by advancing i, and refuses when there is none. A
    // lone "-" is not treated as an option, so it becomes OUTPUT.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usageError("%s needs a value", argv[i]);
            return argv[++i];
        };
        // Help returns 0 at once, ignoring the arguments that follow it.
        if (arg == "--help" || arg == "-h") {
            const ProductionInfo& production = thisProduction();
            printf(kUsage, g_program, production.program, production.description, production.program,
                   production.hasWords ? kWordsUsage : "");
            return 0;
        } else if (arg == "--size") {
            const char* v = value();
            if (!offline::parseSize(v, &width, &height)) usageError("bad size '%s' (WxH, such as 1920x1080)", v);
        } else if (arg == "--fps") {
            const char* v = value();
            if (!offline::parseRate(v, &rate)) usageError("bad rate '%s' (60, or a fraction such as 60000/1001)", v);
        } else if (arg == "--from") {
            const char* v = value();
            if (!offline::parseTime(v, &from)) usageError("bad time '%s' (such as 52b or 26.5s)", v);
        } else if (arg == "--to") {
            const char* v = value();
            if (!offline::parseTime(v, &to)) usageError("bad time '%s' (such as 52b or 26.5s)", v);
            toGiven = true;
        } else if (arg == "--seed") {
            const char* v = value();
            char* end = nullptr;
            unsigned long long n = strtoull(v, &end, 10);
            // The checks refuse empty text, trailing characters, a leading minus (which strtoull
            // would otherwise turn into a large value) and anything above 32 bits.
            if (!*v || *end || v[0] == '-' || n > 0xffffffffull) usageError("bad seed '%s' (0 to 4294967295)", v);
            seed = uint32_t(n);
        } else if (arg == "--samples") {
            const char* v = value();
            char* end = nullptr;
            long n = strtol(v, &end, 10);
            if (!*v || *end || n < 0 || n > 64) usageError("bad sample count '%s' (0 to 64)", v);
            samples = int(n);
        } else if (arg == "--level") {
            const char* v = value();
            // Exactly one digit, so "10" or "+1" is refused.
            if (strlen(v) != 1 || v[0] < '0' || v[0] > '9') usageError("bad PNG level '%s' (0 to 9)", v);
            level = v[0] - '0';
        } else if (arg == "--wav") {
            wavPath = value();
        } else if (arg == "--archive") {
            archive = value();
        } else if (arg == "--particles") {
            const char* v = value();
            if (!parseParticlePath(v, &particles)) usageError("bad particle path '%s' (auto, fast, cpu or reference)", v);
        } else if (arg == "--antialias") {
            const char* v = value();
            if (!parseAntialiasWay(v, &antialias)) usageError("bad anti-aliasing way '%s' (auto, window or own)", v);
        } else if (arg == "--reference") {
            // Sets both paths; a --particles or --antialias given after it overrides that part.
            particles = ParticlePath::Reference;
            antialias = AntialiasWay::Window;
        } else if (arg == "--words" && thisProduction().hasWords) {
            const char* v = value();
            std::string why;
            // Either option refuses once words are already set, so the two cannot both be given
            // and neither can be repeated.
            if (!words.empty()) usageError("%s", "give the words once: --words or --words-file");
            if (!parseGreetingWords(v, &words, &why)) usageError("bad --words: %s", why.c_str());
        } else if (arg == "--words-file" && thisProduction().hasWords) {
            const char* v = value();
            if (!words.empty()) usageError("%s", "give the words once: --words or --words-file");
            std::string text, why;
            if (!readWordsFile(v, &text, &why)) usageError("cannot read --words-file %s", why.c_str());
            if (!parseGreetingWordsFile(text, &words, &why)) usageError("bad --words-file: %s", why.c_str());
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option '%s'", argv[i]);
        } else if (output.empty()) {
            output = arg;
        } else {
            usageError("more than one OUTPUT given ('%s')", argv[i]);
        }
    }
    // usageError takes a format and one value, hence the empty string for the %s.
    if (output.empty()) usageError("%sno OUTPUT given", "");

    // Everything that can be refused is refused before the minutes of loading.
    offline::OutputKind kind = offline::outputKind(output);
    std::string ffmpeg, error;
    // The output is checked here, before the long loading: a video output needs ffmpeg on PATH,
    // while a folder output is created or checked now. The atexit cleanup is registered only once
    // the folder has been prepared.
    if (kind != offline::OutputKind::Folder) {
        ffmpeg = offline::findExecutable("ffmpeg");
        if (ffmpeg.empty())
            failure("a video file needs ffmpeg, which is not on PATH: install it (Debian: apt-get install "
                    "ffmpeg) or give a folder as OUTPUT for PNG frames");
    } else if (!offline::prepareFolder(output, &error)) {
        failure(error);
    } else {
        // Every failure from here on ends with exit(); success ends with _exit(0).
        atexit(offline::removeCreatedFolders);
    }
    std::string searched;  // every place looked at, when none had an archive
    // With no --archive, the candidate places are searched. When none holds an archive, the second
    // candidate stands as the path for the check below, and the message names every place searched
    // instead.
    if (archive.empty()) {
        const std::vector<std::string> places = datafileCandidates(programFolder());
        archive = findDatafile(places);
        if (archive.empty()) {
            archive = places[1];
            searched = describePlaces(places);
        }
    }
    // A missing archive is fatal unless FESTOONERY_DATA is exactly "disk".
    if (!fileExists(archive) && (!getenv("FESTOONERY_DATA") || strcmp(getenv("FESTOONERY_DATA"), "disk") != 0))
        failure("no asset archive at " + (searched.empty() ? archive : searched) +
                " (build it, or name one with --archive)");

    // Set before the production and its scenes are built.
    setParticlePath(particles);
    // A small single-sampled window only provides the GL context, since frames render into the
    // CaptureTarget. sizeRefusal and chooseAntialiasing query that context, so they must come
    // after it.
    offline::openWindow(160, 90, 0, 0, (std::string(thisProduction().title) + " (capture)").c_str());
    std::string refusal = offline::sizeRefusal(width, height, samples);
    if (!refusal.empty()) usageError("cannot capture here: %s", refusal.c_str());
    // 0 when the frames draw their samples themselves, which gives a single-sampled target.
    const int targetSamples = offline::chooseAntialiasing(antialias, samples);

    offline::ProductionOptions options;
    options.archive = archive;
    options.rate = rate;
    options.seed = seed;
    // The words are set before construction. They can only be checked afterwards, because the
    // check reads the archive.
    setGreetingWords(words);
    std::unique_ptr<offline::Production> production(new offline::Production(options, width, height));
    refuseUndrawableWords(words);
    const double bpm = production->bpm();
    const double length = production->lengthSeconds();
    // A --to beyond the music's end is clamped to that end with a notice; a --from beyond it
    // leaves no frame and is refused below.
    double fromSeconds = from.seconds(bpm);
    double toSeconds = toGiven ? to.seconds(bpm) : length;
    if (toSeconds > length) {
        fprintf(stderr, "%s: the music ends at %.3fs (beat %.2f); capturing up to there\n", g_program, length,
                length * bpm / 60.0);
        toSeconds = length;
    }
    // Frame n shows n / rate seconds. At 60 fps, --from 26.5s --to 30s gives first 1590 and last
    // 1800, so there are 211 frames.
    int64_t first = offline::firstFrameAtOrAfter(rate, fromSeconds);
    int64_t last = offline::lastFrameAtOrBefore(rate, toSeconds);
    if (last < first) {
        char range[160];
        snprintf(range, sizeof range, "%.3fs to %.3fs", fromSeconds, toSeconds);
        usageError("no frame lies in %s", range);
    }
    const int64_t total = last - first + 1;
    const double firstSeconds = offline::frameSeconds(rate, first);
    // Sound samples are rounded to the nearest, at the 44100 Hz that readSoundtrack writes. In the
    // example above, audioFirst = 26.5 * 44100 = 1168650 and audioFrames = 211 / 60 * 44100 =
    // 155085, which covers the time of every captured frame including the last.
    const int64_t audioFirst = int64_t(firstSeconds * audio::kOutputRate + 0.5);
    const int64_t audioFrames = int64_t(double(total) * rate.den / rate.num * audio::kOutputRate + 0.5);

    // The soundtrack's section: for --wav, and for the video's sound track.
    std::string soundPath = wavPath;
    bool temporarySound = false;
    // A video without --wav still needs the sound on disk for ffmpeg. mkstemps keeps the
    // four-character ".wav" suffix, and the descriptor is closed because WavWriter opens the file
    // by name.
    if (soundPath.empty() && kind != offline::OutputKind::Folder) {
        char name[] = "/tmp/festoonery-capture-XXXXXX.wav";
        int fd = mkstemps(name, 4);
        if (fd < 0) failure("cannot make a temporary file for the sound");
        close(fd);
        soundPath = name;
        temporarySound = true;
    }
    // The soundtrack is read now, before any frame is drawn, because reading it moves the music
    // position.
    if (!soundPath.empty()) {
        offline::WavWriter wav;
        if (!wav.open(soundPath.c_str(), audio::kOutputRate, &error)) failure(error);
        production->readSoundtrack(audioFirst, audioFrames,
                                   [&](const int16_t* samples16, int count) { wav.append(samples16, count); });
        if (!wav.finish(&error)) failure(error);
    }

    std::unique_ptr<offline::FrameOutput> sink;
    if (kind == offline::OutputKind::Folder) {
        // first is given to FolderOutput so that PNG names keep each frame's number in the whole
        // production.
        sink.reset(new offline::FolderOutput(output, level, first));
    } else {
        auto* video = new offline::FfmpegOutput();
        sink.reset(video);
        if (!video->start(ffmpeg, output, kind, width, height, rate, soundPath)) failure(video->error());
    }

    fprintf(stderr, "%s: %lld frames of %dx%d at %s fps, music %.3fs to %.3fs (beat %.2f to %.2f)\n",
            g_program, static_cast<long long>(total), width, height,
            rate.den == 1 ? std::to_string(rate.num).c_str()
                          : (std::to_string(rate.num) + "/" + std::to_string(rate.den)).c_str(),
            firstSeconds, offline::frameSeconds(rate, last), firstSeconds * bpm / 60.0,
            offline::frameSeconds(rate, last) * bpm / 60.0);

    // The scenes carry history (stars, rockets, the random generator): the frames before
    // the first one are simulated, not drawn, so a capture from any moment shows what a
    // capture from 0 shows there.
    if (first > 0) {
        // Runs only when the capture starts after frame 0, and before the first drawn frame, as
        // fastForward requires.
        int64_t start = profile::nowNs();
        production->fastForward(first);
        if (!quiet)
            fprintf(stderr, "%s: fast-forward over %lld frames in %.2fs\n", g_program,
                    static_cast<long long>(first), double(profile::nowNs() - start) * 1e-9);
    }

    // targetSamples is 0 or the sample count chooseAntialiasing settled on.
    offline::CaptureTarget target(width, height, targetSamples);
    Progress progress(total, quiet);
    const int64_t renderStart = profile::nowNs();
    bool finished = true;
    {
        // Two frames may wait while one is encoded and the next renders.
        offline::EncodeQueue encoder(sink.get(), 2);
        // Frame index was queued into slot index & 1. Its pixels are copied by push and unmapped
        // right away, before that slot is queued again two frames later. When encoding fails, the
        // queue is drained, the temporary sound file is removed and the run ends.
        auto emit = [&](int64_t index) {
            int w = 0, h = 0;
            const unsigned char* pixels = target.map(int(index & 1), &w, &h);
            bool ok = encoder.push(pixels, w, h);
            target.unmap(int(index & 1));
            if (!ok) {
                encoder.drain();
                if (temporarySound) remove(soundPath.c_str());
                failure(sink->error());
            }
        };
        // Frame i renders and starts its read while frame i - 1, read in the other slot, is mapped
        // and handed to the encoder. So after this step i frames have been emitted, which is what
        // progress receives.
        for (int64_t i = 0; i < total; ++i) {
            production->drawFrame(first + i, &target);
            target.queueRead(int(i & 1));
            if (i > 0) emit(i - 1);
            progress.update(i);
        }
        // The last frame is still in its slot; total is at least 1 because last >= first.
        emit(total - 1);
        // The time spent waiting for room in the encoder's queue is taken out, leaving the render
        // rate alone.
        double renderSeconds = double(profile::nowNs() - renderStart) * 1e-9 - encoder.waitSeconds();
        finished = encoder.drain();
        double encodeSeconds = encoder.encodeSeconds();
        char summary[128];
        snprintf(summary, sizeof summary, "  (render %.1f fps, encode %.1f fps)",
                 renderSeconds > 0 ? double(total) / renderSeconds : 0.0,
                 encodeSeconds > 0 ? double(total) / encodeSeconds : 0.0);
        progress.setSummary(summary);
        progress.update(total);
    }
    // finish runs even when draining failed, so the output is always closed; the operand order
    // keeps that call from being skipped.
    finished = sink->finish() && finished;
    // The temporary file is removed before failure, which exits.
    if (temporarySound) remove(soundPath.c_str());
    if (!finished) failure(sink->error());
    fprintf(stderr, "%s: wrote %s\n", g_program, output.c_str());
    // _exit neither flushes stdio nor runs atexit handlers, so the log is flushed here and the
    // folders that were written are kept.
    fflush(stdout);
#if defined(__SANITIZE_ADDRESS__)
    // Sanitizer builds: _exit skips the leak check that exit would run, so look now
    // (a leak ends the process with LeakSanitizer's status).
    __lsan_do_leak_check();
#endif
    // The demo's shared resources stay until the process ends; so do these.
    _exit(0);
}

}  // namespace

// g_program names the program in every message and in the usage text. The installed data name is
// set before runCapture searches for the archive.
int offline::captureMain(const char* program, int argc, char** argv) {
    g_program = program;
    setInstalledDataName(thisProduction().program);
    return runCapture(argc, argv);
}
