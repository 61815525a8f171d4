// Calderwyn.vst3 in JUCE's VST3 host: what a host learns about it, audio through it, its
// state chunk against the LV2 build's, and the host faults the LV2 build already survives.

#include "vst3/Vst3HostSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

using namespace calderwyn::test;
using namespace calderwyn::test::vst3;

namespace
{
constexpr int rate = 48000;
constexpr int preroll = rate * 3 / 10;
constexpr double pi = 3.141592653589793238;

Audio silence (std::size_t frames, int sampleRate = rate)
{
    return { 2, sampleRate, std::vector<float> (2 * frames, 0.0f) };
}

double rms (const Audio& a, int channel, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += (double) a.at (n, channel) * a.at (n, channel);
    return std::sqrt (sum / (double) std::max<std::size_t> (1, to - from));
}

bool allFinite (const Audio& a)
{
    return std::all_of (a.samples.begin(), a.samples.end(), [] (float x) { return std::isfinite (x); });
}

struct Lv2Parameter
{
    double minimum = 0.0, maximum = 0.0, defaultValue = 0.0;
};

/** The parameters calderwyn-render --list gives for the LV2 build, by name:
    "  symbol  \"Name\"  Float  default D, range MIN .. MAX". */
std::map<std::string, Lv2Parameter> lv2Parameters (const TempFolder& folder)
{
    const auto r = runTool ({ "--list", lv2Uri }, folder);
    EXPECT_EQ (r.exitCode, 0) << r.err;
    std::map<std::string, Lv2Parameter> parameters;
    std::istringstream lines (r.out);
    std::string line;
    bool inParameters = false;
    while (std::getline (lines, line))
    {
        if (line.rfind ("Parameters", 0) == 0)
        {
            inParameters = true;
            continue;
        }
        const auto open = line.find ('"'), close = line.rfind ('"');
        const auto defaultAt = line.find ("default "), rangeAt = line.find ("range ");
        if (! inParameters || open == std::string::npos || close <= open || defaultAt == std::string::npos
            || rangeAt == std::string::npos)
            continue;
        Lv2Parameter p;
        p.defaultValue = std::stod (line.substr (defaultAt + 8));
        p.minimum = std::stod (line.substr (rangeAt + 6));
        p.maximum = std::stod (line.substr (line.find (" .. ", rangeAt) + 4));
        parameters[line.substr (open + 1, close - open - 1)] = p;
    }
    return parameters;
}

/** The number a parameter's text starts with ("-70.0 dB" -> -70). */
double leadingNumber (const juce::String& text)
{
    return text.trim().getDoubleValue();
}
} // namespace

//==============================================================================
TEST (Vst3Bundle, LayoutAndModuleInfoCarryTheFixedClassIds)
{
    const juce::File bundle (CALDERWYN_VST3_BUNDLE);
    EXPECT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/Calderwyn.so").existsAsFile());

    // The ids are persistence keys: sessions saved by hosts name them.
    const auto info = juce::JSON::parse (bundle.getChildFile ("Contents/Resources/moduleinfo.json"));
    ASSERT_TRUE (info.isObject());
    EXPECT_EQ (info["Name"].toString(), "Calderwyn");
    EXPECT_EQ (info["Factory Info"]["Vendor"].toString(), "Zentrivo");
    const auto* classes = info["Classes"].getArray();
    ASSERT_NE (classes, nullptr);
    ASSERT_EQ (classes->size(), 2);

    std::set<std::string> seen;
    for (const auto& c : *classes)
        seen.insert ((c["Category"].toString() + " " + c["CID"].toString() + " " + c["Name"].toString()).toStdString());
    EXPECT_EQ (seen,
               (std::set<std::string> { "Audio Module Class ABCDEF019182FAEB5A6E7476436C6477 Calderwyn",
                                        "Component Controller Class ABCDEF011234ABCD5A6E7476436C6477 Calderwyn" }));
    for (const auto& c : *classes)
    {
        if (c["Category"].toString() == "Audio Module Class")
        {
            EXPECT_EQ (juce::JSON::toString (c["Sub Categories"], true), "[\"Fx\"]");
        }
    }
}

