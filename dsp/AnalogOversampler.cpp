#include "dsp/AnalogOversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ModellingDSP::ZentrivoDSP
{

std::atomic<AnalogOversampler::RebuildObserver*> AnalogOversampler::rebuildObserver { nullptr };

AnalogOversampler::AnalogOversampler (int maximumIndexToOffer)
    : maximumIndex (juce::jlimit (0, numFactors - 1, maximumIndexToOffer))
{
}

AnalogOversampler::~AnalogOversampler() = default;

void AnalogOversampler::setRebuildObserver (RebuildObserver* observer) noexcept
{
    rebuildObserver.store (observer, std::memory_order_release);
}

void AnalogOversampler::setRequestedIndex (float parameterValue) noexcept
{
    // NaN fails every comparison and lands on 0; the cast only ever sees 0 ... maximumIndex.
    int index = 0;
    if (parameterValue >= (float) maximumIndex)
        index = maximumIndex;
    else if (parameterValue > 0.0f)
        index = (int) parameterValue;

    requestedIndex.store (index, std::memory_order_relaxed);
}

//==============================================================================
void AnalogOversampler::prepare (const juce::dsp::ProcessSpec& hostSpec)
{
    // Larger host blocks are processed in chunks of the largest size kept here, which bounds
    // the memory of the stages (and the block the non-linear section can be handed).
    spec = hostSpec;
    spec.maximumBlockSize = juce::jlimit<juce::uint32> (1, (juce::uint32) largestChunk, spec.maximumBlockSize);
    spec.numChannels = std::max<juce::uint32> (1, spec.numChannels);

    const auto rampSamples = spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate)
        ? (int) std::floor (fadeSeconds * std::min (spec.sampleRate, 1.0e7))
        : 0;
    fade.reset (rampSamples);
    fade.setCurrentAndTargetValue (1.0f);

    bypassDelay.prepare (spec);
    dryHistory.setSize ((int) spec.numChannels, dryHistoryLength);
    dryHistory.clear();
    bypassPrimed = false;
    preparedChannels = (int) spec.numChannels;

    // The stages of every offered factor, so that a change of factor on the audio thread only
    // chooses among them.
    stages.prepare ((int) spec.numChannels, (int) spec.maximumBlockSize, maximumIndex);
    stages.setActiveStages (std::max (0, currentIndex));
    stagesPrepared = true;

    // The non-linear section sees the largest offered rate and block first, so whatever it
    // sizes by them is large enough for every factor it may be switched to later.
    if (prepareFunction && maximumIndex > 0)
    {
        const auto factor = (juce::uint32) factors[maximumIndex];
        prepareFunction ({ spec.sampleRate * factor, spec.maximumBlockSize * factor, spec.numChannels });
    }

    // Switches on a new rate, block size or channel count, and applies a change that was still
    // waiting for its fade, here rather than on the audio thread. The non-linear section is
    // prepared again in every case, and the filters start from silence.
    updateOversampling();
    stages.reset();

    bypassDelay.setDelay (getLatencyInSamples());
}

void AnalogOversampler::updateOversampling()
{
    const int requested = getRequestedIndex();

    if (requested != currentIndex || (float) spec.sampleRate != lastSampleRate
        || (int) spec.maximumBlockSize != lastBlockSize || spec.numChannels != lastNumChannels)
    {
        // The first `requested` stages run; they start from silence, as a newly built chain would.
        stages.setActiveStages (requested);

        const float newLatency = HalfBandOversampler::getLatencyInSamples (requested);
        bypassDelay.setDelay (newLatency);
        latency.store (newLatency, std::memory_order_release);

        lastSampleRate = (float) spec.sampleRate;
        lastBlockSize = (int) spec.maximumBlockSize;
        lastNumChannels = spec.numChannels;
        rebuildCount.fetch_add (1, std::memory_order_acq_rel);
    }

    if (prepareFunction)
    {
        const auto factor = (juce::uint32) factors[requested];
        prepareFunction ({ spec.sampleRate * factor, spec.maximumBlockSize * factor, spec.numChannels });
    }

    currentIndex = requested;
    publishedIndex.store (requested, std::memory_order_release);
}

void AnalogOversampler::rebuildAtSilentPoint() noexcept
{
    auto* observer = rebuildObserver.load (std::memory_order_acquire);

    if (observer != nullptr)
        observer->rebuildBegins();

    updateOversampling();

    if (observer != nullptr)
        observer->rebuildEnds();
}

