/*
 * Tests the render tool's command-line parser: parseCommandLine gives a ParseResult holding the
 * options or an error text, and the helpers parseNumber, parseCount, parseSetValue, parseRackSlot
 * and splitRackSlots are tested directly. The local parse() puts a program name first, so each
 * case lists only the real arguments. The tests cover defaults, both option spellings and short
 * forms, synthesised input where the one file argument is the output, tempo changes sorted by
 * frame, and a table of refused command lines, each matched by a fragment of its message.
 */
#include "render/Options.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace calderwyn::render;

namespace
{
ParseResult parse (std::vector<std::string> args)
{
    // args is a copy, so inserting the program name changes only this call's list.
    args.insert (args.begin(), "calderwyn-render");
    return parseCommandLine (args);
}
} // namespace

TEST (Options, TypicalCommandLinesAreRead)
{
    {
        const auto r = parse ({ "urn:zentrivo:calderwyn", "in.wav", "out.wav" });
        ASSERT_EQ (r.error, "");
        EXPECT_EQ (r.options.pluginUri, "urn:zentrivo:calderwyn");
        EXPECT_EQ (r.options.inputPath, "in.wav");
        EXPECT_EQ (r.options.outputPath, "out.wav");
        // Defaults: fixed blocks of 512, no alignment and no sidechain.
        EXPECT_EQ (r.options.blockSize, 512u);
        EXPECT_FALSE (r.options.varyBlocks);
        EXPECT_FALSE (r.options.align);
        EXPECT_TRUE (r.options.sidechainPath.empty());
    }
    {
        // Both option forms appear: "--set" followed by a separate value, and "--set=power=off"
        // with everything after the first '=' as the value. With -o and -i given, the only
        // positional argument left is the URI.
        const auto r = parse ({ "--set",
                                "inVolume=-6",
                                "--set=power=off",
                                "--block",
                                "vary",
                                "--block-max",
                                "1000",
                                "--seed",
                                "9",
                                "--align",
                                "--sidechain",
                                "key.wav",
                                "--mono-to-stereo",
                                "--out-channels",
                                "1",
                                "--preroll",
                                "4800",
                                "-o",
                                "out.wav",
                                "-i",
                                "in.wav",
                                "urn:p" });
        ASSERT_EQ (r.error, "");
        const auto& o = r.options;
        // Settings stay in command-line order, and "off" is read as 0.
        ASSERT_EQ (o.sets.size(), 2u);
        EXPECT_EQ (o.sets[0].name, "inVolume");
        EXPECT_EQ (o.sets[0].value, -6.0);
        EXPECT_EQ (o.sets[1].name, "power");
        EXPECT_EQ (o.sets[1].value, 0.0);
        EXPECT_TRUE (o.varyBlocks);
        EXPECT_EQ (o.blockMax, 1000u);
        EXPECT_EQ (o.seed, 9u);
        EXPECT_TRUE (o.align);
        EXPECT_EQ (o.sidechainPath, "key.wav");
        EXPECT_TRUE (o.monoToStereo);
        EXPECT_EQ (o.outChannels, 1);
        EXPECT_EQ (o.preroll, 4800u);
        EXPECT_EQ (o.inputPath, "in.wav");
        EXPECT_EQ (o.outputPath, "out.wav");
    }
    {
        // Synthesised input: the one file argument is the output.
        const auto r =
            parse ({ "--bench", "--bench-seconds", "60", "--rate", "96000", "--channels", "1", "urn:p", "out.wav" });
        ASSERT_EQ (r.error, "");
        EXPECT_TRUE (r.options.synthesises());
        EXPECT_EQ (r.options.synthSeconds, 60.0);
        EXPECT_EQ (r.options.synthRate, 96000.0);
        EXPECT_EQ (r.options.synthChannels, 1);
        EXPECT_TRUE (r.options.inputPath.empty());
        EXPECT_EQ (r.options.outputPath, "out.wav");
    }
    {
        // Slots are split on commas and trimmed. Empty entries stay as empty slots, so the
        // trailing comma gives a fourth, empty slot.
        const auto r = parse ({ "--rack", "G-EQ,, HPLP:hphz=80:power=on ,", "urn:p", "in.wav", "out.wav" });
        ASSERT_EQ (r.error, "");
        EXPECT_TRUE (r.options.useRack);
        EXPECT_EQ (r.options.rackSlots, (std::vector<std::string> { "G-EQ", "", "HPLP:hphz=80:power=on", "" }));
    }
    {
        const auto r = parse ({ "--list", "urn:p" });
        ASSERT_EQ (r.error, "");
        EXPECT_TRUE (r.options.list);
    }
    EXPECT_TRUE (parse ({ "--help" }).options.help);
    // An input with no output is accepted when --print-latency or --state-out gives the run a job.
    // Plain "urn:p in.wav" fails with "nothing to do".
    EXPECT_EQ (parse ({ "urn:p", "in.wav", "--print-latency" }).error, "");
    EXPECT_EQ (parse ({ "urn:p", "in.wav", "--state-out", "st" }).error, "");
}