TEST (Vst3Host, DescribesTheRackAsTheLv2BuildDoes)
{
    const auto description = describe();
    EXPECT_EQ (description.name, "Calderwyn");
    EXPECT_EQ (description.manufacturerName, "Zentrivo");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_EQ (description.version, "1.0.1");
    EXPECT_FALSE (description.isInstrument);

    auto instance = load();
    ASSERT_NE (instance, nullptr);

    // Stereo main in and out, an optional stereo side-chain, and the mono layouts.
    ASSERT_EQ (instance->getBusCount (true), 2);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (instance->getBus (true, 1)->isEnabledByDefault());

    auto layout = instance->getBusesLayout();
    layout.getChannelSet (true, 0) = juce::AudioChannelSet::mono();
    layout.getChannelSet (false, 0) = juce::AudioChannelSet::mono();
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout));
    layout.getChannelSet (false, 0) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout));

    // The 21 parameters, by name, range and default as the LV2 build gives them, plus the
    // host's own bypass that VST3 hosts expect.
    TempFolder folder;
    const auto lv2 = lv2Parameters (folder);
    EXPECT_EQ (lv2.size(), 21u);
    std::set<std::string> named;
    for (auto* parameter : instance->getParameters())
    {
        if (parameter == instance->getBypassParameter())
            continue;
        const auto name = parameter->getName (100).toStdString();
        named.insert (name);
        const auto found = lv2.find (name);
        ASSERT_NE (found, lv2.end()) << name;
        EXPECT_TRUE (parameter->isAutomatable()) << name;
        const auto& p = found->second;
        const double tolerance = 0.051 * std::max (1.0, std::abs (p.maximum - p.minimum) / 100.0);
        EXPECT_NEAR (leadingNumber (parameter->getText (0.0f, 100)), p.minimum, tolerance) << name;
        EXPECT_NEAR (leadingNumber (parameter->getText (1.0f, 100)), p.maximum, tolerance) << name;
        EXPECT_NEAR (leadingNumber (parameter->getText (parameter->getDefaultValue(), 100)), p.defaultValue, tolerance)
            << name;
    }
    EXPECT_EQ (named.size(), 21u);
    EXPECT_NE (instance->getBypassParameter(), nullptr);

    // The editor opens and closes.
    EXPECT_TRUE (instance->hasEditor());
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 600);
        EXPECT_GT (editor->getHeight(), 300);
        pumpMessages (100);
    }
    pumpMessages (50);
}

//==============================================================================
TEST (Vst3Host, EmptyRackIsTheIdentity)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, 512);
    const auto input = noise (2, rate, rate / 2, 3, 0.5f);
    const auto out = process (*instance, input, 512, preroll);
    EXPECT_EQ (out.samples, input.samples);
}

/** A rack restored from the LV2 build's chunk sounds in the VST3 build as it does in the LV2
    build, and the chunk the VST3 build then saves restores in the LV2 build to the same sound. */
TEST (Vst3Host, StateMovesBetweenFormatsWithoutChangingTheSound)
{
    TempFolder folder;
    const std::string rack = "Compressor:threshold=-24:ratio=4,G-EQ:1k=5,Tolvane:gain=12";
    const auto lv2Chunk = lv2RackChunk (folder, rack);
    ASSERT_GT (lv2Chunk.getSize(), 0u);

    const auto input = noise (2, rate, rate, 11, 0.4f);
    const auto lv2Out = lv2Render (folder, lv2Chunk, input, preroll);

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    restoreChunk (*instance, lv2Chunk);
    instance->prepareToPlay (rate, 512);
    const auto vst3Out = process (*instance, input, 512, preroll);
    ASSERT_EQ (vst3Out.frames(), lv2Out.frames());
    EXPECT_GT (rms (vst3Out, 0, 0, vst3Out.frames()), 0.01);
    EXPECT_GT (maxDifference (vst3Out, input), 0.05f); // the rack is at work
    EXPECT_LE (maxDifference (vst3Out, lv2Out), 1.0e-6f);

    // The VST3 chunk is the processor's chunk followed by the framework's private trailer.
    const auto vst3Chunk = componentChunk (*instance);
    ASSERT_GE (vst3Chunk.getSize(), lv2Chunk.getSize());
    EXPECT_EQ (juce::MemoryBlock (vst3Chunk.getData(), lv2Chunk.getSize()), lv2Chunk);

    // ... and restores through lilv in the LV2 build to the same output.
    const auto back = lv2Render (folder, vst3Chunk, input, preroll);
    EXPECT_LE (maxDifference (back, vst3Out), 1.0e-6f);

    // A fresh VST3 instance restores the VST3 chunk to the same bytes and the same output.
    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    restoreChunk (*fresh, vst3Chunk);
    EXPECT_EQ (componentChunk (*fresh), vst3Chunk);
    fresh->prepareToPlay (rate, 512);
    EXPECT_LE (maxDifference (process (*fresh, input, 512, preroll), vst3Out), 1.0e-6f);
}

