// calderwyn-render run as a user runs it. The tests that need a plug-in use small
// LV2 plug-ins from Debian (lv2-examples: eg-amp, eg-params; x42-plugins: x42-dpl)
// and are skipped when those are not installed.
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace calderwyn::test;

namespace
{
// Tests that use these plug-ins call REQUIRE_PLUGIN and are skipped when the plug-in is absent.
const std::string ampUri = "http://lv2plug.in/plugins/eg-amp";
const std::string paramsUri = "http://lv2plug.in/plugins/eg-params";
const std::string limiterUri = "http://gareus.org/oss/lv2/dpl#stereo";

// Root mean square of one channel. The divisor is at least 1, so empty audio gives 0 rather than
// 0/0.
double rms (const Audio& a, int channel)
{
    double sum = 0.0;

    for (std::size_t i = 0; i < a.frames(); ++i)
        sum += (double) a.at (i, channel) * a.at (i, channel);

    return std::sqrt (sum / (double) std::max<std::size_t> (1, a.frames()));
}

// Compares the format, then the raw float bytes. This is stricter than ==: -0.0 and 0.0 differ,
// while NaNs with the same bits match.
bool bitIdentical (const Audio& a, const Audio& b)
{
    return a.channels == b.channels && a.rate == b.rate && a.samples.size() == b.samples.size()
        && std::memcmp (a.samples.data(), b.samples.data(), a.samples.size() * sizeof (float)) == 0;
}

// Expands to code that reads a local named `folder`, so that local must be declared first.
// `package` is pasted next to string literals, so it must itself be a literal.
#define REQUIRE_PLUGIN(uri, package)                                                                                   \
    if (! pluginInstalled (uri, folder))                                                                               \
        GTEST_SKIP() << "LV2 plug-in " << uri << " is not installed (Debian package " package ")";
} // namespace

TEST (RenderTool, HelpDescribesTheChoicesAndExitsZero)
{
    TempFolder folder;
    const auto r = runTool ({ "--help" }, folder);
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_NE (r.out.find ("Usage: calderwyn-render"), std::string::npos);
    EXPECT_NE (r.out.find ("--mono-to-stereo"), std::string::npos);
    EXPECT_NE (r.out.find ("--block vary"), std::string::npos);
}

// In these cases, exit code 2 goes with bad options, an unknown rack module or an unusable output
// path. Exit code 1 goes with plug-ins, audio, presets or side-chain files that could not be found
// or read.
TEST (RenderTool, FailuresExitNonZeroWithAMessageAndWriteNothing)
{
    TempFolder folder;
    ASSERT_TRUE (writeWav (folder / "in.wav", noise (1, 48000, 1000)));
    std::ofstream (folder / "garbage.wav") << "not a sound file";
    // Passed as the search path for the unknown-URI case so that no installed plug-in can match;
    // nullptr keeps the default path.
    TempFolder emptyLv2;

    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
        const char* lv2Path;
    };

    const Case cases[] = {
        { { "--block", "0", ampUri, folder / "in.wav", folder / "out.wav" }, 2, "--block needs", nullptr },
        { { "--frobnicate", ampUri, folder / "in.wav", folder / "out.wav" }, 2, "unknown option", nullptr },
        { { "urn:zentrivo:nothing-here", folder / "in.wav", folder / "out.wav" },
          1,
          "no LV2 plug-in with the URI",
          emptyLv2.path.c_str() },
        { { ampUri, folder / "absent.wav", folder / "out.wav" }, 1, "cannot read the input file", nullptr },
        { { ampUri, folder / "garbage.wav", folder / "out.wav" }, 1, "as audio", nullptr },
        { { ampUri, folder / "in.wav", folder / "no-such-folder/out.wav" }, 2, "does not exist", nullptr },
        { { "--rack", "geq,,HPLP", ampUri, folder / "in.wav", folder / "out.wav" },
          2,
          "--rack: unknown module \"geq\"",
          nullptr },
        { { "--preset", folder / "absent.zvpreset", ampUri, folder / "in.wav", folder / "out.wav" },
          1,
          "cannot read the preset",
          nullptr },
        { { "--sidechain", folder / "absent.wav", ampUri, folder / "in.wav", folder / "out.wav" },
          1,
          "side-chain",
          nullptr },
    };

    for (const auto& c : cases)
    {
        const auto r = runTool (c.args, folder, c.lv2Path);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.message << "\n" << r.err;
        EXPECT_NE (r.err.find (c.message), std::string::npos) << r.err;
        // Every error message must start with the tool's prefix, at position 0.
        EXPECT_EQ (r.err.find ("calderwyn-render: "), 0u) << r.err;

        // After each failure only the two prepared inputs remain, so no output, not even a partial
        // one, was created. The list is sorted because its order is not assumed.
        auto entries = folder.entries();
        std::sort (entries.begin(), entries.end());
        EXPECT_EQ (entries, (std::vector<std::string> { "garbage.wav", "in.wav" })) << c.message;
    }
}

