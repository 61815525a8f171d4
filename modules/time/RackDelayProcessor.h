#pragma once

#include "dsp/TimeBased.h"
#include "modules/PendingChanges.h"
#include "modules/RackModule.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ViduZuvodari2
{

/**
    Delay: a three-tap echo a channel (tap 1 always sounding, taps 2 and 3 at their levels),
    feedback, a tone control on the echoes, an equal-power mix and "width", which delays the
    right channel's taps by up to 10 ms.

    Parameter changes may come from any thread: they store the value in an atomic and mark it;
    the audio thread hands the marked values to the two echo channels at its next block, so
    only the audio thread retargets their ramps or touches their memory.
*/
class RackDelayProcessor : public RackModule
{
public:
    RackDelayProcessor();

    enum Parameter
    {
        delay,
        feedback,
        width,
        delay2,
        level2,
        delay3,
        level3,
        tone,
        mix,
        parameterCount
    };

    /** The echo's mix (0 … 1) for a "mix" percentage: skewed below 50 % (25 % gives 0.06). */
    static float mixForPercent (float percent) noexcept;

    static constexpr float maximumWidthMs = 10.0f;

    using Echo = ModellingDSP::ZentrivoDSP::StereoProcessor<ModellingDSP::ZentrivoDSP::SimpleDelay>;
    const Echo& getEcho() const noexcept { return echo; }

protected:
    RackDelayProcessor (const char* id, const char* name, const char* parameterDocument,
                        const juce::String& layoutDocument);

    /** Tap time in ms for a tap parameter's value. */
    virtual float tapTimeMs (float parameterValue) const noexcept { return parameterValue; }

    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void applyPendingChanges() noexcept override;

    void apply (std::uint32_t changes) noexcept;

    static constexpr std::uint32_t tapMarks = (1u << delay) | (1u << delay2) | (1u << delay3);
    static constexpr std::uint32_t everything = (1u << parameterCount) - 1u;

    Echo echo;
    float sampleRate = 44100.0f;

private:
    void processModule (Context context) noexcept override;
    void moduleParameterChanged (const juce::String& id, float value) override;

    float value (Parameter p) const noexcept { return values[(size_t) p].load (std::memory_order_relaxed); }

    std::array<std::atomic<float>, parameterCount> values {};
    PendingChanges pending;

    ParameterListening listening { *this };
};

/**
    Delay (TS): the Delay with its three tap times in note values of the host tempo (a whole
    bar down to a thirty-second, dotted and triplet values included). Each line holds two 4/4
    bars at the current tempo; a tempo change clears the echoes in flight and moves the taps.

    The module follows tempi from 20 to 999 BPM: a slower host tempo is taken as 20 BPM, so the
    longest echo (a dotted whole) is 18 s and no line grows past 27 s.
*/
class RackDelayProcessorTS : public RackDelayProcessor
{
public:
    RackDelayProcessorTS();

    static constexpr int slowestTempo = 20;
    static constexpr int fastestTempo = 999;

    /** Beats of note value n (0 whole … 15 thirty-second); any other n is one beat. */
    static double beatsForNote (int n) noexcept;

    /** The tempo the module computes with for a host tempo. */
    static int usableTempo (int bpm) noexcept { return juce::jlimit (slowestTempo, fastestTempo, bpm); }

    /** Audio thread (the slot calls it every block): a new tempo clears the lines and moves the taps. */
    void setTempo (int bpm) override;

private:
    float tapTimeMs (float parameterValue) const noexcept override;
    void prepareModule (const juce::dsp::ProcessSpec& spec) override;
    void setBarLength() noexcept;

    std::atomic<int> usedTempo { 120 };
};

} // namespace ViduZuvodari2