TEST (Vst3Host, LatencyIsTheImpulseDelayAtEightTimesOversampling)
{
    TempFolder folder;
    const auto chunk = lv2RackChunk (folder, "Compressor:qxoversampling=3");
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    restoreChunk (*instance, chunk);
    instance->prepareToPlay (rate, 512);

    auto impulse = silence (rate / 4);
    impulse.samples[2 * 1000] = impulse.samples[2 * 1000 + 1] = 0.5f;
    const auto out = process (*instance, impulse, 512, preroll);
    pumpMessages (100);

    std::size_t peak = 0;
    for (std::size_t n = 0; n < out.frames(); ++n)
        if (std::abs (out.at (n, 0)) > std::abs (out.at (peak, 0)))
            peak = n;
    const auto measured = (int) peak - 1000;
    EXPECT_GT (instance->getLatencySamples(), 0);
    EXPECT_NEAR (instance->getLatencySamples(), measured, 1);

    // The LV2 build reports the same.
    const auto lv2 = renderRack (folder, lv2Uri, "Compressor:qxoversampling=3", impulse, preroll);
    EXPECT_EQ (lv2.latency, instance->getLatencySamples());
}

/** A gate keyed by the side-chain: with the bus disabled it keys from its own input (the
    track plays); enabled and silent, it stays shut; enabled with bursts, it opens for them. */
TEST (Vst3Host, SideChainBusDisabledAndEnabled)
{
    TempFolder folder;
    const auto chunk = lv2RackChunk (folder, "Gate:qxsidechain=1:release=2");
    const std::size_t frames = rate, quarter = frames / 4;
    const auto input = noise (2, rate, frames, 5, 0.25f);
    auto bursts = silence (frames);
    for (std::size_t n = quarter; n < 2 * quarter; ++n)
        bursts.samples[2 * n] = bursts.samples[2 * n + 1] =
            0.5f * (float) std::sin (2.0 * pi * 300.0 * (double) n / rate);
    auto level = [&] (const Audio& out, std::size_t q)
    {
        const auto from = q * quarter + 2400, to = (q + 1) * quarter - 100;
        return rms (out, 0, from, to) / rms (input, 0, from, to);
    };

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    restoreChunk (*instance, chunk);

    instance->prepareToPlay (rate, 512);
    ASSERT_FALSE (instance->getBus (true, 1)->isEnabled());
    const auto own = process (*instance, input, 512, preroll);
    for (std::size_t q = 0; q < 4; ++q)
        EXPECT_GT (level (own, q), 0.8) << "quarter " << q;

    instance->releaseResources();
    ASSERT_TRUE (instance->enableAllBuses());
    ASSERT_TRUE (instance->getBus (true, 1)->isEnabled());
    instance->prepareToPlay (rate, 512);
    const auto silent = silence (frames);
    const auto shut = process (*instance, input, 512, preroll, &silent);
    EXPECT_LT (rms (shut, 0, 2400, frames), 1.0e-6);

    const auto keyed = process (*instance, input, 512, preroll, &bursts);
    EXPECT_LT (level (keyed, 0), 1.0e-4);
    EXPECT_NEAR (level (keyed, 1), 1.0, 0.02);
    EXPECT_LT (level (keyed, 3), 1.0e-4);
}