TEST (RenderTool, OutputThatIsNoRegularFileIsRefusedAndLeftAlone)
{
    TempFolder folder;
    ASSERT_TRUE (writeWav (folder / "in.wav", noise (1, 48000, 100)));
    // Opening a FIFO for writing blocks until a reader appears, so this test only finishes if the
    // tool checks the type of the output path before writing.
    ASSERT_EQ (::mkfifo ((folder / "pipe").c_str(), 0600), 0);

    const auto r = runTool ({ ampUri, folder / "in.wav", folder / "pipe" }, folder);
    EXPECT_EQ (r.exitCode, 2);
    EXPECT_NE (r.err.find ("not a regular file"), std::string::npos) << r.err;

    struct stat st
    {
    };
    // lstat, so the check sees the path itself; it must still be the same FIFO and not have been
    // replaced by a file.
    ASSERT_EQ (::lstat ((folder / "pipe").c_str(), &st), 0);
    EXPECT_TRUE (S_ISFIFO (st.st_mode));

    auto entries = folder.entries();
    std::sort (entries.begin(), entries.end());
    EXPECT_EQ (entries, (std::vector<std::string> { "in.wav", "pipe" }));
}

TEST (RenderTool, PluginsTheHostCannotServeAreRefusedByName)
{
    // Two described-only plug-ins: one needs a feature no host has, the other has no
    // binary at all. Neither gets as far as writing anything.
    TempFolder folder, lv2;
    ASSERT_TRUE (writeWav (folder / "in.wav", noise (1, 48000, 100)));
    ::mkdir ((lv2 / "fake.lv2").c_str(), 0755);

    // Both plug-ins point at a binary that does not exist. Only their descriptions in fake.ttl can
    // be read, and Needy asks for one feature the host supplies and one it cannot.
    std::ofstream (lv2 / "fake.lv2/manifest.ttl") << R"(
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<urn:calderwyn-test:needy> a lv2:Plugin ; lv2:binary <absent.so> ; rdfs:seeAlso <fake.ttl> .
<urn:calderwyn-test:hollow> a lv2:Plugin ; lv2:binary <absent.so> ; rdfs:seeAlso <fake.ttl> .
)";
    std::ofstream (lv2 / "fake.lv2/fake.ttl") << R"(
@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix urid: <http://lv2plug.in/ns/ext/urid#> .
<urn:calderwyn-test:needy> a lv2:Plugin ; doap:name "Needy" ;
    lv2:requiredFeature urid:map , <urn:calderwyn-test:unobtainable> ;
    lv2:port [ a lv2:InputPort , lv2:AudioPort ; lv2:index 0 ; lv2:symbol "in" ; lv2:name "In" ] ,
             [ a lv2:OutputPort , lv2:AudioPort ; lv2:index 1 ; lv2:symbol "out" ; lv2:name "Out" ] .
