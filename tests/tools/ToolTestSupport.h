#pragma once

// Helpers for the calderwyn-render tests: a private temporary folder, WAV files in and
// out, and running the tool as a user does.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace calderwyn::test
{

/** A fresh folder under CALDERWYN_TEST_TMP (or /tmp), removed with its files. */
class TempFolder
{
public:
    TempFolder()
    {
        const char* base = std::getenv ("CALDERWYN_TEST_TMP");
        std::string root = base != nullptr ? base : "/tmp";
        ::mkdir (root.c_str(), 0777);
        std::string pattern = root + "/render-XXXXXX";

        if (::mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }

    ~TempFolder() { removeTree (path); }

    std::string operator/ (const std::string& name) const { return path + "/" + name; }

    std::vector<std::string> entries() const { return list (path); }

    static std::vector<std::string> list (const std::string& folder)
    {
        std::vector<std::string> names;

        if (DIR* dir = ::opendir (folder.c_str()))
        {
            while (const dirent* e = ::readdir (dir))
                if (std::string (e->d_name) != "." && std::string (e->d_name) != "..")
                    names.push_back (e->d_name);

            ::closedir (dir);
        }

        return names;
    }

    std::string path;

private:
    static void removeTree (const std::string& p)
    {
        if (p.empty())
            return;

        struct stat st
        {
        };

        if (::lstat (p.c_str(), &st) == 0 && S_ISDIR (st.st_mode))
        {
            for (const auto& name : list (p))
                removeTree (p + "/" + name);

            ::rmdir (p.c_str());
        }
        else
        {
            ::unlink (p.c_str());
        }
    }
};

struct Audio
{
    int channels = 0;
    int rate = 0;
    std::vector<float> samples; // interleaved

    std::size_t frames() const { return channels > 0 ? samples.size() / (std::size_t) channels : 0; }
    float at (std::size_t frame, int channel) const
    {
        return samples[frame * (std::size_t) channels + (std::size_t) channel];
    }
};

inline bool writeWav (const std::string& path, const Audio& audio, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    SF_INFO info {};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = format;
    SNDFILE* f = sf_open (path.c_str(), SFM_WRITE, &info);

    if (f == nullptr)
        return false;

    const auto written = sf_writef_float (f, audio.samples.data(), (sf_count_t) audio.frames());
    sf_close (f);
    return written == (sf_count_t) audio.frames();
}

inline Audio readWav (const std::string& path)
{
    Audio audio;
    SF_INFO info {};
    SNDFILE* f = sf_open (path.c_str(), SFM_READ, &info);

    if (f == nullptr)
        return audio;

    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.samples.resize ((std::size_t) info.frames * (std::size_t) info.channels);
    sf_readf_float (f, audio.samples.data(), info.frames);
    sf_close (f);
    return audio;
}

/** Deterministic noise in [-amplitude, amplitude] (a small LCG, independent of the tool's). */
inline Audio noise (int channels, int rate, std::size_t frames, unsigned seed = 1, float amplitude = 0.5f)
{
    Audio audio { channels, rate, std::vector<float> (frames * (std::size_t) channels) };
    std::uint32_t state = seed * 2654435761u + 1;

    for (auto& s : audio.samples)
    {
        state = state * 1664525u + 1013904223u;
        s = amplitude * ((float) (state >> 8) / 8388608.0f - 1.0f);
    }

    return audio;
}

/** A sine on both channels peaking at `peakDb` dBFS. */
inline Audio stereoSineDb (double peakDb, double frequency, double seconds, int rate = 48000)
{
    constexpr double pi = 3.141592653589793238;
    const auto frames = (std::size_t) (seconds * rate);
    const double amplitude = std::pow (10.0, peakDb / 20.0);
    Audio a { 2, rate, std::vector<float> (frames * 2) };
    for (std::size_t n = 0; n < frames; ++n)
        a.samples[2 * n] = a.samples[2 * n + 1] =
            (float) (amplitude * std::sin (2.0 * pi * frequency * (double) n / rate));
    return a;
}

/** The peak level in dB of the tone at `f` in one channel from frame `from` to the end (one
    bin of a DFT over that stretch). */
inline double toneLevelDb (const Audio& a, int channel, double f, std::size_t from)
{
    constexpr double pi = 3.141592653589793238;
    std::complex<double> sum = 0.0;
    for (std::size_t n = from; n < a.frames(); ++n)
        sum += (double) a.at (n, channel) * std::polar (1.0, -2.0 * pi * f * (double) n / a.rate);
    return 20.0 * std::log10 (2.0 * std::abs (sum) / (double) (a.frames() - from));
}

inline bool fileExists (const std::string& path)
{
    struct stat st
    {
    };
    return ::stat (path.c_str(), &st) == 0;
}

inline std::string readText (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ToolResult
{
    int exitCode = -1;
    std::string out, err;
};

/** Runs `program` with the given arguments; `lv2Path`, when given, becomes LV2_PATH. */
inline ToolResult runProgram (const std::string& program, const std::vector<std::string>& args,
                              const TempFolder& scratch, const char* lv2Path = nullptr)
{
    ToolResult result;
    const auto outPath = scratch / ".tool-stdout";
    const auto errPath = scratch / ".tool-stderr";

    std::vector<std::string> argStrings { program };
    argStrings.insert (argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;

    for (auto& a : argStrings)
        argv.push_back (a.data());

    argv.push_back (nullptr);

    std::vector<std::string> envStrings;

    for (char** e = environ; *e != nullptr; ++e)
        if (lv2Path == nullptr || std::string (*e).rfind ("LV2_PATH=", 0) != 0)
            envStrings.emplace_back (*e);

    if (lv2Path != nullptr)
        envStrings.push_back (std::string ("LV2_PATH=") + lv2Path);

    std::vector<char*> envp;

    for (auto& e : envStrings)
        envp.push_back (e.data());

    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    pid_t pid = 0;

    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
    {
        int status = 0;
        ::waitpid (pid, &status, 0);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    posix_spawn_file_actions_destroy (&actions);
    result.out = readText (outPath);
    result.err = readText (errPath);
    ::unlink (outPath.c_str());
    ::unlink (errPath.c_str());
    return result;
}

#ifdef CALDERWYN_RENDER_EXECUTABLE
/** Runs calderwyn-render with the given arguments; `lv2Path`, when given, becomes LV2_PATH. */
inline ToolResult runTool (const std::vector<std::string>& args, const TempFolder& scratch,
                           const char* lv2Path = nullptr)
{
    return runProgram (CALDERWYN_RENDER_EXECUTABLE, args, scratch, lv2Path);
}

/** True when lilv can find the plug-in (Debian's lv2-examples and friends are optional). */
inline bool pluginInstalled (const std::string& uri, const TempFolder& scratch)
{
    return runTool ({ "--list", uri }, scratch).exitCode == 0;
}

/** What calderwyn-render made of a rack: the output, and the latency the plug-in's port
    reported once the rack had its modules in place (-1 when the tool printed none). */
struct RackRender
{
    Audio audio;
    long latency = -1;
};

/** Renders `input` through the plug-in `uri` holding `rack` (as --rack takes it), after
    `prerollFrames` of silence that let the restored rack swap its modules in and fade up.
    `extra` options go before the plug-in. Fails the test on a non-zero exit. */
inline RackRender renderRack (const TempFolder& folder, const std::string& uri, const std::string& rack,
                              const Audio& input, int prerollFrames, const std::vector<std::string>& extra = {})
{
    EXPECT_TRUE (writeWav (folder / "in.wav", input));
    std::vector<std::string> args { "--rack", rack, "--print-latency", "--preroll", std::to_string (prerollFrames) };
    args.insert (args.end(), extra.begin(), extra.end());
    args.insert (args.end(), { uri, folder / "in.wav", folder / "out.wav" });

    const auto r = runTool (args, folder);
    EXPECT_EQ (r.exitCode, 0) << "--rack " << rack << "\n" << r.err;

    RackRender result;
    result.audio = readWav (folder / "out.wav");
    const auto at = r.out.find ("latency: ");
    if (at != std::string::npos)
        result.latency = std::stol (r.out.substr (at + 9));

    // The tool prints the port's value after the first run(); a restored rack swaps its modules
    // in during the first blocks, and the tool warns with the value the port moves to then.
    const std::string changed = "latency changed from ";
    const auto moved = r.err.find (changed);
    if (moved != std::string::npos)
    {
        const auto to = r.err.find (" to ", moved + changed.size());
        if (to != std::string::npos)
            result.latency = std::lround (std::stod (r.err.substr (to + 4)));
    }
    return result;
}
#endif

} // namespace calderwyn::test
