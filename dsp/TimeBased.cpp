/*
 * Implements the time-based effects. GrowingDelayLine keeps its memory and reallocates only when a
 * larger capacity no longer fits the existing allocation, reporting each reallocation to one
 * process-wide observer. Chorus reads up to three voices from one such line under a sine/triangle
 * modulator, with feedback and a tone stage. SimpleDelay mixes three taps of another line and
 * enlarges it when a tap's time moves past its maximum. Dverb runs input diffusers into two
 * cross-fed tank halves with four-times-oversampled low-passes; reset must run before process, and
 * most setParameter calls redesign those low-passes.
 */
#include "dsp/TimeBased.h"

#include <algorithm>
#include <cmath>

namespace ModellingDSP::ZentrivoDSP
{

namespace
{
    // One observer for every delay line; the release store and acquire load let a line growing on
    // another thread see the observer fully built.
    std::atomic<DelayGrowth::Observer*> growthObserver { nullptr };

    constexpr float halfPi = juce::MathConstants<float>::halfPi;

    /** What enters a delay memory: the sample, or 0 for a NaN or an Inf. */
    inline float admitted (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }
} // namespace

void DelayGrowth::setObserver (Observer* observer) noexcept
{
    growthObserver.store (observer, std::memory_order_release);
}

DelayGrowth::Observer* DelayGrowth::observer() noexcept
{
    return growthObserver.load (std::memory_order_acquire);
}

//==============================================================================
void GrowingDelayLine::prepare (double, int newCapacity)
{
    // A negative capacity becomes 0; length adds margin plus one cell, so 44100 gives 44101 +
    // margin.
    capacity = juce::jmax (0, newCapacity);
    length = capacity + margin + 1;
    // Zeroing at least the current size before shrinking keeps any larger earlier allocation, so a
    // later setCapacity up to it needs no allocation.
    memory.assign ((size_t) juce::jmax (length, (int) memory.size()), 0.0f);
    memory.resize ((size_t) length);
    position = 0;
}

void GrowingDelayLine::clear() noexcept
{
    std::fill (memory.begin(), memory.end(), 0.0f);
    position = 0;
}

void GrowingDelayLine::setCapacity (int newCapacity) noexcept
{
    capacity = juce::jmax (0, newCapacity);
    length = capacity + margin + 1;

    // Within the existing allocation the line is only resized and cleared: everything held is lost
    // and every read starts from silence.
    if ((size_t) length <= memory.capacity())
    {
        memory.resize ((size_t) length); // within the allocation: no allocation
        clear();
        return;
    }

    // The observer brackets the allocation and is told its size in bytes, e.g. 4000 for length
    // 1000 with 4-byte floats; the old memory is freed on assignment.
    auto* observer = DelayGrowth::observer();
    if (observer != nullptr)
        observer->growthBegins ((std::size_t) length * sizeof (float));

    memory = std::vector<float> ((size_t) length, 0.0f);
    position = 0;

    if (observer != nullptr)
        observer->growthEnds();
}

//==============================================================================
Chorus::Chorus()
{
    reset (44100.0f);
}

void Chorus::reset (float newSampleRate)
{
    // A zero, negative or NaN rate falls back to 44.1 kHz, since NaN > 0 is false.
    sampleRate = newSampleRate > 0.0f ? newSampleRate : 44100.0f;

    const int steps = (int) std::floor (rampSeconds * sampleRate);
    for (auto* r : { &rate, &depth, &delay, &tone, &phaseOffset, &shape })
        r->reset (steps);

    // The line holds one second at the rate, e.g. 48000 samples at 48 kHz.
    line.prepare (sampleRate, (int) sampleRate);
    tonePole.reset (sampleRate, toneFrequency);
    previousOutput = 0.0f;
    // Weights come from the stored mix so they are valid before the first sample.
    updateMixWeights();
}

void Chorus::setParameter (int index, float value)
{
    // A NaN or Inf leaves the previous setting in place.
    if (! std::isfinite (value))
        return;

    switch (index)
    {
    case delayIndex: delay.setTargetValue (value); break;
    case rateIndex: rate.setTargetValue (value); break;
    case depthIndex: depth.setTargetValue (value); break;
    case mixIndex:
        mix = value;
        updateMixWeights();
        break;
    case feedbackIndex: feedback = value; break;
    case depthScaleIndex: depthScale = value; break;
    case toneIndex: tone.setTargetValue (value); break;
    case phaseOffsetIndex: phaseOffset.setTargetValue (value); break;
    case shapeIndex: shape.setTargetValue (value); break;
    // Voices are truncated then clamped: 2.7 gives 2, 0 gives 1, 5 gives 3.
    case voicesIndex: voices = juce::jlimit (1, 3, (int) value); break;
    default: break;
    }
}

void Chorus::updateMixWeights() noexcept
{
    // Equal power up to 0.5; above it the angle rises at half the speed, to 3π/8 at 1.
    const float angle = (mix <= 0.5f ? mix : (mix - 0.5f) * 0.5f + 0.5f) * halfPi;
    wetWeight = std::sin (angle);
    dryWeight = std::cos (angle);
}

float Chorus::process (float x) noexcept
{
    const float r = rate.getNextValue();
    const float dp = depth.getNextValue();
    const float baseDelay = delay.getNextValue();
    const float tn = tone.getNextValue();
    const float offset = phaseOffset.getNextValue();
    const float sh = shape.getNextValue();

    const float increment = r / sampleRate;
    sinePhase += increment;
    // The while loop wraps the phase even when one increment is a whole cycle or more.
    while (sinePhase >= 1.0f)
        sinePhase -= 1.0f;
    const float s = std::sin (juce::MathConstants<float>::twoPi * (offset + sinePhase));

    trianglePhase += increment;
    while (trianglePhase >= 1.0f)
        trianglePhase -= 1.0f;
    // The offset lowers the triangle by offset/2 rather than moving its phase: at offset 0 it runs
    // from 1 at phase 0 down to 0 at phase 0.5.
    const float t = (2.0f * std::abs (2.0f * trianglePhase - 1.0f) - (offset + 1.0f)) * 0.5f + 0.5f;

    // Feedback subtracts the last wet output; a non-finite result enters the line as 0.
    line.push (admitted (x - previousOutput * feedback));

    // Base delay in ms becomes samples: 10 ms at 48 kHz is 480.
    const float a = baseDelay * sampleRate / 1000.0f;
    // Shape blends the sine, mapped to 0…1, with the triangle: 1 is pure sine, 0 pure triangle.
    const float l = (s * 0.5f + 0.5f) * sh + (1.0f - sh) * t;
    const float d = l * depthScale * dp + a;

    // The second argument is true only on the last pop of the sample, whichever voice count is
    // set.
    float y = line.pop (d, voices == 1);
    if (voices >= 2)
        y += line.pop (1.6f * d + 0.6f * a, voices == 2);
    if (voices >= 3)
        y += line.pop (2.2f * d + 0.3f * a, true);

    const float lp = tonePole.processSampleLP (y);
    // h runs from -1 at tone 0 through 0 at tone 0.5, where the voice sum passes unchanged, to 1,
    // where it gains twice its high-minus-low part.
    const float h = 2.0f * (tn - 0.5f);
    previousOutput = y + h * ((y - lp) - lp);
    // A non-finite output empties the line and zeroes feedback, so it is never recirculated.
    if (! std::isfinite (previousOutput))
    {
        line.clear();
        previousOutput = 0.0f;
    }

    return wetWeight * previousOutput + dryWeight * x;
}

//==============================================================================
SimpleDelay::SimpleDelay()
{
    // Only mix starts away from its default; copying into current keeps current matching the ramps
    // before the first sample, as grow reads it.
    ramps[mix].setCurrentAndTargetValue (0.5f);
    for (size_t i = 0; i < rampCount; ++i)
        current[i] = ramps[i].getCurrentValue();
    line.prepare (sampleRate, samplesFor (maximumTime));
}

int SimpleDelay::samplesFor (double ms) const noexcept
{
    // Truncates: 250 ms at 48 kHz gives 12000 samples.
    return (int) (ms * (double) sampleRate / 1000.0);
}

void SimpleDelay::reset (float newSampleRate)
{
    sampleRate = newSampleRate > 0.0f ? newSampleRate : 44100.0f;
    // prepare keeps a larger earlier allocation, so a rate drop does not shrink memory.
    line.prepare (sampleRate, samplesFor (maximumTime));

    const int steps = (int) std::floor (rampSeconds * sampleRate);
    for (size_t i = 0; i < rampCount; ++i)
    {
        ramps[i].reset (steps);
        current[i] = ramps[i].getCurrentValue();
    }
    previousOutput = 0.0f;
    toneControl.reset (sampleRate);
}

void SimpleDelay::setParameter (int index, float value)
{
    if (! std::isfinite (value))
        return;

    switch (index)
    {
    case tap1Index: ramps[tap1].setTargetValue (value); break;
    case tap2Index: ramps[tap2].setTargetValue (value); break;
    case tap3Index: ramps[tap3].setTargetValue (value); break;
    case level2Index: ramps[level2].setTargetValue (value); break;
    case level3Index: ramps[level3].setTargetValue (value); break;
    case offsetIndex: ramps[offset].setTargetValue (value); break;
    case feedbackIndex: ramps[feedback].setTargetValue (value); break;
    case mixIndex: ramps[mix].setTargetValue (value); break;
    case maximumIndex:
        maximumTime = juce::jmax (0.0f, value);
        // This sets capacity to twice the requested time, e.g. 1000 ms at 48 kHz gives 96000
        // samples, while grow and reset use samplesFor at one times maximumTime.
        line.setCapacity ((int) (2.0 * maximumTime * (double) sampleRate / 1000.0));
        break;
    case toneIndex: toneControl.setParameter (SimpleToneControl::Parameter::tone, value); break;
    default: break;
    }
}

void SimpleDelay::grow (Ramp tap) noexcept
{
    // The line takes in the whole glide at once: a tap on its way to a longer time grows the
    // line for where it is going, not once more at every step of the ramp.
    const float time =
        juce::jmax (current[tap] + current[offset], ramps[tap].getTargetValue() + ramps[offset].getTargetValue());
    // Example: a tap at 300 ms heading for 800 ms with offset 0 sets maximumTime to 1200 ms, 57600
    // samples at 48 kHz; setCapacity clears the line, so held echoes are lost at each growth,
    // which growths counts.
    maximumTime = 1.5f * time;
    line.setCapacity (samplesFor (maximumTime));
    ++growths;
}

void SimpleDelay::growForTaps() noexcept
{
    // Testing targets rather than current values grows the line once for where every tap is
    // heading.
    for (const auto tap : { tap1, tap2, tap3 })
        if (maximumTime < ramps[tap].getTargetValue() + ramps[offset].getTargetValue())
            grow (tap);
}

float SimpleDelay::process (float x) noexcept
{
    for (size_t i = 0; i < rampCount; ++i)
        current[i] = ramps[i].getNextValue();

    const float f = current[feedback], l2 = current[level2], l3 = current[level3], o = current[offset];

    // Growth comes before the push: a clear resets the line's write and read positions
    // together, so between a push and its pops it would shift every tap by one sample.
    for (const auto tap : { tap1, tap2, tap3 })
        if (maximumTime < current[tap] + o)
            grow (tap);

    // Feedback is divided by the summed levels: f 0.6 with both levels 0.5 feeds back 0.3 of the
    // last output.
    line.push (admitted (f / (l2 + l3 + 1.0f) * previousOutput + x));

    const float samplesPerMs = sampleRate / 1000.0f;
    float y = line.pop ((current[tap1] + o) * samplesPerMs, false);
    // Taps two and three sound only while their time is above zero.
    y += line.pop ((current[tap2] + o) * samplesPerMs, false) * (current[tap2] > 0.0f ? l2 : 0.0f);
    y += line.pop ((current[tap3] + o) * samplesPerMs, true) * (current[tap3] > 0.0f ? l3 : 0.0f);

    // A non-finite tap sum clears the line and is replaced by silence, so it never feeds back.
    if (! std::isfinite (y))
    {
        line.clear();
        y = 0.0f;
    }
    // Feedback is taken before the tone control, so tone does not shape the recirculation.
    previousOutput = y;

    const float w = toneControl.SimpleToneControl::process (y);

    const float m = current[mix];
    // Weights are recomputed only when the ramped mix changes; mix 0.5 gives both about 0.707.
    if (m != lastMix)
    {
        lastMix = m;
        wetWeight = std::sin (m * halfPi);
        dryWeight = std::sin ((1.0f - m) * halfPi);
    }
    return wetWeight * w + dryWeight * x;
}

} // namespace ModellingDSP::ZentrivoDSP

