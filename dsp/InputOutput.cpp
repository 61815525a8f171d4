/*
 * Meters audio blocks into held peaks and one-pole ballistic envelopes, and applies the gain
 * stages around the rack. LEDMeter::getGain meters one block at a time. LEDMeterBatch gets the
 * same results for many meters: prepare sizes the queue and level storage, begin sets the round's
 * length, add rectifies each block into a meter's lane pair (or meters it at once), and run steps
 * up to four meters side by side. Both paths keep the same per-sample order: envelope step, peak
 * capture, hold count, decay. InputOutputGate runs the gates, then the input gain, and later the
 * output gain.
 */
#include "dsp/InputOutput.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace ModellingDSP::ZentrivoDSP
{

namespace
{
    /** The sample count after which a held peak starts to fall, as a count an int can pass:
        a counter saturates one above it, where it stays until a new peak resets it (which
        decays the peak exactly as an unbounded count would). */
    int holdLimitOf (const LEDMeter& meter) noexcept
    {
        // The product is formed in double from float inputs: 44100 Hz and 1.3f (about 1.29999995)
        // give 57329.9979, so the limit is 57329, not 57330.
        const double limit = std::floor ((double) meter.sampleRate * (double) meter.holdSeconds);
        // Written as a negated comparison so a NaN product also yields -1. With -1 the cap is 0,
        // the counter stays at 0 > -1, and a held peak decays on every sample.
        if (! (limit >= -1.0))
            return -1;
        // Clamped to one below INT_MAX so that holdLimit + 1, the cap, cannot overflow.
        return limit < (double) (std::numeric_limits<int>::max() - 1) ? (int) limit
                                                                      : std::numeric_limits<int>::max() - 1;
    }

    /** A NaN or an Inf that reached an envelope would stay there: it restarts from silence. */
    void settle (BallisticEnvelope& env) noexcept
    {
        // Run once per block after the loop, so a non-finite state persists only until the end of
        // the block that produced it.
        if (! std::isfinite (env.state))
            env.state = 0.0;
    }

    // Used by the batch path only. It has no empty-block case because runGroup is reached only for
    // non-empty rounds.
    void publishValues (LEDMeter& meter) noexcept
    {
        meter.outLeft.store (meter.peakLeft, std::memory_order_relaxed);
        meter.outRight.store (meter.peakRight, std::memory_order_relaxed);
        meter.envOutLeft.store ((float) meter.envLeft.state, std::memory_order_relaxed);
        meter.envOutRight.store ((float) meter.envRight.state, std::memory_order_relaxed);
    }
} // namespace

float LEDMeter::getGain (const juce::dsp::AudioBlock<float>& block, bool publish, bool separate) noexcept
{
    // Without ballistics nothing decays, so each block restarts from 0 and, when publishing, shows
    // that block's own maximum.
    if (! ballistic)
    {
        peakLeft = 0.0f;
        peakRight = 0.0f;
    }

    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    const bool stereo = numChannels >= 2;
    // A mono block uses its one channel for both sides, and any channel past 1 is ignored.
    const float* left = numChannels > 0 ? block.getChannelPointer (0) : nullptr;
    const float* right = stereo ? block.getChannelPointer (1) : nullptr;

    if (left != nullptr && numSamples > 0)
    {
        // The loop is written once per case so the hot one (ballistic and publishing) has
        // no flag tests inside. LEDMeterBatch repeats these steps lane by lane; the two
        // must stay alike.
        const int holdLimit = holdLimitOf (*this);
        const int holdCap = holdLimit + 1;
        const bool joined = stereo && ! separate;
        const bool twoSides = stereo && separate;

        double eL = envLeft.state, eR = envRight.state;
        const double attackL = envLeft.attackCoef, releaseL = envLeft.releaseCoef;
        const double attackR = envRight.attackCoef, releaseR = envRight.releaseCoef;
        float pL = peakLeft, pR = peakRight;
        int hL = holdCountLeft, hR = holdCountRight;

        for (size_t i = 0; i < numSamples; ++i)
        {
            // Joined stereo averages the sides before rectifying, so out-of-phase content reads
            // low. Mono and separate stereo take the left channel.
            const float a = joined ? std::abs ((left[i] + right[i]) * 0.5f) : std::abs (left[i]);
            const float b = twoSides ? std::abs (right[i]) : a;

            if (ballistic)
            {
                const double wa = a;
                // The same update as BallisticEnvelope::step, inlined on locals. Attack applies
                // while the input is above the state.
                eL = (eL - wa) * (wa > eL ? attackL : releaseL) + wa;
                if (twoSides)
                {
                    const double wb = b;
                    eR = (eR - wb) * (wb > eR ? attackR : releaseR) + wb;
                }
                else
                {
                    // The right envelope mirrors the left, so the returned envRight equals the
                    // left envelope unless the sides are separate.
                    eR = eL;
                }
            }

            // A new peak restarts its hold count from 0. Equal values do not restart it.
            if (publish)
            {
                if (a > pL)
                {
                    pL = a;
                    hL = 0;
                }
                if (b > pR)
                {
                    pR = b;
                    hR = 0;
                }
            }

            if (ballistic)
            {
                // The counter saturates at holdLimit + 1. With a limit of 57329, the count reaches
                // 57330 after that many samples without a new peak, then holds there while the
                // peak shrinks by 0.75 each sample.
                hL = hL < holdCap ? hL + 1 : holdCap;
                hR = hR < holdCap ? hR + 1 : holdCap;
                if (hL > holdLimit)
                    pL *= 0.75f;
                if (hR > holdLimit)
                    pR *= 0.75f;
            }
        }

        // State is written back only after the whole block, so the loop works entirely on locals.
        envLeft.state = eL;
        envRight.state = eR;
        settle (envLeft);
        settle (envRight);
        peakLeft = pL;
        peakRight = pR;
        holdCountLeft = hL;
        holdCountRight = hR;
    }

    if (publish)
    {
        outLeft.store (peakLeft, std::memory_order_relaxed);
        outRight.store (peakRight, std::memory_order_relaxed);
        if (ballistic)
        {
            // An empty block has no level of its own: the held peaks stay on show, the
            // envelopes read silence (their states are kept).
            const bool metered = left != nullptr && numSamples > 0;
            envOutLeft.store (metered ? (float) envLeft.state : 0.0f, std::memory_order_relaxed);
            envOutRight.store (metered ? (float) envRight.state : 0.0f, std::memory_order_relaxed);
        }
    }

    // Returns 0 for an empty or channel-less block even when publishing, matching the silent
    // envelopes stored above.
    return (publish && ballistic && left != nullptr && numSamples > 0) ? (float) envRight.state : 0.0f;
}

//==============================================================================
// LEDMeterBatch

void LEDMeterBatch::prepare (int maxMeters, int maxSamples)
{
    const auto meters = (size_t) juce::jmax (0, maxMeters);
    // Rounds up: 9 meters make 3 groups. Each group holds maxSamples frames of lanesPerGroup (8)
    // floats.
    const auto groups = (meters + metersPerGroup - 1) / metersPerGroup;
    capacitySamples = (size_t) juce::jmax (0, maxSamples);
    entries.assign (meters, Entry {});
    levels.assign (groups * capacitySamples * lanesPerGroup, 0.0f);
    queued = 0;
    length = 0;
}

void LEDMeterBatch::begin (size_t numSamples) noexcept
{
    queued = 0;
    length = numSamples;
}

void LEDMeterBatch::add (LEDMeter& meter, const juce::dsp::AudioBlock<float>& block, bool separate) noexcept
{
    const auto numChannels = block.getNumChannels();

    // Anything the batch cannot hold falls back to an immediate getGain with publish true. So a
    // non-ballistic meter, a length mismatch, a round longer than prepared, or a full queue still
    // gets metered this call.
    if (! meter.ballistic || numChannels == 0 || length == 0 || block.getNumSamples() != length
        || length > capacitySamples || (size_t) queued >= entries.size())
    {
        meter.getGain (block, true, separate);
        return;
    }

    const bool stereo = numChannels >= 2;
    const bool joined = stereo && ! separate;
    const bool twoSides = stereo && separate;
    const float* left = block.getChannelPointer (0);
    const float* right = stereo ? block.getChannelPointer (1) : left;

    // Meter k goes to group k / 4 at lanes 2(k % 4) and 2(k % 4) + 1. For example, the sixth
    // queued meter (queued 5) lands in group 1, lanes 2 and 3.
    const auto group = (size_t) queued / metersPerGroup;
    const auto lane = ((size_t) queued % metersPerGroup) * 2;
    float* out = levels.data() + group * capacitySamples * lanesPerGroup + lane;

    // When not twoSides, both lanes get the same level, so both halves of the meter's envelope
    // pair evolve identically.
    if (joined)
        for (size_t i = 0; i < length; ++i)
            out[i * lanesPerGroup] = out[i * lanesPerGroup + 1] = std::abs ((left[i] + right[i]) * 0.5f);
    else if (twoSides)
        for (size_t i = 0; i < length; ++i)
        {
            out[i * lanesPerGroup] = std::abs (left[i]);
            out[i * lanesPerGroup + 1] = std::abs (right[i]);
        }
    else
        for (size_t i = 0; i < length; ++i)
            out[i * lanesPerGroup] = out[i * lanesPerGroup + 1] = std::abs (left[i]);

    entries[(size_t) queued] = Entry { &meter, twoSides };
    ++queued;
}

void LEDMeterBatch::run() noexcept
{
    for (int first = 0; first < queued; first += metersPerGroup)
    {
        const Entry* group = entries.data() + first;
        const float* groupLevels = levels.data() + (size_t) (first / metersPerGroup) * capacitySamples * lanesPerGroup;

        // A last partial group runs with its own count: 6 queued meters run as groups of 4 and 2.
        switch (juce::jmin (metersPerGroup, queued - first))
        {
        case 1: runGroup<1> (group, groupLevels); break;
        case 2: runGroup<2> (group, groupLevels); break;
        case 3: runGroup<3> (group, groupLevels); break;
        default: runGroup<4> (group, groupLevels); break;
        }
    }

    // Clearing the queue means a second run() without new adds meters nothing.
    queued = 0;
}

template <int numMeters> void LEDMeterBatch::runGroup (const Entry* group, const float* groupLevels) noexcept
{
    // Lanes 2m and 2m + 1 are meter m's left and right: two envelopes per double pair, four
    // peaks per float quad. A joined or mono meter steps its right envelope too; afterwards
    // it takes the left one's value, as its right side always equals its left.
    typedef double Pair __attribute__ ((vector_size (16)));
    typedef float Quad __attribute__ ((vector_size (16)));
    typedef int Counts __attribute__ ((vector_size (16)));

    // Two meters share one quad of four float lanes: 3 meters need 2 quads. The unused lanes start
    // at zero and their results are never written back.
    constexpr int numQuads = (numMeters + 1) / 2;

    Pair env[numMeters], attack[numMeters], release[numMeters];
    Quad peak[numQuads];
    Counts hold[numQuads], limit[numQuads], cap[numQuads];

    for (int q = 0; q < numQuads; ++q)
    {
        peak[q] = Quad {};
        hold[q] = limit[q] = cap[q] = Counts {};
    }

    for (int m = 0; m < numMeters; ++m)
    {
        const LEDMeter& meter = *group[m].meter;
        env[m] = Pair { meter.envLeft.state, meter.envRight.state };
        attack[m] = Pair { meter.envLeft.attackCoef, meter.envRight.attackCoef };
        release[m] = Pair { meter.envLeft.releaseCoef, meter.envRight.releaseCoef };

        const int q = m / 2, lane = (m % 2) * 2;
        // Each meter keeps its own hold limit, so meters with different rates or hold times can
        // share a group.
        const int holdLimit = holdLimitOf (meter);
        peak[q][lane] = meter.peakLeft;
        peak[q][lane + 1] = meter.peakRight;
        hold[q][lane] = meter.holdCountLeft;
        hold[q][lane + 1] = meter.holdCountRight;
        limit[q][lane] = limit[q][lane + 1] = holdLimit;
        cap[q][lane] = cap[q][lane + 1] = holdLimit + 1;
    }

    const Quad decay = { 0.75f, 0.75f, 0.75f, 0.75f };
    const Counts one = { 1, 1, 1, 1 };

    for (size_t i = 0; i < length; ++i)
    {
        const float* frame = groupLevels + i * lanesPerGroup;

        for (int q = 0; q < numQuads; ++q)
        {
            Quad a;
            // memcpy loads four lanes, two meters, from the interleaved frame without requiring
            // alignment.
            std::memcpy (&a, frame + q * 4, sizeof (a));

            for (int half = 0; half < 2 && q * 2 + half < numMeters; ++half)
            {
                const int m = q * 2 + half;
                typedef float Two __attribute__ ((vector_size (8)));
                Two two;
                // The meter's two float levels are widened to doubles. The vector comparison then
                // picks attack or release per lane, using the scalar formula.
                std::memcpy (&two, frame + m * 2, sizeof (two));
                const Pair w = __builtin_convertvector(two, Pair);
                env[m] = (env[m] - w) * (w > env[m] ? attack[m] : release[m]) + w;
            }

            // These steps match the scalar loop lane by lane: a rise resets the count, the count
            // increments up to the cap, and the peak decays past the limit.
            const Counts rises = a > peak[q];
            peak[q] = rises ? a : peak[q];
            hold[q] = rises ? Counts {} : hold[q];
            hold[q] = hold[q] < cap[q] ? hold[q] + one : cap[q];
            peak[q] = hold[q] > limit[q] ? peak[q] * decay : peak[q];
        }
    }

    for (int m = 0; m < numMeters; ++m)
    {
        LEDMeter& meter = *group[m].meter;
        const int q = m / 2, lane = (m % 2) * 2;

        meter.envLeft.state = env[m][0];
        // Joined and mono meters take the left lane's value, as getGain's eR = eL does.
        meter.envRight.state = group[m].twoSides ? env[m][1] : env[m][0];
        settle (meter.envLeft);
        settle (meter.envRight);
        meter.peakLeft = peak[q][lane];
        meter.peakRight = peak[q][lane + 1];
        meter.holdCountLeft = hold[q][lane];
        meter.holdCountRight = hold[q][lane + 1];
        publishValues (meter);
    }
}

InputOutputGate::InputOutputGate()
{
    // Unity gain lets processGain skip the blocks entirely until a gain is set.
    inputGain.setGainLinear (1.0f);
    outputGain.setGainLinear (1.0f);
}

void InputOutputGate::prepare (const juce::dsp::ProcessSpec& spec)
{
    inputGain.prepare (spec);
    outputGain.prepare (spec);
    // Gain::reset() makes the current value jump to the target after prepare.
    inputGain.setRampDurationSeconds (0.2);
    outputGain.setRampDurationSeconds (0.2);
    inputGain.reset();
    outputGain.reset();
}

void InputOutputGate::processIn (const juce::dsp::AudioBlock<float>& block, bool gateOn) noexcept
{
    if (gateOn)
    {
        // There are only two gates, so channels beyond the second pass ungated. A transparent gate
        // is skipped without touching its samples.
        for (size_t ch = 0; ch < std::min<size_t> (block.getNumChannels(), 2); ++ch)
        {
            auto& gate = gates[ch];
            if (gate.isTransparent())
                continue;
            auto* data = block.getChannelPointer (ch);
            for (size_t i = 0; i < block.getNumSamples(); ++i)
                data[i] = gate.process (data[i]);
        }
    }

    // The input gain comes after the gate, so the gate sees the signal before gain.
    processGain (inputGain, block);
}

void InputOutputGate::processOut (const juce::dsp::AudioBlock<float>& block) noexcept
{
    processGain (outputGain, block);
}

} // namespace ModellingDSP::ZentrivoDSP