//==============================================================================
/** Blocks from 1 to 8192 frames, also longer than announced (512), at 22.05 to 192 kHz,
    give the same output as the announced block size does. */
TEST (Vst3Host, BlockSizesAndRatesGiveTheSameOutput)
{
    TempFolder folder;
    const auto chunk = lv2RackChunk (folder, "Compressor:threshold=-20,HPLP,Tolvane:gain=10");

    for (const int sampleRate : { 22050, 44100, 48000, 96000, 192000 })
    {
        SCOPED_TRACE (sampleRate);
        const auto input = noise (2, sampleRate, (std::size_t) sampleRate / 2, 7, 0.4f);

        auto reference = load (sampleRate, 512);
        ASSERT_NE (reference, nullptr);
        restoreChunk (*reference, chunk);
        reference->prepareToPlay (sampleRate, 512);
        const auto expected = process (*reference, input, 512, sampleRate / 5);
        ASSERT_TRUE (allFinite (expected));
        ASSERT_GT (rms (expected, 0, 0, expected.frames()), 0.01);
        ASSERT_GT (maxDifference (expected, input), 0.05f); // the rack is at work

        for (const int block : { 1, 37, 511, 2048, 8192 })
        {
            SCOPED_TRACE (block);
            if (block == 1 && sampleRate > 48000)
                continue; // one frame at a time is slow; 22.05 to 48 kHz cover it
            auto instance = load (sampleRate, 512);
            ASSERT_NE (instance, nullptr);
            restoreChunk (*instance, chunk);
            instance->prepareToPlay (sampleRate, 512);
            const auto out = process (*instance, input, block, sampleRate / 5);
            EXPECT_LE (maxDifference (out, expected), 1.0e-5f);
        }
    }
}

TEST (Vst3Host, SampleRateChangeWhileInUse)
{
    TempFolder folder;
    const auto chunk = lv2RackChunk (folder, "Compressor:qxoversampling=2,G-EQ:1k=4");
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    restoreChunk (*instance, chunk);
    instance->prepareToPlay (44100, 256);
    process (*instance, noise (2, 44100, 44100 / 4, 1, 0.4f), 256);

    // The host moves to 96 kHz without closing the plug-in; the output is what a fresh
    // instance at 96 kHz gives.
    instance->prepareToPlay (96000, 1024);
    const auto input = noise (2, 96000, 48000, 2, 0.4f);
    const auto out = process (*instance, input, 1024, 96000 / 5);

    auto fresh = load (96000, 1024);
    ASSERT_NE (fresh, nullptr);
    restoreChunk (*fresh, chunk);
    fresh->prepareToPlay (96000, 1024);
    const auto expected = process (*fresh, input, 1024, 96000 / 5);
    ASSERT_TRUE (allFinite (out));
    EXPECT_LE (maxDifference (out, expected), 1.0e-4f);
}

TEST (Vst3Host, RecoversFromANanBurst)
{
    TempFolder folder;
    const auto chunk = lv2RackChunk (folder, "Compressor:threshold=-20,G-EQ:1k=5,Chorus,ZVVerb");
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    restoreChunk (*instance, chunk);
    instance->prepareToPlay (rate, 512);

    auto input = noise (2, rate, rate, 9, 0.3f);
    for (std::size_t n = 1000; n < 1512; ++n)
        input.samples[2 * n] = input.samples[2 * n + 1] = std::numeric_limits<float>::quiet_NaN();
    const auto out = process (*instance, input, 512, preroll);

    // A quarter of a second on, the output is finite and carries the signal again.
    const std::size_t from = rate / 4;
    for (std::size_t n = from; n < out.frames(); ++n)
        ASSERT_TRUE (std::isfinite (out.at (n, 0)) && std::isfinite (out.at (n, 1))) << n;
    EXPECT_GT (rms (out, 0, from, out.frames()), 0.01);
}

//==============================================================================
/** Damaged chunks a host may hand over: nothing crashes, and the rack stays as it was. The
    damaged trailers sit on another rack's valid chunk: a restore that trusted the trailer's
    length would bring that rack in. */
