#pragma once

// What the patched VST3 client puts between the host's process call and the framework's
// buffer mapping. The mapping copies every host channel into scratch channels sized for
// the block size announced in setupProcessing, and gives the whole rack silence when an
// active input bus arrives without its buffers. Hosts do both: some send a block longer
// than announced, some activate the side-chain bus and then pass only the main input.
// Here a long block is handed on in pieces no longer than announced, and an input bus the
// host left out (or a channel it passed as null) reads as silence. Nothing is allocated in
// process(): the silent channel is made in prepare().
//
// Written without the VST3 headers: the client translation unit includes those in its
// own order, and the templates below only meet the SDK's types when the client calls them.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace calderwyn::vst3
{
class HostBlocks
{
public:
    /** More buses or channels than this are not split or filled in: the rack has two input
        buses and one output bus of at most two channels each. */
    static constexpr int maxBuses = 4;
    static constexpr int maxChannels = 8;

    /** Called where the client prepares its own buffers (setupProcessing, setActive). */
    void prepare (int maximumBlockSize)
    {
        maxBlock = std::max (1, maximumBlockSize);
        silence32.assign ((std::size_t) maxBlock, 0.0f);
        silence64.assign ((std::size_t) maxBlock, 0.0);
    }

    int getMaximumBlockSize() const noexcept { return maxBlock; }

    /** True when the host passes input bus `bus` with at least one channel to read. */
    template <typename Sample, typename ProcessData> static bool isBusGiven (const ProcessData& data, int bus) noexcept
    {
        if (data.inputs == nullptr || bus < 0 || bus >= data.numInputs)
            return false;
        Sample* const* channels = channelsOf<Sample> (data.inputs[bus]);
        if (channels == nullptr)
            return false;
        for (int ch = 0; ch < (int) data.inputs[bus].numChannels; ++ch)
            if (channels[ch] != nullptr)
                return true;
        return false;
    }

    /** Hands `data` to `processAudio` as it is when the host kept its word, otherwise as
        pieces of at most the announced size with every missing input channel silent.
        `inputMap` is the client's list of input buses (isHostActive(), size()). */
    template <typename Sample, typename ProcessData, typename InputMap, typename ProcessAudio>
    void process (ProcessData& data, const InputMap& inputMap, ProcessAudio&& processAudio) noexcept
    {
        if (data.numSamples <= maxBlock && ! inputsNeedFilling<Sample> (data, inputMap))
        {
            processAudio (data);
            return;
        }

        const auto numInputs = std::max ((int) inputMap.size(), std::max (0, (int) data.numInputs));
        const auto numOutputs = std::max (0, (int) data.numOutputs);

        if (numInputs > maxBuses || numOutputs > maxBuses || data.numSamples < 0)
        {
            clearOutputs<Sample> (data);
            return;
        }

        using Bus = std::remove_reference_t<decltype (*data.inputs)>;
        Bus inputs[maxBuses] {};
        Bus outputs[maxBuses] {};
        Sample* inputStart[maxBuses][maxChannels] {};
        Sample* outputStart[maxBuses][maxChannels] {};
        Sample* inputPiece[maxBuses][maxChannels] {};
        Sample* outputPiece[maxBuses][maxChannels] {};
        bool inputSilent[maxBuses][maxChannels] {};

        for (int bus = 0; bus < numInputs; ++bus)
        {
            const bool fromHost = bus < data.numInputs && data.inputs != nullptr;
            if (fromHost)
                inputs[bus] = data.inputs[bus];

            const bool active = bus < (int) inputMap.size() ? inputMap[(std::size_t) bus].isHostActive() : false;
            const int channels =
                active ? (int) inputMap[(std::size_t) bus].size() : (fromHost ? (int) inputs[bus].numChannels : 0);
            if (channels > maxChannels)
            {
                clearOutputs<Sample> (data);
                return;
            }

            Sample* const* given = fromHost ? channelsOf<Sample> (inputs[bus]) : nullptr;
            const int givenCount = given != nullptr ? (int) inputs[bus].numChannels : 0;
            for (int ch = 0; ch < channels; ++ch)
            {
                Sample* channel = ch < givenCount ? given[ch] : nullptr;
                inputSilent[bus][ch] = channel == nullptr;
                inputStart[bus][ch] = channel != nullptr ? channel : silence<Sample>();
            }
            inputs[bus].numChannels = channels;
            setChannelsOf<Sample> (inputs[bus], inputPiece[bus]);
        }

        for (int bus = 0; bus < numOutputs; ++bus)
        {
            outputs[bus] = data.outputs[bus];
            Sample* const* given = channelsOf<Sample> (outputs[bus]);
            const int channels = given != nullptr ? (int) outputs[bus].numChannels : 0;
            if (channels > maxChannels)
            {
                clearOutputs<Sample> (data);
                return;
            }
            for (int ch = 0; ch < channels; ++ch)
                outputStart[bus][ch] = given[ch];
            if (given != nullptr)
                setChannelsOf<Sample> (outputs[bus], outputPiece[bus]);
        }

        auto piece = data;
        piece.numInputs = numInputs;
        piece.inputs = numInputs > 0 ? inputs : nullptr;
        piece.outputs = numOutputs > 0 ? outputs : nullptr;

        for (int done = 0; done < data.numSamples || (done == 0 && data.numSamples == 0);)
        {
            const int length = std::min (maxBlock, data.numSamples - done);

            for (int bus = 0; bus < numInputs; ++bus)
                for (int ch = 0; ch < inputs[bus].numChannels; ++ch)
                    inputPiece[bus][ch] = inputSilent[bus][ch] ? inputStart[bus][ch] : inputStart[bus][ch] + done;

            for (int bus = 0; bus < numOutputs; ++bus)
                for (int ch = 0; ch < (int) outputs[bus].numChannels && ch < maxChannels; ++ch)
                    outputPiece[bus][ch] = outputStart[bus][ch] != nullptr ? outputStart[bus][ch] + done : nullptr;

            piece.numSamples = length;
            processAudio (piece);

            if (length <= 0)
                break;
            done += length;
        }
    }

private:
    template <typename Sample, typename Bus> static Sample* const* channelsOf (const Bus& bus) noexcept
    {
        if constexpr (std::is_same_v<Sample, float>)
            return bus.channelBuffers32;
        else
            return bus.channelBuffers64;
    }

    template <typename Sample, typename Bus> static void setChannelsOf (Bus& bus, Sample** channels) noexcept
    {
        if constexpr (std::is_same_v<Sample, float>)
            bus.channelBuffers32 = channels;
        else
            bus.channelBuffers64 = channels;
    }

    template <typename Sample> Sample* silence() noexcept
    {
        if constexpr (std::is_same_v<Sample, float>)
            return silence32.data();
        else
            return silence64.data();
    }

    template <typename Sample, typename ProcessData, typename InputMap>
    static bool inputsNeedFilling (const ProcessData& data, const InputMap& inputMap) noexcept
    {
        for (std::size_t bus = 0; bus < inputMap.size(); ++bus)
        {
            if (! inputMap[bus].isHostActive())
                continue;
            if ((int) bus >= data.numInputs || data.inputs == nullptr)
                return true;

            const auto& given = data.inputs[bus];
            Sample* const* channels = channelsOf<Sample> (given);
            if (channels == nullptr || (int) given.numChannels != (int) inputMap[bus].size())
                return true;
            for (int ch = 0; ch < (int) given.numChannels; ++ch)
                if (channels[ch] == nullptr)
                    return true;
        }
        return false;
    }

    template <typename Sample, typename ProcessData> static void clearOutputs (ProcessData& data) noexcept
    {
        if (data.outputs == nullptr || data.numSamples <= 0)
            return;
        for (int bus = 0; bus < data.numOutputs; ++bus)
            if (Sample* const* channels = channelsOf<Sample> (data.outputs[bus]))
                for (int ch = 0; ch < (int) data.outputs[bus].numChannels; ++ch)
                    if (channels[ch] != nullptr)
                        std::memset (channels[ch], 0, sizeof (Sample) * (std::size_t) data.numSamples);
    }

    int maxBlock = 1;
    std::vector<float> silence32 = std::vector<float> (1, 0.0f);
    std::vector<double> silence64 = std::vector<double> (1, 0.0);
};
} // namespace calderwyn::vst3