TEST (Options, TempoAndItsChangesAreReadInFrameOrder)
{
    // Given out of order, 96000 before 48000. The changes come back sorted by frame, and a
    // fractional bpm is kept.
    const auto r = parse (
        { "--tempo", "120", "--tempo-at", "96000:90", "--tempo-at", "48000:100.5", "urn:p", "in.wav", "out.wav" });
    ASSERT_EQ (r.error, "");
    EXPECT_EQ (r.options.tempo, 120.0);
    ASSERT_EQ (r.options.tempoChanges.size(), 2u);
    EXPECT_EQ (r.options.tempoChanges[0].frame, 48000u);
    EXPECT_EQ (r.options.tempoChanges[0].bpm, 100.5);
    EXPECT_EQ (r.options.tempoChanges[1].frame, 96000u);
    EXPECT_EQ (r.options.tempoChanges[1].bpm, 90.0);

    // A tempo of 0 means none was given.
    EXPECT_EQ (parse ({ "urn:p", "in.wav", "out.wav" }).options.tempo, 0.0); // no transport unless asked
}

TEST (Options, BadCommandLinesAreRefusedWithAReason)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* expectedInMessage;
    };

    // Only a fragment of each message is checked. Blocks of 0, -5, 12.5, 99999999 and "often" all
    // fail the same check. Tempos of 0, nan and 20000 are refused. Set values that are empty, nan
    // or overflow to 1e999 are refused. So are a rate of 100 or 44100.5, an output equal to the
    // input, and an empty URI.
    const Case cases[] = {
        { {}, "no plug-in URI" },
        { { "urn:p" }, "no input file" },
        { { "urn:p", "in.wav" }, "nothing to do" },
        { { "urn:p", "in.wav", "out.wav", "extra" }, "unexpected argument" },
        { { "--frobnicate", "urn:p", "in.wav", "out.wav" }, "unknown option --frobnicate" },
        { { "--align=yes", "urn:p", "in.wav", "out.wav" }, "takes no value" },
        { { "urn:p", "in.wav", "out.wav", "--block" }, "needs a value" },
        { { "--block", "0", "urn:p", "in.wav", "out.wav" }, "--block needs" },
        { { "--block", "-5", "urn:p", "in.wav", "out.wav" }, "--block needs" },
        { { "--block", "12.5", "urn:p", "in.wav", "out.wav" }, "--block needs" },
        { { "--block", "99999999", "urn:p", "in.wav", "out.wav" }, "--block needs" },
        { { "--block", "often", "urn:p", "in.wav", "out.wav" }, "--block needs" },
        { { "--block-max", "100", "urn:p", "in.wav", "out.wav" }, "only applies with --block vary" },
        { { "--tempo", "0", "urn:p", "in.wav", "out.wav" }, "--tempo needs" },
        { { "--tempo", "fast", "urn:p", "in.wav", "out.wav" }, "--tempo needs" },
        { { "--tempo", "nan", "urn:p", "in.wav", "out.wav" }, "--tempo needs" },
        { { "--tempo", "20000", "urn:p", "in.wav", "out.wav" }, "--tempo needs" },
        { { "--tempo-at", "100", "urn:p", "in.wav", "out.wav" }, "--tempo-at needs" },
        { { "--tempo-at", "-1:90", "urn:p", "in.wav", "out.wav" }, "--tempo-at needs" },
        { { "--tempo-at", "100:0", "urn:p", "in.wav", "out.wav" }, "--tempo-at needs" },
        { { "--tempo-at", "1.5:90", "urn:p", "in.wav", "out.wav" }, "--tempo-at needs" },
        { { "--set", "gain", "urn:p", "in.wav", "out.wav" }, "NAME=VALUE" },
        { { "--set", "=3", "urn:p", "in.wav", "out.wav" }, "NAME=VALUE" },
        { { "--set", "gain=loud", "urn:p", "in.wav", "out.wav" }, "is not a number" },
        { { "--set", "gain=nan", "urn:p", "in.wav", "out.wav" }, "is not a number" },
        { { "--set", "gain=1e999", "urn:p", "in.wav", "out.wav" }, "is not a number" },
        { { "--set", "gain=", "urn:p", "in.wav", "out.wav" }, "is not a number" },
        { { "--bench-seconds", "0", "urn:p" }, "--bench-seconds" },
        { { "--bench-seconds", "5", "urn:p", "in.wav", "out.wav" }, "unexpected argument" },
        { { "--bench-seconds", "5", "-i", "in.wav", "--bench", "urn:p" }, "do not give an input file" },
        { { "--rate", "44100", "urn:p", "in.wav", "out.wav" }, "only apply with --bench-seconds" },
        { { "--bench-seconds", "1", "--rate", "100", "--bench", "urn:p" }, "--rate needs" },
        { { "--bench-seconds", "1", "--rate", "44100.5", "--bench", "urn:p" }, "--rate needs" },
        { { "--out-channels", "0", "urn:p", "in.wav", "out.wav" }, "--out-channels" },
        { { "--sidechain", "k.wav", "--no-sidechain", "urn:p", "in.wav", "out.wav" }, "contradict" },
        { { "--preset", "a.zvpreset", "--rack", "G-EQ", "urn:p", "in.wav", "out.wav" }, "give one of them" },
        { { "--rack", ":hphz=80", "urn:p", "in.wav", "out.wav" }, "no module id" },
        { { "--rack", "HPLP:hphz", "urn:p", "in.wav", "out.wav" }, "param=value" },
        { { "--rack", "HPLP:hphz=low", "urn:p", "in.wav", "out.wav" }, "not a number" },
        { { "urn:p", "same.wav", "same.wav" }, "must not be an input" },
        { { "", "in.wav", "out.wav" }, "URI is empty" },
    };

    for (const auto& c : cases)
    {
        const auto r = parse (c.args);
        std::string line;

        for (const auto& a : c.args)
            line += a + " ";

        // On failure the rebuilt command line and the actual message are printed.
        EXPECT_NE (r.error.find (c.expectedInMessage), std::string::npos)
            << "command line: " << line << "\nmessage: " << r.error;
    }
}