TEST (Vst3Host, DamagedChunksLeaveTheRackAsItWas)
{
    TempFolder folder;
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    restoreChunk (*instance, lv2RackChunk (folder, "Compressor:threshold=-20,G-EQ:1k=5"));
    const auto before = componentChunk (*instance);

    auto other = load();
    ASSERT_NE (other, nullptr);
    restoreChunk (*other, lv2RackChunk (folder, "HPLP,Chorus"));
    const auto otherChunk = componentChunk (*other);
    other.reset();
    ASSERT_NE (otherChunk, before);

    // The framework's trailer ends in its identifier after the private data's length.
    const std::string identifier = "JUCEPrivateData";
    auto withLength = [&] (juce::uint64 length)
    {
        auto damaged = otherChunk;
        const auto at = damaged.getSize() - identifier.size() - sizeof (juce::uint64);
        damaged.copyFrom (&length, (int) at, sizeof length);
        return damaged;
    };

    const std::vector<juce::MemoryBlock> damaged {
        withLength (otherChunk.getSize()),                         // longer than the chunk
        withLength (~juce::uint64 (0)),                            // wraps around to a plausible size
        withLength (~juce::uint64 (0) - 100),                      // wraps around past the start
        withLength (otherChunk.getSize() - identifier.size() - 7), // one byte more than there is
        juce::MemoryBlock (identifier.data(), identifier.size()),
        juce::MemoryBlock (otherChunk.getData(), otherChunk.getSize() / 2),
        juce::MemoryBlock (16, true),
    };
    for (const auto& bad : damaged)
    {
        restoreChunk (*instance, bad);
        EXPECT_EQ (componentChunk (*instance), before) << bad.getSize();
    }

    instance->prepareToPlay (rate, 512);
    const auto out = process (*instance, noise (2, rate, rate / 4, 4, 0.3f), 512, preroll);
    EXPECT_TRUE (allFinite (out));

    // The undamaged chunk still restores.
    restoreChunk (*instance, otherChunk);
    EXPECT_EQ (componentChunk (*instance), otherChunk);
}

/** Hosts restore sessions from worker threads too: the restore is heard, and the chunk read
    back right away is the restored one. */
TEST (Vst3Host, RestoreFromAnotherThread)
{
    TempFolder folder;
    const auto chunk = lv2RackChunk (folder, "G-EQ:1k=6,HPLP");
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    juce::MemoryBlock hostState;
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (state, hostState);
    }

    // JUCE's host takes the message manager's lock for the call, as careful hosts do.
    std::atomic<bool> done { false };
    std::thread worker (
        [&]
        {
            instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
            done = true;
        });
    while (! done)
        pumpMessages (10);
    worker.join();

    const auto back = componentChunk (*instance);
    ASSERT_GE (back.getSize(), chunk.getSize());
    EXPECT_EQ (juce::MemoryBlock (back.getData(), chunk.getSize()), chunk);
}

/** The host's Bypass parameter: the track comes out as late as the plug-in reports (the
    host's delay compensation stays right), the input untouched. */
TEST (Vst3Host, HostBypassKeepsTheReportedLatency)
{
    TempFolder folder;
    const auto chunk = lv2RackChunk (folder, "Compressor:threshold=-30:qxoversampling=3");
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    restoreChunk (*instance, chunk);
    instance->prepareToPlay (rate, 512);
    process (*instance, noise (2, rate, rate / 4, 1, 0.4f), 512);
    pumpMessages (100);
    const int latency = instance->getLatencySamples();
    ASSERT_GT (latency, 0);

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    const auto input = noise (2, rate, rate / 2, 2, 0.4f);
    const auto out = process (*instance, input, 512);

    const std::size_t settled = rate / 10; // past the 20 ms fade
    float worst = 0.0f;
    for (std::size_t n = settled; n < input.frames(); ++n)
        for (int ch = 0; ch < 2; ++ch)
            worst = std::max (worst, std::abs (out.at (n, ch) - input.at (n - (std::size_t) latency, ch)));
    EXPECT_EQ (worst, 0.0f);
    EXPECT_EQ (instance->getLatencySamples(), latency);
}