<urn:calderwyn-test:hollow> a lv2:Plugin ; doap:name "Hollow" ;
    lv2:port [ a lv2:InputPort , lv2:AudioPort ; lv2:index 0 ; lv2:symbol "in" ; lv2:name "In" ] ,
             [ a lv2:OutputPort , lv2:AudioPort ; lv2:index 1 ; lv2:symbol "out" ; lv2:name "Out" ] .
)";

    const auto needy =
        runTool ({ "urn:calderwyn-test:needy", folder / "in.wav", folder / "out.wav" }, folder, lv2.path.c_str());
    EXPECT_EQ (needy.exitCode, 1);
    EXPECT_NE (needy.err.find ("requires the feature <urn:calderwyn-test:unobtainable>"), std::string::npos)
        << needy.err;
    // urid:map is supplied by the host, so only the unmet feature may appear in the message.
    EXPECT_EQ (needy.err.find ("urid#map"), std::string::npos) << needy.err; // provided, so not named

    // --list still succeeds for a plug-in that cannot run, and marks each required feature the
    // host lacks.
    const auto listed = runTool ({ "--list", "urn:calderwyn-test:needy" }, folder, lv2.path.c_str());
    EXPECT_EQ (listed.exitCode, 0);
    EXPECT_NE (listed.out.find ("urn:calderwyn-test:unobtainable   (not provided by this host)"), std::string::npos)
        << listed.out;

    // Hollow has no unmet features, so it gets as far as loading its absent binary, and fails
    // there.
    const auto hollow =
        runTool ({ "urn:calderwyn-test:hollow", folder / "in.wav", folder / "out.wav" }, folder, lv2.path.c_str());
    EXPECT_EQ (hollow.exitCode, 1);
    EXPECT_NE (hollow.err.find ("failed to instantiate"), std::string::npos) << hollow.err;

    EXPECT_EQ (folder.entries(), (std::vector<std::string> { "in.wav" }));
}

TEST (RenderTool, GainPluginPassesAudioBitForBitAtEveryBlockSize)
{
    TempFolder folder;
    REQUIRE_PLUGIN (ampUri, "lv2-examples");

    const auto input = noise (1, 44100, 20000, 3);
    ASSERT_TRUE (writeWav (folder / "in.wav", input));

    // An empty option set runs the tool's default block size. Bit-identical output means the
    // plug-in at its defaults leaves samples untouched, and that no frame is dropped, repeated or
    // reordered at any block size.
    const std::vector<std::vector<std::string>> blockOptions = {
        { "--block", "1" },    { "--block", "64" },   {},
        { "--block", "4096" }, { "--block", "vary" }, { "--block", "vary", "--block-max", "100", "--seed", "8" },
    };

    for (const auto& blocks : blockOptions)
    {
        auto args = blocks;
        args.insert (args.end(), { ampUri, folder / "in.wav", folder / "out.wav" });
        const auto r = runTool (args, folder);
        ASSERT_EQ (r.exitCode, 0) << r.err;

        const auto output = readWav (folder / "out.wav");
        // blocks[1] is the value given after --block, which labels the failing run.
        EXPECT_TRUE (bitIdentical (output, input)) << (blocks.empty() ? "default" : blocks[1]);
    }
}

TEST (RenderTool, SetChangesAControlPortByItsSymbolOrName)
{
    TempFolder folder;
    REQUIRE_PLUGIN (ampUri, "lv2-examples");

    const auto input = noise (1, 48000, 48000, 4);
    ASSERT_TRUE (writeWav (folder / "in.wav", input));

    // The symbol, the name, and an upper-case spelling, matched ignoring case, must all reach the
    // same gain port.
    for (const char* set : { "gain=-6", "Gain=-6", "GAIN=-6" })
    {
        const auto r = runTool ({ "--set", set, ampUri, folder / "in.wav", folder / "out.wav" }, folder);
        ASSERT_EQ (r.exitCode, 0) << r.err;

        const auto output = readWav (folder / "out.wav");
        ASSERT_EQ (output.frames(), input.frames());
        // The level change in decibels is 20·log10 of the output RMS over the input RMS; it must
        // be -6 to within 0.001 dB.
        EXPECT_NEAR (20.0 * std::log10 (rms (output, 0) / rms (input, 0)), -6.0, 0.001) << set;
    }

    const auto unknown = runTool ({ "--set", "volume=-6", ampUri, folder / "in.wav", folder / "out.wav" }, folder);
    EXPECT_EQ (unknown.exitCode, 2);
    // An unknown name is a usage error, and the message lists the names that would have been
    // accepted.
    EXPECT_NE (unknown.err.find ("known: gain"), std::string::npos) << unknown.err;
}

