#pragma once

#include <algorithm>
#include <vector>

namespace ViduZuvodari2
{
/** The host's own bypass (the VST3 "Bypass" parameter, the LV2 "enabled" port).

    A bypassed plug-in must keep the latency it reports, or the host's delay compensation
    shifts the track forward in time, and switching must not click. The rack keeps running
    while bypassed (its reverb tails and compressor states stay current for the return); its
    output is crossfaded over 20 ms to the input as it was `latency` samples before.

    remember() stores each chunk's input before the rack processes it; blend() mixes the
    processed chunk toward that input delayed by the rack's latency. Both run on the audio
    thread; prepare() allocates. */
class HostBypass
{
public:
    /** The longest latency the bypass can follow; longer ones are followed up to this. */
    static constexpr int maxLatency = 16384;

    void prepare (double sampleRate, int maxChunk)
    {
        capacity = maxLatency + std::max (1, maxChunk);
        for (auto& channel : ring)
            channel.assign ((size_t) capacity, 0.0f);
        writePosition = 0;
        chunkStart = 0;
        step = 1.0f / std::max (1.0f, 0.02f * (float) sampleRate);
        mix = target;
    }

    /** Where the crossfade heads: the dry input (true) or the rack's output (false). */
    void setBypassed (bool bypassed) noexcept { target = bypassed ? 1.0f : 0.0f; }

    /** True while the rack's output passes untouched (not bypassed, no fade under way). */
    bool isIdle() const noexcept { return mix == 0.0f && target == 0.0f; }

    /** Stores the chunk's main input (one or two channels) before the rack processes it. */
    void remember (const float* const* channels, int numChannels, int length) noexcept
    {
        if (capacity == 0 || length <= 0 || length > capacity - maxLatency)
            return;
        chunkStart = writePosition;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* source = channels[std::min (ch, numChannels - 1)];
            auto* ringChannel = ring[(size_t) ch].data();
            const int first = std::min (length, capacity - writePosition);
            std::copy (source, source + first, ringChannel + writePosition);
            std::copy (source + first, source + length, ringChannel);
        }
        writePosition = (writePosition + length) % capacity;
    }

    /** Mixes the processed chunk toward the remembered input `latency` samples earlier. */
    void blend (float* const* channels, int numChannels, int length, int latency) noexcept
    {
        if (capacity == 0 || length <= 0 || length > capacity - maxLatency)
            return;
        const int delay = std::clamp (latency, 0, maxLatency);
        int read = (chunkStart - delay + capacity) % capacity;
        for (int i = 0; i < length; ++i)
        {
            if (mix != target)
                mix = target > mix ? std::min (target, mix + step) : std::max (target, mix - step);
            for (int ch = 0; ch < numChannels && ch < 2; ++ch)
            {
                const float dry = ring[(size_t) ch][(size_t) read];
                float& out = channels[ch][i];
                out = mix == 1.0f ? dry : out + mix * (dry - out);
            }
            read = read + 1 == capacity ? 0 : read + 1;
        }
    }

private:
    std::vector<float> ring[2];
    int capacity = 0, writePosition = 0, chunkStart = 0;
    float mix = 0.0f, target = 0.0f, step = 1.0f;
};
} // namespace ViduZuvodari2
