// The staged bundle driven through calderwyn-render, the way users render files with
// it: sample rates, block sizes, channel layouts, the side-chain, parameters, saved
// state, rack presets and --rack. LV2_PATH and HOME come from the test environment.
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace calderwyn::test;

namespace
{
// The plug-in URI goes after the options and before the input and output paths, both in render and
// in the direct runTool calls below.
const std::string uri = "urn:zentrivo:calderwyn";

/** Gains and gain ramps have settled by then, however the volumes got their values. */
constexpr double settleSeconds = 0.25;

// Joins arguments with single spaces for failure messages; the separator is chosen by whether text
// is still empty, so the first argument gets no leading space.
std::string describe (const std::vector<std::string>& args)
{
    std::string text;
    for (const auto& a : args)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

/** Runs the tool on `input` (a file in `folder`) into `output`; fails the test on a non-zero exit. */
Audio render (const TempFolder& folder, std::vector<std::string> args, const std::string& input,
              const std::string& output)
{
    // Options come first, then the URI, input and output, so callers pass only options; args is
    // taken by value, so the caller's list is untouched and describe shows the whole command line.
    args.insert (args.end(), { uri, folder / input, folder / output });
    const auto r = runTool (args, folder);
    // A non-zero exit is a non-fatal failure that prints stderr; the output is still read, and the
    // test carries on, so later comparisons fail as well.
    EXPECT_EQ (r.exitCode, 0) << describe (args) << "\n" << r.err;
    return readWav (folder / output);
}

/** Frames [from, end) of every channel, interleaved as the file holds them. */
std::vector<float> tail (const Audio& a, std::size_t from)
{
    // Clamping to the frame count gives an empty vector for a short file instead of an iterator
    // past the end; with 2 channels and from = 12000, the first 24000 floats are skipped.
    from = std::min (from, a.frames());
    return { a.samples.begin() + (std::ptrdiff_t) (from * (std::size_t) a.channels), a.samples.end() };
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    // Compares bytes, not values, so -0 and +0 differ and NaNs with the same bits match; sizes are
    // checked first, so memcmp never reads past the shorter vector.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

bool bitIdentical (const Audio& a, const Audio& b)
{
    // A file matches only if its channel count, sample rate and every sample bit agree, which lets
    // the sample-rate test catch an output written at another rate.
    return a.channels == b.channels && a.rate == b.rate && bitIdentical (a.samples, b.samples);
}

/** Level of `out` relative to `in` over frames [from, end) of one channel, in dB. */
double gainDb (const Audio& out, const Audio& in, int outChannel, int inChannel, std::size_t from)
{
    double sumOut = 0.0, sumIn = 0.0;

    // Only frames that both files have are summed; a start at or past the shorter length leaves
    // both sums at zero and the result NaN.
    for (std::size_t i = from; i < std::min (out.frames(), in.frames()); ++i)
    {
        sumOut += (double) out.at (i, outChannel) * out.at (i, outChannel);
        sumIn += (double) in.at (i, inChannel) * in.at (i, inChannel);
    }

    // Energy ratio in dB: an output of exactly half the input's amplitude gives 10 log10(0.25) =
    // -6.02 dB, outside the 0.01 tolerance of a -6 case, so the tests demand the exact dB gain.
    return 10.0 * std::log10 (sumOut / sumIn);
}

std::size_t framesAfterSettling (int rate)
{
    // 0.25 s rounded to whole frames: 12000 at 48 kHz, 11025 at 44.1 kHz.
    return (std::size_t) std::lround (settleSeconds * rate);
}

std::vector<char> readBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector,
    // which the preset tests rule out before comparing.
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void writeBytes (const std::string& path, const std::vector<char>& bytes)
{
    // The temporary stream is flushed and closed at the end of the statement, so the bytes are on
    // disk before the tool runs.
    std::ofstream (path, std::ios::binary).write (bytes.data(), (std::streamsize) bytes.size());
}
} // namespace

// With default settings the empty rack must pass audio untouched however the buffer is split, from
// single frames through varying block sizes with an explicit maximum and seed.
TEST (RenderE2E, EmptyRackIsBitExactAtEveryBlockSize)
{
    TempFolder folder;
    const auto input = noise (2, 48000, 24000, 11);
    ASSERT_TRUE (writeWav (folder / "in.wav", input));

    const std::vector<std::vector<std::string>> blockOptions = {
        { "--block", "1" },    { "--block", "64" },   { "--block", "512" },
        { "--block", "4096" }, { "--block", "vary" }, { "--block", "vary", "--block-max", "300", "--seed", "7" },
    };

    // Every pass overwrites the same out.wav, so each comparison sees only that pass's output.
    for (const auto& blocks : blockOptions)
        EXPECT_TRUE (bitIdentical (render (folder, blocks, "in.wav", "out.wav"), input)) << describe (blocks);
}

TEST (RenderE2E, EmptyRackIsBitExactAtEverySampleRate)
{
    TempFolder folder;

    for (const int rate : { 44100, 48000, 96000, 192000 })
    {
        const auto input = noise (2, rate, (std::size_t) rate / 4, (unsigned) rate);
        ASSERT_TRUE (writeWav (folder / "in.wav", input));
        const auto output = render (folder, {}, "in.wav", "out.wav");
        // The rate is checked on its own first, so a rate mismatch reports plainly before the bit
        // comparison also fails on it.
        EXPECT_EQ (output.rate, rate);
        EXPECT_TRUE (bitIdentical (output, input)) << rate << " Hz";
    }
}

TEST (RenderE2E, MonoInputsReachTheOutputsTheyAreRoutedTo)
{
    TempFolder folder;
    const auto mono = noise (1, 48000, 12000, 12);
    ASSERT_TRUE (writeWav (folder / "in.wav", mono));

    // One channel at 48 kHz and the same length as mono, so bitIdentical can compare it with an
    // extracted channel.
    Audio silence { 1, 48000, std::vector<float> (mono.frames(), 0.0f) };
    // Copies one channel into a one-channel Audio at the source rate, so it can be compared with
    // the mono file sample for sample.
    auto channel = [] (const Audio& a, int c)
    {
        Audio one { 1, a.rate, {} };
        for (std::size_t i = 0; i < a.frames(); ++i)
            one.samples.push_back (a.at (i, c));
        return one;
    };

    // Mono to stereo: the file feeds both inputs and comes out on both outputs.
    const auto wide = render (folder, { "--mono-to-stereo" }, "in.wav", "wide.wav");
    // Asserted so that the channel extraction never reads a channel the file lacks.
    ASSERT_EQ (wide.channels, 2);
    EXPECT_TRUE (bitIdentical (channel (wide, 0), mono));
    EXPECT_TRUE (bitIdentical (channel (wide, 1), mono));

    // Mono to mono: the left input to a one-channel file.
    EXPECT_TRUE (bitIdentical (render (folder, { "--out-channels", "1" }, "in.wav", "mono.wav"), mono));

    // Left input only: nothing leaks into the silent right channel.
    const auto left = render (folder, {}, "in.wav", "left.wav");
    ASSERT_EQ (left.channels, 2);
    EXPECT_TRUE (bitIdentical (channel (left, 0), mono));
    EXPECT_TRUE (bitIdentical (channel (left, 1), silence));
}

TEST (RenderE2E, SideChainConnectedOrNotLeavesTheEmptyRackAlone)
{
    TempFolder folder;
    const auto input = noise (2, 48000, 24000, 13);
    ASSERT_TRUE (writeWav (folder / "in.wav", input));
    // The key files differ in length and channel count from the input; the short mono key runs out
    // after 5000 frames.
    ASSERT_TRUE (writeWav (folder / "key.wav", noise (2, 48000, 24000, 14, 1.0f)));
    ASSERT_TRUE (writeWav (folder / "key-mono-short.wav", noise (1, 48000, 5000, 15, 1.0f)));

    const std::vector<std::vector<std::string>> sideChains = {
        {},
        { "--no-sidechain" },
        { "--sidechain", folder / "key.wav" },
        { "--sidechain", folder / "key-mono-short.wav", "--block", "vary" },
    };

    for (const auto& args : sideChains)
        EXPECT_TRUE (bitIdentical (render (folder, args, "in.wav", "out.wav"), input)) << describe (args);
}

TEST (RenderE2E, VolumesSetThroughPatchSetMeasureExactly)
{
    TempFolder folder;
    const auto input = noise (2, 48000, 48000, 16);
    ASSERT_TRUE (writeWav (folder / "in.wav", input));

    struct Case
    {
        std::vector<std::string> sets;
        double expectedDb;
    };

    // Two -3 dB settings must add up to -6, like one -6 dB setting on either volume.
    const Case cases[] = {
        { { "--set", "inVolume=-6" }, -6.0 },
        { { "--set", "outVolume=-6" }, -6.0 },
        { { "--set", "inVolume=-3", "--set", "outVolume=-3" }, -6.0 },
        { { "--set", "inVolume=4.5" }, 4.5 },
    };

    for (const auto& c : cases)
    {
        // Measured once the ramp has run within the input, and over the whole input
        // when the ramp ran during a silent pre-roll.
        for (const bool preroll : { false, true })
        {
            // Copied because the pre-roll option is appended only on the second pass.
            auto args = c.sets;
            if (preroll)
                args.insert (args.end(), { "--preroll", std::to_string (framesAfterSettling (48000)) });

            const auto output = render (folder, args, "in.wav", "out.wav");
            ASSERT_EQ (output.frames(), input.frames());
            // Without pre-roll the first 12000 frames, where the ramp may still be running, are
            // left out.
            const auto from = preroll ? 0 : framesAfterSettling (48000);

            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR (gainDb (output, input, ch, ch, from), c.expectedDb, 0.01)
                    << describe (args) << " channel " << ch;
        }
    }
}

TEST (RenderE2E, StateSavedThroughLilvRestoresIntoAFreshInstance)
{
    TempFolder folder;
    const auto input = noise (2, 48000, 36000, 17);
    ASSERT_TRUE (writeWav (folder / "in.wav", input));
    const auto from = framesAfterSettling (48000);

    // The first run saves state after setting a volume; the second restores that state and saves
    // it again, so the chain checks both saving and restoring.
    const auto first = render (folder, { "--set", "inVolume=-6", "--state-out", folder / "one" }, "in.wav", "one.wav");
    const auto second =
        render (folder, { "--state-in", folder / "one", "--state-out", folder / "two" }, "in.wav", "two.wav");

    const auto saved = readText (folder / "one/state.ttl");
    ASSERT_FALSE (saved.empty());
    EXPECT_NE (saved.find ("StateString"), std::string::npos) << saved;
    // Identical text shows that saving a restored instance reproduces the saved state exactly.
    EXPECT_EQ (readText (folder / "two/state.ttl"), saved);

    // Compared only after settling, because the restored volume and the volume set through a patch
    // may ramp differently at the start.
    EXPECT_TRUE (bitIdentical (tail (second, from), tail (first, from)));
    EXPECT_NEAR (gainDb (second, input, 0, 0, from), -6.0, 0.01);
    EXPECT_NEAR (gainDb (second, input, 1, 1, from), -6.0, 0.01);
}

TEST (RenderE2E, PresetBytesRestoreTheRackTheyCameFrom)
{
    TempFolder folder;
    const auto input = noise (2, 48000, 36000, 18);
    ASSERT_TRUE (writeWav (folder / "in.wav", input));
    const auto from = framesAfterSettling (48000);

    const auto original =
        render (folder, { "--set", "outVolume=-6", "--preset-out", folder / "rack.chunk" }, "in.wav", "a.wav");
    const auto restored = render (folder, { "--preset", folder / "rack.chunk", "--preset-out", folder / "again.chunk" },
                                  "in.wav", "b.wav");

    const auto bytes = readBytes (folder / "rack.chunk");
    ASSERT_FALSE (bytes.empty());
    // Re-saving the restored rack must give the same bytes as the original preset.
    EXPECT_EQ (readBytes (folder / "again.chunk"), bytes);

    EXPECT_TRUE (bitIdentical (tail (restored, from), tail (original, from)));
    EXPECT_NEAR (gainDb (restored, input, 0, 0, from), -6.0, 0.01);
}

TEST (RenderE2E, GarbagePresetChangesNothingAndCrashesNothing)
{
    TempFolder folder;
    const auto input = noise (2, 48000, 18000, 19);
    ASSERT_TRUE (writeWav (folder / "in.wav", input));

    // A rack that is not the default one, so that a restore that half-happened shows.
    render (folder,
            { "--set", "inVolume=-6", "--set", "outVolume=-2", "--preset-out", folder / "good.chunk", "--state-out",
              folder / "session" },
            "in.wav", "setup.wav");
    const auto good = readBytes (folder / "good.chunk");
    // Guarantees the chunk is long enough for the truncated and type-name cases to leave some
    // bytes.
    ASSERT_GT (good.size(), 16u);

    const auto baseline =
        render (folder, { "--state-in", folder / "session", "--preset-out", folder / "baseline.chunk" }, "in.wav",
                "baseline.wav");
    // -6 dB in and -2 dB out give -8 dB, which shows the session restored both volumes.
    EXPECT_NEAR (gainDb (baseline, input, 0, 0, framesAfterSettling (48000)), -8.0, 0.01);

    std::vector<char> random (4096);
    // A fixed seed makes the random bytes the same on every run; only the top byte of each state
    // is kept, as the low bits of this kind of generator repeat with short periods.
    std::uint32_t state = 99;
    for (auto& b : random)
    {
        state = state * 1664525u + 1013904223u;
        b = (char) (state >> 24);
    }

    const std::string text = "this is not a rack preset\n";
    auto truncated = good;
    truncated.resize (good.size() / 2);
    auto scribbled = good;
    std::fill (scribbled.begin() + (std::ptrdiff_t) (good.size() / 3),
               scribbled.begin() + (std::ptrdiff_t) (good.size() / 3 + 24), '\xff');
    // The right type name followed by a property count of two billion.
    auto lengthLie = good;
    // The first NUL byte is taken as the end of the type name; if there is none, typeEnd equals
    // the size and the next assertion stops the test.
    const auto typeEnd = (std::size_t) std::distance (good.begin(), std::find (good.begin(), good.end(), '\0'));
    ASSERT_LT (typeEnd + 5, good.size());
    const char hugeCount[] = { 4, '\xff', '\xff', '\xff', '\x7f' };
    // Written from one byte past the NUL, so the name and its terminator stay intact.
    std::copy (std::begin (hugeCount), std::end (hugeCount), lengthLie.begin() + (std::ptrdiff_t) typeEnd + 1);

    const std::pair<const char*, std::vector<char>> garbage[] = {
        { "random bytes", random },
        { "text", { text.begin(), text.end() } },
        { "empty file", {} },
        { "truncated chunk", truncated },
        { "scribbled chunk", scribbled },
        { "chunk with absurd counts", lengthLie },
    };

    for (const auto& [what, bytes] : garbage)
    {
        // Stale outputs are removed, so fileExists and the comparisons see only this run.
        writeBytes (folder / "garbage.chunk", bytes);
        ::unlink ((folder / "out.wav").c_str());
        ::unlink ((folder / "after.chunk").c_str());

        // The session alone gives the baseline, so any effect of the garbage preset shows as a
        // difference from it.
        const auto r = runTool ({ "--state-in", folder / "session", "--preset", folder / "garbage.chunk",
                                  "--preset-out", folder / "after.chunk", uri, folder / "in.wav", folder / "out.wav" },
                                folder);

        // Either the restore is ignored, or the tool refuses it with a message; never a crash.
        ASSERT_TRUE (r.exitCode == 0 || r.exitCode == 1 || r.exitCode == 2) << what << ": exit " << r.exitCode << "\n"
                                                                            << r.err;

        // Success counts only if the garbage preset left no trace: the same audio and the same
        // re-saved preset as the baseline.
        if (r.exitCode == 0)
        {
            EXPECT_TRUE (bitIdentical (readWav (folder / "out.wav"), baseline)) << what;
            EXPECT_EQ (readBytes (folder / "after.chunk"), readBytes (folder / "baseline.chunk")) << what;
        }
        else
        {
            // rfind at position 0 tests that the message starts with the tool's prefix.
            EXPECT_EQ (r.err.rfind ("calderwyn-render: ", 0), 0u) << what << ": " << r.err;
            // A refused run must leave no output file; the unlink above makes this check
            // meaningful.
            EXPECT_FALSE (fileExists (folder / "out.wav")) << what;
        }
    }
}

TEST (RenderE2E, RackOfEmptySlotsRestoresTheDefaultRack)
{
    TempFolder folder;
    const auto input = noise (2, 48000, 24000, 20);
    ASSERT_TRUE (writeWav (folder / "in.wav", input));
    const auto from = framesAfterSettling (48000);

    // A session at -6 dB first: the rack replaces it entirely, volumes included.
    render (folder, { "--set", "inVolume=-6", "--state-out", folder / "session" }, "in.wav", "setup.wav");

    // An empty string, explicit None slots, blank slots between commas and commas alone must each
    // give the default rack, dropping the session's -6 dB volume.
    for (const char* rack : { "", "None", "None,,None", ",,,,,,," })
    {
        const auto output = render (folder, { "--state-in", folder / "session", "--rack", rack }, "in.wav", "out.wav");
        // Only the settled part is compared, since the volume may still be ramping at the start.
        EXPECT_TRUE (bitIdentical (tail (output, from), tail (input, from))) << "--rack \"" << rack << "\"";
    }
}

TEST (RenderE2E, RackThatCannotBeBuiltFailsCleanly)
{
    TempFolder folder;
    ASSERT_TRUE (writeWav (folder / "in.wav", noise (2, 48000, 4800, 21)));

    const std::pair<const char*, const char*> cases[] = {
        { "geq,,HPLP", "unknown module \"geq\" in slot 1" },
        { "None,VidedazirI:b1gian=3", "slot 2 (VidedazirI) has no parameter \"b1gian\"" },
        { "None:inVolume=-6", "slot 1 (None) is empty and has no parameter \"inVolume\"" },
        { "None,None,None,None,None,None,None,None,None", "the rack has 8 slots, but 9 were given" },
    };

    for (const auto& [rack, message] : cases)
    {
        // Each rack is invalid in its own way: an unknown module, an unknown parameter, a
        // parameter on an empty slot, and one slot too many.
        const auto r = runTool ({ "--rack", rack, uri, folder / "in.wav", folder / "out.wav" }, folder);
        EXPECT_EQ (r.exitCode, 2) << rack << "\n" << r.err;
        EXPECT_EQ (r.err.rfind ("calderwyn-render: --rack: ", 0), 0u) << r.err;
        EXPECT_NE (r.err.find (message), std::string::npos) << r.err;
        // A refused rack leaves the folder as it was: no output file and nothing else written.
        EXPECT_EQ (folder.entries(), (std::vector<std::string> { "in.wav" })) << rack;
    }
}

#endif // CALDERWYN_RENDER_EXECUTABLE