TEST (RenderTool, ChannelCountsThatCannotBeMappedAreRefused)
{
    TempFolder folder;
    REQUIRE_PLUGIN (ampUri, "lv2-examples");

    ASSERT_TRUE (writeWav (folder / "stereo.wav", noise (2, 48000, 100)));
    ASSERT_TRUE (writeWav (folder / "mono.wav", noise (1, 48000, 100)));

    // A two-channel file is refused for this plug-in, as mapChannels refuses more file channels
    // than ports.
    const auto stereo = runTool ({ ampUri, folder / "stereo.wav", folder / "out.wav" }, folder);
    EXPECT_EQ (stereo.exitCode, 2);
    EXPECT_NE (stereo.err.find ("2 channels"), std::string::npos) << stereo.err;

    const auto tooMany = runTool ({ "--out-channels", "2", ampUri, folder / "mono.wav", folder / "out.wav" }, folder);
    EXPECT_EQ (tooMany.exitCode, 2);
    EXPECT_NE (tooMany.err.find ("--out-channels"), std::string::npos) << tooMany.err;

    // Neither refused run leaves an output file behind.
    EXPECT_FALSE (fileExists (folder / "out.wav"));
}

TEST (RenderTool, PatchSetReachesThePluginAndStateRoundTrips)
{
    TempFolder folder;
    REQUIRE_PLUGIN (paramsUri, "lv2-examples");

    // eg-params keeps its patch:writable properties in its state, so the saved state
    // shows what the patch:Set atoms delivered.
    const auto first = runTool ({ "--bench-seconds", "0.05", "--set", "float=0.25", "--set", "int=7", "--set",
                                  "double=2.5", "--set", "bool=true", "--state-out", folder / "one", paramsUri },
                                folder);
    ASSERT_EQ (first.exitCode, 0) << first.err;

    // --state-out writes its state as state.ttl inside the named folder.
    const auto one = readText (folder / "one/state.ttl");
    EXPECT_NE (one.find ("eg-params#float> \"0.25\"^^xsd:float"), std::string::npos) << one;
    EXPECT_NE (one.find ("eg-params#int> \"7\"^^xsd:int"), std::string::npos) << one;
    EXPECT_NE (one.find ("eg-params#double> \"2.5\"^^xsd:double"), std::string::npos) << one;
    EXPECT_NE (one.find ("eg-params#bool> true"), std::string::npos) << one;

    // Restored into a fresh instance and saved again: the same state.
    const auto second = runTool (
        { "--bench-seconds", "0.05", "--state-in", folder / "one", "--state-out", folder / "two", paramsUri }, folder);
    ASSERT_EQ (second.exitCode, 0) << second.err;
    // A byte-equal second save shows that --state-in restored every property that --set had
    // delivered.
    EXPECT_EQ (readText (folder / "two/state.ttl"), one);

    // A value the property cannot take fails before anything is saved.
    const auto bad = runTool (
        { "--bench-seconds", "0.05", "--set", "string=1", "--state-out", folder / "three", paramsUri }, folder);
    // Rejected as a usage error, and the check runs before the state folder is created.
    EXPECT_EQ (bad.exitCode, 2);
    EXPECT_NE (bad.err.find ("numbers only"), std::string::npos) << bad.err;
    EXPECT_FALSE (fileExists (folder / "three"));

    // eg-params keeps no state chunk, so a preset has nowhere to go.
    std::ofstream (folder / "rack.zvpreset") << "bytes";
    const auto preset =
        runTool ({ "--bench-seconds", "0.05", "--preset", folder / "rack.zvpreset", "--bench", paramsUri }, folder);
    // The preset is refused because the plug-in has no state entry named StateString for the bytes
    // to go into.
    EXPECT_EQ (preset.exitCode, 1);
    EXPECT_NE (preset.err.find ("StateString"), std::string::npos) << preset.err;

    auto entries = folder.entries();
    std::sort (entries.begin(), entries.end());
    // Only the two saved states and the preset file are left; the failed runs wrote nothing.
    EXPECT_EQ (entries, (std::vector<std::string> { "one", "rack.zvpreset", "two" }));
}

