/*
 * Out-of-line parts of the three saturation blocks: the parameter handlers run on the designing
 * thread, write a draft settings record and publish it through a CoefficientHandover, while input
 * gain, grid and bias targets travel separately as RampRequest atomics that the audio thread turns
 * into ramps. `prepare` / `reset` re-tune the poles for a new rate, take any pending settings at
 * once and make the ramps jump to their targets. The preamp gathers the sections of both
 * equalisers into one record, and the audio thread loads that record into two cascades before a
 * block when a new one has arrived.
 */
#include "dsp/Saturation.h"

#include "dsp/InputOutput.h"

namespace ModellingDSP::ZentrivoDSP
{

namespace
{
    /** floor (fs * 0.02) ramp steps, at least none. */
    int rampStepsFor (double sampleRate) noexcept
    {
        // Twenty milliseconds of samples: at 44100 Hz this gives 882 steps, at 48000 Hz 960.
        const double steps = std::floor (sampleRate * 0.02);
        // The upper bound keeps the cast to int in range; a NaN rate fails both tests and gives 0,
        // so ramps jump instead of ramping.
        return steps > 0.0 && steps < 1.0e7 ? static_cast<int> (steps) : 0;
    }

    /** exp (-1 / (fs * ms / 1000)); 0 for a time that is not positive. */
    float followerCoefficient (float sampleRate, float ms) noexcept
    {
        // At 44100 Hz and 20 ms, samples = 882 and the coefficient is exp (-1 / 882), about
        // 0.99887; with a coefficient of 0 the follower takes each input unsmoothed.
        const double samples = static_cast<double> (sampleRate) * static_cast<double> (ms) / 1000.0;
        return samples > 0.0 ? static_cast<float> (std::exp (-1.0 / samples)) : 0.0f;
    }
} // namespace

//==============================================================================
Transformer::Transformer() noexcept
    : settings (Settings {})
{
    // Tuned at the default rate so a process before any prepare already has a defined feedback
    // pole.
    feedbackPole.reset (sampleRate, feedbackPoleHz);
    // Uses the default-constructed `current` times (20 and 200 ms).
    computeCoefficients();
}

void Transformer::parameterChanged (const juce::String& id, float value) noexcept
{
    if (! isFiniteSample (value))
        return;

    // Only ids that edit the draft publish it; "altGain" and unknown ids leave the handover alone.
    bool changed = true;

    if (id == "attack")
        draft.attackMs = value;
    else if (id == "release")
        draft.releaseMs = value;
    else if (id == "gain")
    {
        draft.drive = value;
        // 1 / tanh (k) is worked out here so the audio thread only multiplies by it.
        draft.inverseTanhDrive = SaturationCurves::inverseTanh (value);
    }
    else if (id == "bias")
        draft.bias = value;
    else if (id == "mixShape")
    {
        // 1 / value; without a positive value there is no exponent to apply.
        draft.applyExponent = value > 0.0f && value != 1.0f;
        // A value of 2 gives exponent 0.5, a square root of the shape; a value of 1 gives exponent
        // 1 and no exponent applied.
        draft.exponent = value > 0.0f ? 1.0f / value : 1.0f;
    }
    else if (id == "isTransient")
        draft.transient = value == 1.0f;
    else if (id == "isTransientMultiply")
        draft.transientMultiplier = value;
    else if (id == "feedbackGain")
        draft.feedbackGain = value;
    else if (id == "feedbackBiasEnabled")
        draft.feedbackBiasOn = value == 1.0f;
    else if (id == "feedbackBias")
        draft.feedbackBias = value;
    else
    {
        changed = false;
        if (id == "altGain")
            gainRequest.request (value);
    }

    if (changed)
        settings.publish (draft);
}

void Transformer::prepare (double newSampleRate) noexcept
{
    // The negated comparison also rejects NaN.
    if (! (newSampleRate > 0.0) || ! isFiniteSample (newSampleRate))
        return;

    sampleRate = static_cast<float> (newSampleRate);
    feedbackPole.reset (sampleRate, feedbackPoleHz);
    // Pending settings are taken now rather than on the first block, so the coefficients below use
    // the new rate and the latest times.
    settings.refresh();
    current = settings.current();
    computeCoefficients();
    // The ramp length is set before the jump, so the ramp ends up at its target with no steps
    // left.
    inputGain.stepsPerRamp = rampStepsFor (newSampleRate);
    gainRequest.jump (inputGain);
}

void Transformer::takeSettings() noexcept
{
    const auto& s = settings.current();
    // Only changed attack or release times need the two exp calls of computeCoefficients.
    const bool timesChanged = s.attackMs != current.attackMs || s.releaseMs != current.releaseMs;
    current = s;
    if (timesChanged)
        computeCoefficients();
}

void Transformer::computeCoefficients() noexcept
{
    attackCoefficient = followerCoefficient (sampleRate, current.attackMs);
    releaseCoefficient = followerCoefficient (sampleRate, current.releaseMs);
}

//==============================================================================
NonLinearBasic::NonLinearBasic() noexcept
    : settings (TubeSettings {})
{
    // Tuned at the default rate before any reset; reset re-tunes both poles.
    firstPole.reset (44100.0f, firstPoleHz.load());
    secondPole.reset (44100.0f, secondPoleHz.load());
}

void NonLinearBasic::setBias (float value) noexcept
{
    if (! isFiniteSample (value))
        return;
    draft.bias = value;
    // The draft bias is used while smoothing is off, the ramp request while it is on, so both are
    // set.
    publish();
    biasRequest.request (value);
}

void NonLinearBasic::setGrid (float value) noexcept
{
    if (! isFiniteSample (value))
        return;
    draft.grid = value;
    // As for bias: the static grid and the ramped grid are kept in step.
    publish();
    gridRequest.request (value);
}

void NonLinearBasic::setTubeGain (float value) noexcept
{
    if (! isFiniteSample (value))
        return;
    draft.tubeGain = value;
    draft.inverseTanhTubeGain = SaturationCurves::inverseTanh (value);
    publish();
}

void NonLinearBasic::setClipPositive (float value) noexcept
{
    if (! isFiniteSample (value))
        return;
    draft.clipPositive = value;
    publish();
}

void NonLinearBasic::setClipNegative (float value) noexcept
{
    if (! isFiniteSample (value))
        return;
    draft.clipNegative = value;
    publish();
}

void NonLinearBasic::setSmooth (bool on) noexcept
{
    draft.smooth = on;
    publish();
}

void NonLinearBasic::setFirstPoleFrequency (float hz) noexcept
{
    if (! isFiniteSample (hz))
        return;
    // The stored frequency is what reset re-tunes the pole with at the next rate.
    firstPoleHz.store (hz, std::memory_order_relaxed);
    firstPole.reset (sampleRate.load (std::memory_order_relaxed), hz);
}

void NonLinearBasic::setSecondPoleFrequency (float hz) noexcept
{
    if (! isFiniteSample (hz))
        return;
    secondPoleHz.store (hz, std::memory_order_relaxed);
    secondPole.reset (sampleRate.load (std::memory_order_relaxed), hz);
}

void NonLinearBasic::setDCBlockerTime (float time)
{
    if (isFiniteSample (time))
        dcBlocker.setTime (time);
}

void NonLinearBasic::reset (double newSampleRate) noexcept
{
    if (! (newSampleRate > 0.0) || ! isFiniteSample (newSampleRate))
        return;

    const auto fs = static_cast<float> (newSampleRate);
    sampleRate.store (fs, std::memory_order_relaxed);
    dcBlocker.reset (fs);
    firstPole.reset (fs, firstPoleHz.load (std::memory_order_relaxed));
    secondPole.reset (fs, secondPoleHz.load (std::memory_order_relaxed));

    // The tube settings are taken at once, not on the next block.
    settings.refresh();
    current = settings.current();

    const int steps = rampStepsFor (newSampleRate);
    // All three ramps share the new length before each jumps to its latest request.
    for (auto* ramp : { &inputGain, &gridRamp, &biasRamp })
        ramp->stepsPerRamp = steps;
    gainRequest.jump (inputGain);
    gridRequest.jump (gridRamp);
    biasRequest.jump (biasRamp);
}

//==============================================================================
AnalogPreamp::AnalogPreamp()
{
    // Publishing and then taking the sections loads the equalisers' initial designs into the
    // cascades before any prepare.
    publishSections();
    takeSections();
}

void AnalogPreamp::publishSections() noexcept
{
    Sections s;
    // Active bands are packed from slot 0: gains {0, 3, 0, -2} put bands 1 and 3 into slots 0 and
    // 1, and slots 2 and 3 keep the default-constructed biquad.
    int used = 0;
    for (int band = 0; band < numBands; ++band)
    {
        // Exactly 0 dB counts as inactive; any other gain, however small, keeps the band.
        if (bandGains[(size_t) band] == 0.0f)
            continue;
        s.pre[(size_t) used] = preEqualiser.getBand (band)[0].getCoefficients().biquad;
        s.post[(size_t) used] = postEqualiser.getBand (band)[0].getCoefficients().biquad;
        ++used;
    }
    draft = s;
    sections.publish (draft);
}

void AnalogPreamp::takeSections() noexcept
{
    // The refresh result is not needed here, since all slots of both cascades are rewritten
    // anyway.
    sections.refresh();
    const auto& s = sections.current();
    for (int k = 0; k < numBands; ++k)
    {
        preCascade.setCoefficients (k, s.pre[(size_t) k]);
        postCascade.setCoefficients (k, s.post[(size_t) k]);
    }
}

void AnalogPreamp::parameterChanged (const juce::String& id, float value)
{
    if (! isFiniteSample (value))
        return;

    // Ids compared as literals: no string is built, so this may run on any thread.
    static constexpr const char* bandIds[4][3] = {
        { "B1Freq", "B1Q", "B1Gain" },
        { "B2Freq", "B2Q", "B2Gain" },
        { "B3Freq", "B3Q", "B3Gain" },
        { "HSFreq", "HSQ", "HSGain" },
    };

    // The loop does not stop at a match, so each id is compared against all twelve band names.
    for (int band = 0; band < 4; ++band)
    {
        const auto& names = bandIds[band];

        if (id == names[0])
        {
            preEqualiser.getBand (band).setParameter (Filter::Parameter::frequency, value);
            postEqualiser.getBand (band).setParameter (Filter::Parameter::frequency, value);
        }
        if (id == names[1])
        {
            preEqualiser.getBand (band).setParameter (Filter::Parameter::q, value);
            postEqualiser.getBand (band).setParameter (Filter::Parameter::q, value);
        }
        if (id == names[2])
        {
            preEqualiser.getBand (band).setParameter (Filter::Parameter::gain, value);
            // The negated gain lets the post-equaliser undo the pre-emphasis around the tubes.
            postEqualiser.getBand (band).setParameter (Filter::Parameter::gain, -value);
            // Only gain changes update bandGains, which decides which bands publishSections keeps.
            bandGains[(size_t) band] = value;
        }

        // Any band change republishes the sections of both equalisers as a whole.
        if (id == names[0] || id == names[1] || id == names[2])
            publishSections();
    }

    // Every tube id is applied to both channels with the same value.
    for (auto* channel : { &tubes.left, &tubes.right })
    {
        if (id == "bias")
            channel->setBias (value);
        if (id == "grid")
            channel->setGrid (value);
        if (id == "tubegain")
            channel->setTubeGain (value);
        if (id == "clippos")
            channel->setClipPositive (value);
        if (id == "clipneg")
            channel->setClipNegative (value);
        if (id == "smoothBias")
            channel->setSmooth (value == 1.0f);
        if (id == "dcOff1")
            channel->setFirstPoleFrequency (value);
        if (id == "dcOff2")
            channel->setSecondPoleFrequency (value);
        if (id == "dcBlock")
            channel->setDCBlockerTime (value);
        if (id == "gain")
            channel->setInputGain (decibelsToGain (value));
    }
}

void AnalogPreamp::setInputGainDecibels (float dB) noexcept
{
    if (! isFiniteSample (dB))
        return;
    tubes.left.setInputGain (decibelsToGain (dB));
    tubes.right.setInputGain (decibelsToGain (dB));
}

void AnalogPreamp::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The equalisers are redesigned at the new rate first, so the sections published next carry
    // the new coefficients.
    const auto fs = static_cast<float> (spec.sampleRate);
    preEqualiser.reset (fs);
    postEqualiser.reset (fs);
    publishSections();
    takeSections();
    // Cascade state is cleared after the new sections are loaded, so no history from the old rate
    // remains.
    preCascade.clear();
    postCascade.clear();
    tubes.reset (spec);
}

void AnalogPreamp::processPreEqualiser (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    if (sections.refresh())
        takeSections();
    preCascade.process (context);
}

void AnalogPreamp::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    if (numChannels == 0)
        return;

    // New sections are taken once per block, before any sample, so both cascades change together.
    if (sections.refresh())
        takeSections();

    preCascade.process (context);

    if (! tubesBypassed.load (std::memory_order_relaxed))
    {
        // With more than two channels, only channels 0 and 1 go through the tubes.
        if (numChannels > 1)
            NonLinearBasic::processPair (tubes.left, block.getChannelPointer (0), tubes.right,
                                         block.getChannelPointer (1), block.getNumSamples());
        else
            tubes.left.processBlock (block.getChannelPointer (0), block.getNumSamples());
    }

    postCascade.process (context);
}

} // namespace ModellingDSP::ZentrivoDSP