//==============================================================================
namespace ModellingDSP
{

namespace
{
    constexpr double dverbPi = 3.141592654;
}

template <typename T> void Dverb<T>::LowPass::design (T cutoffHz, T filterRate) noexcept
{
    cutoff = cutoffHz;
    rate = filterRate;
    // Example: cutoff 10 kHz at a filter rate of 176.4 kHz gives k = 2 sin(0.178) ≈ 0.354.
    k = 2.0 * std::sin (dverbPi * (double) cutoffHz / (double) filterRate);

    // One pass of the state-variable filter with the input x held:
    //   lp' = lp + k bp + e,   hp = x - lp' - q bp,   bp' = bp + k hp,
    // is linear in (lp, bp): s' = M s + u x + c. Four passes are folded into one step,
    // s4 = M^4 s + (I + M + M^2 + M^3) (u x + c).
    using Matrix = std::array<std::array<double, 2>, 2>;
    const auto times = [] (const Matrix& a, const Matrix& b)
    {
        Matrix r {};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                r[(size_t) i][(size_t) j] = a[(size_t) i][0] * b[0][(size_t) j] + a[(size_t) i][1] * b[1][(size_t) j];
        return r;
    };

    // Row two comes from putting lp' into hp: bp' = -k lp + (1 - kq - k²) bp + k x - k e; u and c
    // hold the x and e terms of both rows.
    const Matrix m { { { 1.0, k }, { -k, 1.0 - k * q - k * k } } };
    Matrix power { { { 1.0, 0.0 }, { 0.0, 1.0 } } }, sum {};
    // Each pass adds the current power to sum before multiplying, so sum ends as I + M + M² + M³
    // and power as M⁴.
    for (int pass = 0; pass < 4; ++pass)
    {
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                sum[(size_t) i][(size_t) j] += power[(size_t) i][(size_t) j];
        power = times (power, m);
    }

    constexpr double e = 1.0e-25;
    const std::array<double, 2> u { 0.0, k }, c { e, -k * e };
    step = power;
    for (size_t i = 0; i < 2; ++i)
    {
        input[i] = sum[i][0] * u[0] + sum[i][1] * u[1];
        offset[i] = sum[i][0] * c[0] + sum[i][1] * c[1];
    }
}

template <typename T> T Dverb<T>::LowPass::process (T x) noexcept
{
    const double in = (double) x;
    // One call advances the filter by all four passes with the input held.
    const double newLp = step[0][0] * lp + step[0][1] * bp + input[0] * in + offset[0];
    const double newBp = step[1][0] * lp + step[1][1] * bp + input[1] * in + offset[1];
    lp = newLp;
    bp = newBp;

    if (! ZentrivoDSP::isSaneOutput (lp) || ! ZentrivoDSP::isSaneOutput (bp))
        clear();
    return (T) lp;
}

template <typename T> void Dverb<T>::Memory::setLength (int newLength) noexcept
{
    // Length is at least 1 and the index and taps are wrapped into it: length 100 turns index 130
    // into 30.
    length = juce::jmax (1, newLength);
    if (index >= length)
        index %= length;
    for (auto& t : taps)
        t %= length;
}

template <typename T> void Dverb<T>::Memory::setTaps (int a, int b, int c) noexcept
{
    taps = { a % length, b % length, c % length };
}

template <typename T> void Dverb<T>::Memory::clear() noexcept
{
    // Only the samples are zeroed; index and taps stay where they are.
    std::fill (data.begin(), data.end(), T (0));
}

template <typename T> T Dverb<T>::Memory::allPass (T u) noexcept
{
    auto& cell = data[(size_t) index];
    // With the cell holding the value written length samples ago, this gives an all-pass of that
    // delay: y = cell - g u, and the cell stores u + g y.
    const T y = cell - gain * u;
    cell = u + gain * y;
    if (++index >= length)
        index = 0;
    return y;
}

template <typename T> T Dverb<T>::Memory::delay (T u) noexcept
{
    auto& cell = data[(size_t) index];
    // Returns the input written length samples earlier.
    const T out = cell;
    cell = u;
    if (++index >= length)
        index = 0;
    return out;
}

//==============================================================================
template <typename T> Dverb<T>::Dverb()
{
    reset();
}

template <typename T> int Dverb<T>::clampLength (double samples) noexcept
{
    // Truncates and clamps to 0…memorySize; a 0 later becomes length 1 in setLength.
    return juce::jlimit (0, memorySize, (int) samples);
}

template <typename T> T Dverb<T>::usableCutoff (T cutoff) const noexcept
{
    // The four-times-oversampled state-variable low-pass is stable for k² + 4k < 4, that is
    // below 0.544 fs; 0.45 fs keeps a margin and leaves every rate from 44.1 kHz unchanged.
    return juce::jlimit (T (0), T (0.45) * sampleRate, cutoff);
}

template <typename T> void Dverb<T>::designFilters() noexcept
{
    // The filters are designed at four times the rate because each process call folds four passes.
    const T filterRate = T (4) * sampleRate;
    leftBandwidth.design (usableCutoff (bandwidthCutoff), filterRate);
    rightBandwidth.design (usableCutoff (bandwidthCutoff), filterRate);
    leftDamping.design (usableCutoff (dampingCutoff), filterRate);
    rightDamping.design (usableCutoff (dampingCutoff), filterRate);
}

template <typename T> void Dverb<T>::setParameter (int index, T value) noexcept
{
    if (! std::isfinite (value))
        return;

    switch (index)
    {
    case dampingIndex: dampingCutoff = value; break;
    case decayDiffusionIndex:
        decayDiffusion1 = value;
        leftDecay1.gain = rightDecay1.gain = value;
        break;
    case bandwidthIndex: bandwidthCutoff = value; break;
    case decayIndex: decay = value; break;
    case predelayIndex:
        // The value is a percent of 0.3 s: 50 gives 0.15 s, 7200 samples at 48 kHz.
        predelay = value / T (100) * T (0.3);
        predelayLine.setLength (clampLength ((double) predelay * (double) sampleRate));
        break;
    case sizeIndex: sizeRamp.setTargetValue (value); break;
    case gainIndex: outputGain = value; break;
    case mixIndex:
        mix = value;
        wetWeight = std::sin (mix * juce::MathConstants<T>::halfPi);
        dryWeight = std::sin ((T (1) - mix) * juce::MathConstants<T>::halfPi);
        break;
    // These return before designFilters, as they touch no low-pass.
    case toneIndex: toneFilter.setParameter (ZentrivoDSP::SimpleToneControl::Parameter::tone, value); return;
    case highPassIndex: hpFilter.setParameter (ZentrivoDSP::OnePoleBlock::Parameter::frequency, value); return;
    case lowPassIndex: lpFilter.setParameter (ZentrivoDSP::OnePoleBlock::Parameter::frequency, value); return;
    case widthIndex: width = value / T (100); break;
    default: break; // 8 and the early-reflection settings (13 … 15) change nothing
    }

    // Every other accepted setting redesigns all four low-passes, even gain or mix.
    designFilters();
}

template <typename T> void Dverb<T>::setTankLengths() noexcept
{
    const double fs = (double) sampleRate, s = (double) size;
    // Tap positions are not clamped here; setTaps wraps them into each memory's length.
    const auto at = [fs, s] (double seconds) { return (int) (seconds * fs * s); };

    // The left decay diffuser 1 is 0.3 × 20 ms long at every size.
    leftDecay1.setLength (clampLength (0.02 * fs * 0.3 * s));
    leftDecay2.setLength (clampLength (0.06 * fs * s));
    leftDecay2.setTaps (at (0.006), at (0.041), 0);
    rightDecay1.setLength (clampLength (0.03 * fs * s));
    rightDecay2.setLength (clampLength (0.089 * fs * s));
    rightDecay2.setTaps (at (0.031), at (0.011), 0);

    leftTank1.setLength (clampLength (0.15 * fs * s));
    leftTank1.setTaps (at (0.067), at (0.011), at (0.121));
    leftTank2.setLength (clampLength (0.12 * fs * s));
    leftTank2.setTaps (at (0.036), at (0.089), 0);
    rightTank1.setLength (clampLength (0.14 * fs * s));
    rightTank1.setTaps (at (0.0089), at (0.099), 0);
    rightTank2.setLength (clampLength (0.11 * fs * s));
    rightTank2.setTaps (at (0.067), at (0.0041), 0);
}

template <typename T> void Dverb<T>::setSize (T v) noexcept
{
    // Maps 0…1 onto 0.05…1, so size 0 keeps memories at 5 % of full length.
    size = T (0.95) * v + T (0.05);
    setTankLengths();
}

template <typename T> int Dverb<T>::loopLength() const noexcept
{
    // Sums the eight memories of the cross-fed tank loop.
    return leftDecay1.length + leftTank1.length + leftDecay2.length + leftTank2.length + rightDecay1.length
        + rightTank1.length + rightDecay2.length + rightTank2.length;
}

template <typename T> void Dverb<T>::clearMemories() noexcept
{
    for (auto* m :
         { &inputDiffusers[0], &inputDiffusers[1], &inputDiffusers[2], &inputDiffusers[3], &leftDecay1, &leftDecay2,
           &rightDecay1, &rightDecay2, &predelayLine, &leftTank1, &leftTank2, &rightTank1, &rightTank2 })
        m->clear();
    for (auto* f : { &leftBandwidth, &rightBandwidth, &leftDamping, &rightDamping })
        f->clear();
    // Zeroed feedback keeps cleared tanks from receiving a stale cross-feed.
    leftFeedback = rightFeedback = T (0);
}

template <typename T> void Dverb<T>::reset() noexcept
{
    toneFilter.reset ((float) sampleRate);
    hpFilter.reset ((float) sampleRate);
    lpFilter.reset ((float) sampleRate);

    designFilters();
    clearMemories();

    const double fs = (double) sampleRate;
    predelayLine.setLength (clampLength ((double) predelay * fs));

    constexpr double diffuserSeconds[] = { 0.0048, 0.0036, 0.0127, 0.0093 };
    constexpr T diffuserGains[] = { T (0.75), T (0.75), T (0.625), T (0.625) };
    for (size_t i = 0; i < inputDiffusers.size(); ++i)
    {
        inputDiffusers[i].setLength (clampLength (diffuserSeconds[i] * fs));
        inputDiffusers[i].gain = diffuserGains[i];
    }

    leftDecay1.gain = rightDecay1.gain = decayDiffusion1;
    leftDecay2.gain = rightDecay2.gain = decayDiffusion2;

    for (auto* m :
         { &inputDiffusers[0], &inputDiffusers[1], &inputDiffusers[2], &inputDiffusers[3], &leftDecay1, &leftDecay2,
           &rightDecay1, &rightDecay2, &predelayLine, &leftTank1, &leftTank2, &rightTank1, &rightTank2 })
    {
        // Every index and tap returns to zero; setTankLengths then sets the tank taps again, while
        // the predelay and input diffusers keep zero taps.
        m->index = 0;
        m->taps = {};
    }

    setTankLengths();
    wetWeight = std::sin (mix * juce::MathConstants<T>::halfPi);
    dryWeight = std::sin ((T (1) - mix) * juce::MathConstants<T>::halfPi);
}

template <typename T> void Dverb<T>::process (const juce::dsp::ProcessContextReplacing<T>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto channels = block.getNumChannels();
    const auto n = block.getNumSamples();
    if (channels == 0 || n == 0)
        return;

    T* left = block.getChannelPointer (0);
    T* right = channels > 1 ? block.getChannelPointer (1) : nullptr;

    for (size_t i = 0; i < n; ++i)
    {
        // While size ramps, every memory length changes once per sample.
        if (sizeRamp.isSmoothing())
            setSize (sizeRamp.getNextValue());

        // decay 0.5 gives 0.5 and decay 0.05 gives 0.25: the second decay diffusers always stay
        // within 0.25…0.5.
        decayDiffusion2 = juce::jlimit (T (0.25), T (0.5), decay + T (0.15));
        leftDecay2.gain = rightDecay2.gain = decayDiffusion2;

        const T xL = left[i];
        // A mono block feeds its single channel to both sides.
        const T xR = right != nullptr ? right[i] : xL;

        const T bL = leftBandwidth.process (std::isfinite (xL) ? xL : T (0));
        const T bR = rightBandwidth.process (std::isfinite (xR) ? xR : T (0));

        // Both sides are averaged into one signal before the predelay and the four input diffusers
        // in series.
        T d = predelayLine.delay ((bL + bR) * T (0.5));
        for (auto& diffuser : inputDiffusers)
            d = diffuser.allPass (d);

        // Each half takes the other half's last output times decay, then runs decay all-pass, tank
        // delay, damping, second all-pass and second tank delay.
        const T y2L = leftTank2.delay (
            leftDecay2.allPass (leftDamping.process (leftTank1.delay (leftDecay1.allPass (d + rightFeedback)))));
        const T y2R = rightTank2.delay (
            rightDecay2.allPass (rightDamping.process (rightTank1.delay (rightDecay1.allPass (d + leftFeedback)))));

        leftFeedback = y2L * decay;
        rightFeedback = y2R * decay;

        // The left wet signal is a signed sum of taps from both halves, scaled by 0.6.
        T wetL = T (0.6)
            * (rightTank1.tap (0) + rightTank1.tap (1) - rightDecay2.tap (0) + rightTank2.tap (0) - leftTank1.tap (0)
               - leftDecay2.tap (0) - leftTank2.tap (0));

        if (! std::isfinite (leftFeedback + rightFeedback + wetL))
        {
            clearMemories(); // cannot happen with finite input and a stable tank; never recirculate it
            wetL = T (0);
        }

        // Per channel the wet signal passes low-pass, then high-pass, then tone.
        wetL = toneFilter[0].ZentrivoDSP::SimpleToneControl::process (
            hpFilter[0].ZentrivoDSP::OnePoleHP::process (lpFilter[0].ZentrivoDSP::OnePoleLP::process (wetL)));

        const T oL = outputGain * (wetL * wetWeight + xL * dryWeight);

        if (right == nullptr)
        {
            // Mono output adds (1 - width) of the raw input again; width 100 leaves oL alone.
            left[i] = oL + (T (1) - width) * xL;
            continue;
        }

        T wetR = T (0.6)
            * (leftTank1.tap (1) + leftTank1.tap (2) - leftDecay2.tap (1) + leftTank2.tap (1) - rightTank1.tap (2)
               - rightDecay2.tap (1) - rightTank2.tap (1));
        wetR = toneFilter[1].ZentrivoDSP::SimpleToneControl::process (
            hpFilter[1].ZentrivoDSP::OnePoleHP::process (lpFilter[1].ZentrivoDSP::OnePoleLP::process (wetR)));

        const T oR = outputGain * (wetR * wetWeight + xR * dryWeight);
        // Each side adds (1 - width) of the other: width 100 keeps them apart, width 0 sums both
        // into each.
        left[i] = oL + (T (1) - width) * oR;
        right[i] = oR + (T (1) - width) * oL;
    }
}

// Only the float version is instantiated here.
template class Dverb<float>;

} // namespace ModellingDSP