TEST (Options, NumbersAreReadStrictly)
{
    // parseNumber gives an empty result for blanks on either side, a unit suffix, inf and nan, but
    // accepts exponent notation.
    EXPECT_EQ (parseNumber ("-6"), -6.0);
    EXPECT_EQ (parseNumber ("0.25"), 0.25);
    EXPECT_EQ (parseNumber ("1e3"), 1000.0);
    EXPECT_FALSE (parseNumber (""));
    EXPECT_FALSE (parseNumber (" 1"));
    EXPECT_FALSE (parseNumber ("1 "));
    EXPECT_FALSE (parseNumber ("1dB"));
    EXPECT_FALSE (parseNumber ("inf"));
    EXPECT_FALSE (parseNumber ("nan"));

    // The bounds are inclusive: here 1 and 1024 pass while 0 and 1025 fail. An explicit '+' and a
    // value beyond any 64-bit count are refused.
    EXPECT_EQ (parseCount ("512", 1, 1024), 512u);
    EXPECT_FALSE (parseCount ("0", 1, 1024));
    EXPECT_FALSE (parseCount ("1025", 1, 1024));
    EXPECT_FALSE (parseCount ("+5", 1, 1024));
    EXPECT_FALSE (parseCount ("99999999999999999999", 1, 1024));

    // Words are matched without regard to case: "On" is 1 and "false" is 0, and numbers pass
    // through.
    EXPECT_EQ (parseSetValue ("On"), 1.0);
    EXPECT_EQ (parseSetValue ("false"), 0.0);
    EXPECT_EQ (parseSetValue ("-0.5"), -0.5);
}

TEST (Options, RackSlotsAreTakenApart)
{
    std::string error;

    // A blank slot is an empty slot, with no id, no settings and no error.
    const auto empty = parseRackSlot ("  ", error);
    EXPECT_EQ (error, "");
    EXPECT_TRUE (empty.moduleId.empty());
    EXPECT_TRUE (empty.settings.empty());

    const auto plain = parseRackSlot ("G-EQ", error);
    EXPECT_EQ (error, "");
    EXPECT_EQ (plain.moduleId, "G-EQ");
    EXPECT_TRUE (plain.settings.empty());

    // Settings follow the id, separated by ':', and keep their order. "off" becomes 0.
    const auto set = parseRackSlot ("HPLP:hphz=80:lphz=12000:power=off", error);
    EXPECT_EQ (error, "");
    EXPECT_EQ (set.moduleId, "HPLP");
    ASSERT_EQ (set.settings.size(), 3u);
    EXPECT_EQ (set.settings[0], (std::pair<std::string, double> ("hphz", 80.0)));
    EXPECT_EQ (set.settings[1], (std::pair<std::string, double> ("lphz", 12000.0)));
    EXPECT_EQ (set.settings[2], (std::pair<std::string, double> ("power", 0.0)));

    // Splitting never returns an empty list: "" gives one empty slot and ",," gives three.
    EXPECT_EQ (splitRackSlots (""), (std::vector<std::string> { "" }));
    EXPECT_EQ (splitRackSlots (",,"), (std::vector<std::string> { "", "", "" }));
}