TEST (RenderTool, AlignCompensatesTheReportedLatency)
{
    TempFolder folder;
    REQUIRE_PLUGIN (limiterUri, "x42-plugins");

    // Well below the limiter's threshold, so it only delays.
    const auto input = noise (2, 48000, 24000, 5, 0.05f);
    ASSERT_TRUE (writeWav (folder / "in.wav", input));

    const auto plain = runTool ({ "--print-latency", limiterUri, folder / "in.wav", folder / "plain.wav" }, folder);
    ASSERT_EQ (plain.exitCode, 0) << plain.err;

    long latency = -1;
    // --print-latency prints "latency: N samples" on stdout; the reported N is parsed here.
    ASSERT_EQ (std::sscanf (plain.out.c_str(), "latency: %ld samples", &latency), 1) << plain.out;
    ASSERT_GT (latency, 0);

    const auto delayed = readWav (folder / "plain.wav");
    ASSERT_EQ (delayed.frames(), input.frames());

    // Without --align the output keeps the input's length but is shifted by the reported latency.
    // Every 97th frame is checked, so the checks are spread across the whole file.
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i + (std::size_t) latency < input.frames(); i += 97)
            ASSERT_NEAR (delayed.at (i + (std::size_t) latency, c), input.at (i, c), 1.0e-6f) << "frame " << i;

    // With --align the output must match the input to within 1e-6 at each block size, which is the
    // RenderSpan bookkeeping run against a real plug-in.
    for (const auto* blocks : { "1", "512", "vary" })
    {
        const auto r =
            runTool ({ "--align", "--block", blocks, limiterUri, folder / "in.wav", folder / "aligned.wav" }, folder);
        ASSERT_EQ (r.exitCode, 0) << r.err;

        const auto aligned = readWav (folder / "aligned.wav");
        ASSERT_EQ (aligned.frames(), input.frames()) << blocks;

        float worst = 0.0f;

        // Interleaved samples are compared directly, so both channels are checked in a single
        // pass.
        for (std::size_t i = 0; i < input.samples.size(); ++i)
            worst = std::max (worst, std::fabs (aligned.samples[i] - input.samples[i]));

        EXPECT_LT (worst, 1.0e-6f) << "--block " << blocks;
    }
}

TEST (RenderTool, BenchReportsCpuTimeAndRealTimeFactor)
{
    TempFolder folder;
    REQUIRE_PLUGIN (ampUri, "lv2-examples");

    // --bench is run with no input or output file here; audio duration must come out as exactly
    // the requested 2 seconds.
    const auto r = runTool ({ "--bench", "--bench-seconds", "2", "--channels", "1", ampUri }, folder);
    ASSERT_EQ (r.exitCode, 0) << r.err;

    double cpu = -1.0, audio = -1.0, factor = -1.0;
    const auto cpuAt = r.out.find ("run() CPU time:");
    const auto audioAt = r.out.find ("audio duration:");
    const auto factorAt = r.out.find ("real-time factor:");
    ASSERT_NE (cpuAt, std::string::npos) << r.out;
    ASSERT_NE (audioAt, std::string::npos) << r.out;
    ASSERT_NE (factorAt, std::string::npos) << r.out;
    ASSERT_EQ (std::sscanf (r.out.c_str() + cpuAt, "run() CPU time: %lf", &cpu), 1);
    ASSERT_EQ (std::sscanf (r.out.c_str() + audioAt, "audio duration: %lf", &audio), 1);

    EXPECT_DOUBLE_EQ (audio, 2.0);
    EXPECT_GE (cpu, 0.0);

    // The factor is only checked when it was printed and CPU time is above zero. The tolerance of
    // 5% plus 0.01 allows for rounding in the printed values.
    if (std::sscanf (r.out.c_str() + factorAt, "real-time factor: %lf", &factor) == 1 && cpu > 0.0)
    {
        EXPECT_NEAR (factor, audio / cpu, 0.05 * factor + 0.01);
    }
}
