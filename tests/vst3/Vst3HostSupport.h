#pragma once

// Loading Calderwyn.vst3 through JUCE's VST3 hosting, as a VST3 host does, and moving audio
// and state chunks between it and the LV2 build (calderwyn-render).

#include "tools/ToolTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace calderwyn::test::vst3
{
inline const std::string lv2Uri = "urn:zentrivo:calderwyn";

/** What the host's scan of the built bundle finds (one plug-in). */
inline juce::PluginDescription describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, CALDERWYN_VST3_BUNDLE);
    EXPECT_EQ (found.size(), 1) << CALDERWYN_VST3_BUNDLE;
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

/** Loads the built bundle; fails the test when it cannot. */
inline std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
{
    static juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describe(), rate, block, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** The plug-in's own chunk (IComponent::getState) out of the host's saved state. */
inline juce::MemoryBlock componentChunk (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    juce::MemoryBlock chunk;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            chunk.fromBase64Encoding (component->getAllSubText());
    return chunk;
}

/** Restores a plug-in chunk the way a JUCE-based host restores its saved session. */
inline void restoreChunk (juce::AudioPluginInstance& instance, const juce::MemoryBlock& chunk)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

inline juce::MemoryBlock readFile (const std::string& path)
{
    juce::MemoryBlock data;
    juce::File (path).loadFileAsData (data);
    return data;
}

inline bool writeFile (const std::string& path, const juce::MemoryBlock& data)
{
    return juce::File (path).replaceWithData (data.getData(), data.getSize());
}

/** Lets the plug-in's posted work (latency and parameter notifications) reach the host. */
inline void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs `input` (interleaved, main bus) through `instance` in blocks of `block` frames
    after `preroll` frames of silence, with `sideChain` (same length, or empty for none)
    on the side-chain bus when that bus is enabled. The instance must be prepared. */
inline Audio process (juce::AudioPluginInstance& instance, const Audio& input, int block, int preroll = 0,
                      const Audio* sideChain = nullptr)
{
    const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    const int sideChainFirst = instance.getBusCount (true) > 1 && instance.getBus (true, 1)->isEnabled()
        ? instance.getChannelIndexInProcessBlockBuffer (true, 1, 0)
        : -1;
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    Audio out { input.channels, input.rate, std::vector<float> (input.samples.size(), 0.0f) };

    const auto total = (std::size_t) preroll + input.frames();
    for (std::size_t start = 0; start < total; start += (std::size_t) block)
    {
        const int length = (int) std::min<std::size_t> ((std::size_t) block, total - start);
        buffer.setSize (channels, length, false, false, true);
        buffer.clear();
        for (int i = 0; i < length; ++i)
        {
            const auto at = start + (std::size_t) i;
            if (at < (std::size_t) preroll)
                continue;
            const auto frame = at - (std::size_t) preroll;
            for (int ch = 0; ch < input.channels && ch < 2; ++ch)
                buffer.setSample (ch, i, input.at (frame, ch));
            if (sideChain != nullptr && sideChainFirst >= 0)
                for (int ch = 0; ch < 2 && sideChainFirst + ch < channels; ++ch)
                    buffer.setSample (sideChainFirst + ch, i,
                                      sideChain->at (frame, juce::jmin (ch, sideChain->channels - 1)));
        }
        instance.processBlock (buffer, midi);
        for (int i = 0; i < length; ++i)
        {
            const auto at = start + (std::size_t) i;
            if (at < (std::size_t) preroll)
                continue;
            const auto frame = at - (std::size_t) preroll;
            for (int ch = 0; ch < input.channels && ch < 2; ++ch)
                out.samples[frame * (std::size_t) input.channels + (std::size_t) ch] = buffer.getSample (ch, i);
        }
    }
    return out;
}

inline float maxDifference (const Audio& a, const Audio& b)
{
    if (a.samples.size() != b.samples.size())
        return std::numeric_limits<float>::infinity();
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        worst = std::max (worst, std::abs (a.samples[i] - b.samples[i]));
    return worst;
}

/** The LV2 build's chunk for a rack given as calderwyn-render --rack takes it. */
inline juce::MemoryBlock lv2RackChunk (const TempFolder& folder, const std::string& rack)
{
    const Audio blank { 2, 48000, std::vector<float> (2 * 64, 0.0f) };
    EXPECT_TRUE (writeWav (folder / "blank.wav", blank));
    const auto r = runTool ({ "--rack", rack, "--preset-out", folder / "rack.chunk", lv2Uri, folder / "blank.wav",
                              folder / "blank-out.wav" },
                            folder);
    EXPECT_EQ (r.exitCode, 0) << r.err;
    return readFile (folder / "rack.chunk");
}

/** The LV2 build's output for `input` with the chunk restored (calderwyn-render --preset). */
inline Audio lv2Render (const TempFolder& folder, const juce::MemoryBlock& chunk, const Audio& input, int preroll,
                        int block = 512)
{
    EXPECT_TRUE (writeFile (folder / "restore.chunk", chunk));
    EXPECT_TRUE (writeWav (folder / "in.wav", input));
    const auto r = runTool ({ "--preset", folder / "restore.chunk", "--preroll", std::to_string (preroll), "--block",
                              std::to_string (block), lv2Uri, folder / "in.wav", folder / "out.wav" },
                            folder);
    EXPECT_EQ (r.exitCode, 0) << r.err;
    return readWav (folder / "out.wav");
}
} // namespace calderwyn::test::vst3
