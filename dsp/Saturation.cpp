#include "dsp/Saturation.h"

#include "dsp/InputOutput.h"

namespace ModellingDSP::ZentrivoDSP
{

namespace
{
    /** floor (fs * 0.02) ramp steps, at least none. */
    int rampStepsFor (double sampleRate) noexcept
    {
        const double steps = std::floor (sampleRate * 0.02);
        return steps > 0.0 && steps < 1.0e7 ? static_cast<int> (steps) : 0;
    }

    /** exp (-1 / (fs * ms / 1000)); 0 for a time that is not positive. */
    float followerCoefficient (float sampleRate, float ms) noexcept
    {
        const double samples = static_cast<double> (sampleRate) * static_cast<double> (ms) / 1000.0;
        return samples > 0.0 ? static_cast<float> (std::exp (-1.0 / samples)) : 0.0f;
    }

    float orRest (float value, float rest) noexcept
    {
        return isFiniteSample (value) ? value : rest;
    }
} // namespace

//==============================================================================
Transformer::Transformer() noexcept
    : settings (Settings {})
{
    feedbackPole.reset (sampleRate, feedbackPoleHz);
    computeCoefficients();
}

void Transformer::parameterChanged (const juce::String& id, float value) noexcept
{
    if (! isFiniteSample (value))
        return;

    bool changed = true;

    if (id == "attack")
        draft.attackMs = value;
    else if (id == "release")
        draft.releaseMs = value;
    else if (id == "gain")
    {
        draft.drive = value;
        draft.inverseTanhDrive = SaturationCurves::inverseTanh (value);
    }
    else if (id == "bias")
        draft.bias = value;
    else if (id == "mixShape")
    {
        // 1 / value; without a positive value there is no exponent to apply.
        draft.applyExponent = value > 0.0f && value != 1.0f;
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
    if (! (newSampleRate > 0.0) || ! isFiniteSample (newSampleRate))
        return;

    sampleRate = static_cast<float> (newSampleRate);
    feedbackPole.reset (sampleRate, feedbackPoleHz);
    settings.refresh();
    current = settings.current();
    computeCoefficients();
    inputGain.stepsPerRamp = rampStepsFor (newSampleRate);
    gainRequest.jump (inputGain);
}

void Transformer::takeSettings() noexcept
{
    const auto& s = settings.current();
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

float Transformer::processSample (float x) noexcept
{
    const auto& s = current;

    gainRequest.update (inputGain);
    const float g = inputGain.next();

    // A stage with no positive input gain has nothing to divide out: it is left out.
    if (! (g > 0.0f))
        return x;

    const float driven = x * g;
    const float b = s.bias + (s.feedbackBiasOn ? std::abs (feedback) * s.feedbackBias : 0.0f);

    const float clean = SaturationCurves::normalisedTanh (driven, s.drive, s.inverseTanhDrive);
    const float biased = SaturationCurves::normalisedTanh (driven + b, s.drive, s.inverseTanhDrive)
        - SaturationCurves::normalisedTanh (b, s.drive, s.inverseTanhDrive);

    // Level follower and its rising flag.
    const float level = std::abs (driven);
    const float rising = level > levelEnvelope ? 1.0f : 0.0f;
    const float levelCoefficient = level > levelEnvelope ? attackCoefficient : releaseCoefficient;
    levelEnvelope = orRest (levelCoefficient * levelEnvelope + (1.0f - levelCoefficient) * level, 0.0f);

    float edge = 0.0f;
    if (rising != risingFlag)
    {
        risingFlag = rising;
        edge = 1.0f;
    }

    // Shape follower, kept inside its limit.
    const float shapeInput = feedback * s.feedbackGain + (s.transient ? edge : rising);
    const float shapeCoefficient = shapeInput > shapeEnvelope ? attackCoefficient : releaseCoefficient;
    shapeEnvelope = orRest (shapeCoefficient * shapeEnvelope + (1.0f - shapeCoefficient) * shapeInput, 0.0f);
    shapeEnvelope = juce::jlimit (-shapeLimit, shapeLimit, shapeEnvelope);

    float shape = shapeEnvelope;
    if (s.transient)
        shape *= s.transientMultiplier;
    if (s.applyExponent && shape >= 0.0f && shape <= 1.0f)
        shape = std::pow (shape, s.exponent);

    feedback = orRest (feedbackPole.processSampleLP (shape), 0.0f);

    const double shaped = static_cast<double> (biased) * static_cast<double> (shape)
        + (1.0 - static_cast<double> (shape)) * static_cast<double> (clean);
    return static_cast<float> (shaped / static_cast<double> (g));
}

//==============================================================================
NonLinearBasic::NonLinearBasic() noexcept
    : settings (TubeSettings {})
{
    firstPole.reset (44100.0f, firstPoleHz.load());
    secondPole.reset (44100.0f, secondPoleHz.load());
}

void NonLinearBasic::setBias (float value) noexcept
{
    if (! isFiniteSample (value))
        return;
    draft.bias = value;
    publish();
    biasRequest.request (value);
}

void NonLinearBasic::setGrid (float value) noexcept
{
    if (! isFiniteSample (value))
        return;
    draft.grid = value;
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

    settings.refresh();
    current = settings.current();

    const int steps = rampStepsFor (newSampleRate);
    for (auto* ramp : { &inputGain, &gridRamp, &biasRamp })
        ramp->stepsPerRamp = steps;
    gainRequest.jump (inputGain);
    gridRequest.jump (gridRamp);
    biasRequest.jump (biasRamp);
}

float NonLinearBasic::tubeCurve (float h, float knee, float clipPositive, float clipNegative, float tubeGain,
                                 float inverseTanhTubeGain) noexcept
{
    float y;

    if (h > knee)
    {
        if (h > clipPositive)
            y = clipPositive;
        else
        {
            float u = h - knee;
            if (clipPositive > 1.0f)
                u /= clipPositive - knee;
            y = knee + (clipPositive - knee) * (1.5f * u - 0.5f * u * u * u);
        }
    }
    else if (h > 0.0f)
        y = h;
    else if (h < clipNegative)
        y = clipNegative;
    else
    {
        float m = h;
        if (clipNegative < -1.0f)
            m /= std::abs (clipNegative);
        y = std::abs (clipNegative) * SaturationCurves::normalisedTanh (m, tubeGain, inverseTanhTubeGain);
    }

    return -0.38f * y;
}

float NonLinearBasic::tube (float x, OnePole& pole) noexcept
{
    const auto& s = current;
    const float knee = s.smooth ? gridRamp.next() : s.grid;
    const float beta = s.smooth ? biasRamp.next() : s.bias;

    float e = (x * 1.6f) * 1.5f;

    if (e > 0.0f)
    {
        // Below the knee the expansion factor is its constant at exp (0) = 1.
        const double over = static_cast<double> (e - knee);
        const double factor = over > 0.0 ? 0.5451584 * std::exp (-0.3241584 * over) + 0.4473253 : 0.5451584 + 0.4473253;
        e = static_cast<float> (static_cast<double> (e) * factor);
    }

    const float lp = pole.processSampleLP (e);
    const float h = beta * std::min (lp, 0.0f) + e;

    return tubeCurve (h, knee, s.clipPositive, s.clipNegative, s.tubeGain, s.inverseTanhTubeGain);
}

float NonLinearBasic::processSample (float x) noexcept
{
    const float g = inputGain.next();

    // A stage with no positive input gain has nothing to divide out: it is left out.
    if (! (g > 0.0f))
        return x;

    const float a = x * g * 7.161e-4f;
    float y = tube (tube (a * 0.82f * 1.2f, firstPole) * 1000.0f, secondPole);
    y = dcBlocker.DCBlocker::process (y);
    y = SaturationCurves::normalisedTanh (y, current.outputScale, 1.0f) * current.outputNormaliser;
    return y / g;
}

//==============================================================================
AnalogPreamp::AnalogPreamp()
{
    for (auto& g : bandGains)
        g.store (0.0f);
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
            postEqualiser.getBand (band).setParameter (Filter::Parameter::gain, -value);
            bandGains[(size_t) band].store (value, std::memory_order_release);
        }
    }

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
    const auto fs = static_cast<float> (spec.sampleRate);
    preEqualiser.reset (fs);
    postEqualiser.reset (fs);
    tubes.reset (spec);
}

void AnalogPreamp::processEqualiser (EQ4band& eq, const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    for (int band = 0; band < 4; ++band)
        if (bandGains[(size_t) band].load (std::memory_order_acquire) != 0.0f)
            eq.getBand (band).process (context);
}

void AnalogPreamp::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    if (numChannels == 0)
        return;

    processEqualiser (preEqualiser, context);

    if (! tubesBypassed.load (std::memory_order_relaxed))
    {
        tubes.left.processBlock (block.getChannelPointer (0), block.getNumSamples());
        if (numChannels > 1)
            tubes.right.processBlock (block.getChannelPointer (1), block.getNumSamples());
    }

    processEqualiser (postEqualiser, context);
}

} // namespace ModellingDSP::ZentrivoDSP
