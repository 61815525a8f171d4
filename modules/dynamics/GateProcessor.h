#pragma once

#include "dsp/Dynamics.h"
#include "dsp/InputOutput.h"
#include "modules/LevelAndMix.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace ViduZuvodari2
{

/**
    Gate: a noise gate keyed by the input's mid or by the slot's side-chain key, through a
    high-pass and a low-pass key filter, with hold, key listening, level and mix.

    With "External Sidechain" chosen the key is the side-chain block the rack hands every
    slot; when the host has connected no side-chain, that block is a copy of the input, so the
    gate follows its own signal instead of muting the track. Without a key block at all
    (the module run on its own) it keys from the input as well.

    Parameter changes may come from any thread: they store the value in an atomic and mark
    what changed; the audio thread applies the marks at the start of its next block. The key
    listen flag is read per sample.
*/
class GateProcessor : public RackModule
{
public:
    GateProcessor();

    float getVU (int) override;
    void makeCalderwynMenu (juce::PopupMenu& menu) override;

    /** The meter needle for the output's block peak. */
    static float needleForPeak (float peak) noexcept;

    enum Parameter
    {
        threshold,
        attack,
        release,
        hold,
        highPass,
        lowPass,
        key,
        level,
        mix,
        sidechain,
        parameterCount
    };

    static constexpr double levelRampSeconds = 0.02;

private:
    enum Pending : std::uint32_t
    {
        timingChanged = 1u << 0,
        highPassChanged = 1u << 1,
        lowPassChanged = 1u << 2,
        levelChanged = 1u << 3,
        mixChanged = 1u << 4,
        everything = 0x1fu
    };

    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void applyPendingChanges() noexcept override;
    void processModule (Context context) noexcept override;
    void moduleParameterChanged (const juce::String& id, float value) override;

    void apply (std::uint32_t changes) noexcept;
    float value (Parameter p) const noexcept { return values[(size_t) p].load (std::memory_order_relaxed); }

    ModellingDSP::ZentrivoDSP::SimpleGate gate;
    LevelAndMix output { levelRampSeconds };
    juce::AudioBuffer<float> keyScratch;
    ModellingDSP::ZentrivoDSP::LEDMeter meter;
    double sampleRate = 44100.0;

    // Written by the parameter thread, read by the audio thread.
    std::array<std::atomic<float>, parameterCount> values {};
    PendingChanges pending;

    ParameterListening listening { *this };
};

} // namespace ViduZuvodari2