//==============================================================================
void AnalogOversampler::process (Context context) noexcept
{
    if (! stagesPrepared)
        return;

    auto& io = context.getOutputBlock();
    const auto numChannels = std::min (io.getNumChannels(), (size_t) preparedChannels);

    for (auto ch = numChannels; ch < io.getNumChannels(); ++ch)
        io.getSingleChannelBlock (ch).clear();

    if (numChannels == 0)
        return;

    bypassPrimed = false;
    auto block = io.getSubsetChannelBlock (0, numChannels);
    const auto numSamples = block.getNumSamples();
    const auto chunk = (size_t) lastBlockSize;

    for (size_t start = 0; start < numSamples; start += chunk)
    {
        auto part = block.getSubBlock (start, std::min (chunk, numSamples - start));
        processChunk (part);
    }
}

void AnalogOversampler::processChunk (juce::dsp::AudioBlock<float>& block) noexcept
{
    rememberDryInput (block);

    if (getRequestedIndex() != currentIndex && fade.getTargetValue() != 0.0f)
        fade.setTargetValue (0.0f);

    processOversampled (Context (block));

    if (! fade.isSmoothing() && fade.getTargetValue() == 1.0f)
        return;

    auto* left = block.getChannelPointer (0);
    auto* right = block.getNumChannels() > 1 ? block.getChannelPointer (1) : nullptr;
    const auto numSamples = block.getNumSamples();

    for (size_t i = 0; i < numSamples; ++i)
    {
        // A long single-precision ramp drifts by a few 1e-5 and can cross 0 (or 1) just before
        // its end; the gain is held in 0 ... 1 rather than flipping the polarity. The silent
        // point is the end of the ramp itself, where the value is exactly 0.
        const float gain = juce::jlimit (0.0f, 1.0f, fade.getNextValue());
        left[i] *= gain;

        if (right != nullptr)
            right[i] *= gain;

        if (! fade.isSmoothing() && fade.getTargetValue() == 0.0f)
        {
            rebuildAtSilentPoint();
            fade.setTargetValue (1.0f);
        }
    }
}

void AnalogOversampler::processOversampled (Context context)
{
    auto& block = context.getOutputBlock();

    if (currentIndex > 0)
    {
        oversampledBlock = stages.processSamplesUp (block);

        if (processFunction)
            processFunction (Context (oversampledBlock));

        stages.processSamplesDown (block);
    }
    else if (processFunction)
    {
        processFunction (context);
    }
}

void AnalogOversampler::rememberDryInput (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // The last dryHistoryLength input samples, oldest first: what the bypass delay must hold
    // when the power goes off, so that it plays the recent input at once rather than a gap or
    // whatever was left in it the last time it was off.
    const auto n = block.getNumSamples();
    const auto length = (size_t) dryHistoryLength;

    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* history = dryHistory.getWritePointer ((int) ch);
        const auto* input = block.getChannelPointer (ch);

        if (n >= length)
        {
            std::memcpy (history, input + (n - length), length * sizeof (float));
        }
        else
        {
            std::memmove (history, history + n, (length - n) * sizeof (float));
            std::memcpy (history + (length - n), input, n * sizeof (float));
        }
    }
}

void AnalogOversampler::primeBypassDelay() noexcept
{
    bypassDelay.reset();

    for (int ch = 0; ch < preparedChannels; ++ch)
    {
        const auto* history = dryHistory.getReadPointer (ch);

        for (int i = 0; i < dryHistoryLength; ++i)
        {
            bypassDelay.pushSample (ch, history[i]);
            bypassDelay.popSample (ch);
        }
    }
}

void AnalogOversampler::processBypass (Context context) noexcept
{
    if (preparedChannels == 0)
        return;

    auto& io = context.getOutputBlock();
    const auto numChannels = std::min (io.getNumChannels(), (size_t) preparedChannels);

    for (auto ch = numChannels; ch < io.getNumChannels(); ++ch)
        io.getSingleChannelBlock (ch).clear();

    // At no latency the block passes untouched (bit for bit).
    if (bypassDelay.getDelay() == 0.0f)
        return;

    if (! bypassPrimed)
    {
        primeBypassDelay();
        bypassPrimed = true;
    }

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = io.getChannelPointer (ch);

        for (size_t i = 0; i < io.getNumSamples(); ++i)
        {
            bypassDelay.pushSample ((int) ch, samples[i]);
            samples[i] = bypassDelay.popSample ((int) ch);
        }
    }
}

} // namespace ModellingDSP::ZentrivoDSP
