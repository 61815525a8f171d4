/*
 * Runs the equaliser's filter stack, where each layer blends two neighbours of the layer below.
 * IIRCascadeSampleMatched runs a chain of biquads built from five-float rows. EQMixer crossfades
 * two of its five cascades by position, and EQMixerMixer crossfades two of its three mixers.
 * VarethEQBand feeds one of its two sets, and VarethEQMono adds each enabled band's difference
 * from the dry input. beginBlock must run before any interpolate call, because it sets lower and
 * fraction and clears cascades that are starting up. The Pair functions share one loop for both
 * channels only when both chose the same neighbours and flags; otherwise they process each channel
 * on its own.
 */
#include "dsp/VarethEQ.h"

#include <algorithm>
#include <cmath>

namespace ModellingDSP::ZentrivoDSP
{

namespace
{
    // addFilters designs every row at this rate; reset later passes the running rate to each
    // filter.
    constexpr double dataSampleRate = 44100.0;

    bool finite (float x) noexcept
    {
        return std::isfinite (x);
    }

    /** Splits c = (count - 1) p into the lower index and the fraction. */
    void select (float position, int count, int& lower, float& fraction) noexcept
    {
        const float c = static_cast<float> (count - 1) * position;
        lower = juce::jlimit (0, count - 1, static_cast<int> (c));
        fraction = c - static_cast<float> (lower);
    }
} // namespace

//==============================================================================
void IIRCascadeSampleMatched::addFilters (const float* values, size_t numValues)
{
    // Each group of five floats is type code, frequency, Q, gain and enabled. With numValues 12,
    // groups start at 0 and 5 and the last two floats are ignored. A null pointer adds nothing.
    for (size_t g = 0; values != nullptr && g + 5 <= numValues; g += 5)
    {
        RBJMatchedSample filter;
        // The call takes its arguments in the order type, frequency, rate, Q, gain, so values[g +
        // 2] is Q and values[g + 3] is gain.
        filter.calc_filter_coeffs (FilterDesign::filterTypeFromCode (static_cast<int> (values[g])),
                                   static_cast<double> (values[g + 1]), dataSampleRate,
                                   static_cast<double> (values[g + 2]), static_cast<double> (values[g + 3]));
        // All six vectors grow together, so one index addresses the same filter in each.
        filters.push_back (filter);
        coefficients.push_back (filter.getCoefficients());
        states.push_back ({});
        // The unscaled frequency and gain are kept so that setFrequency and setSign always start
        // from the originals and never compound earlier changes.
        storedFrequencies.push_back (values[g + 1]);
        storedGains.push_back (values[g + 3]);
        // A disabled row is still designed and stored so indices stay aligned; the process loops
        // only skip it.
        enabled.push_back (values[g + 4] != 0.0f ? 1 : 0);
    }
}

void IIRCascadeSampleMatched::redesign (size_t index) noexcept
{
    auto& f = filters[index];
    // Redesigns from the filter's own current fields and refreshes the coefficient copy the audio
    // path reads. The history in states is kept as it is.
    f.calc_filter_coeffs (f.type, f.frequency, f.sampleRate, f.Q, f.gain);
    coefficients[index] = f.getCoefficients();
}

void IIRCascadeSampleMatched::process (const float* in, float* out, int n) noexcept
{
    // The input is copied to out once, and every filter then works in place, so in == out is
    // allowed.
    if (in != out)
        std::copy (in, in + n, out);

    for (size_t i = 0; i < filters.size(); ++i)
    {
        if (! enabled[i])
            continue;
        // Local copies keep the inner loop off the vectors. Writing s back afterwards carries the
        // history into the next block; without it each block would restart from the old state.
        const auto c = coefficients[i];
        auto s = states[i];
        for (int k = 0; k < n; ++k)
            out[k] = static_cast<float> (s.tick (c, static_cast<double> (out[k])));
        states[i] = s;
    }
}

void IIRCascadeSampleMatched::setSign (float newSign) noexcept
{
    // Any value below 0 becomes -1, and everything else, including 0 and NaN, becomes +1. An
    // unchanged sign returns early and skips redesigning every filter.
    const float s = newSign < 0.0f ? -1.0f : 1.0f;
    if (s == sign)
        return;

    sign = s;
    for (size_t i = 0; i < filters.size(); ++i)
    {
        // Example: a stored gain of +6 dB with sign -1 is designed as -6 dB.
        filters[i].gain = static_cast<double> (storedGains[i] * s);
        redesign (i);
    }
}

void IIRCascadeSampleMatched::setFrequency (float factor, float upperLimit) noexcept
{
    for (size_t i = 0; i < filters.size(); ++i)
    {
        // Example: a stored 8000 Hz with factor 2 gives 16000 Hz, which is clamped to an
        // upperLimit of 12000 Hz. The lower bound is 3 Hz.
        const float f = juce::jlimit (VarethEQBand::lowerFrequencyLimit, upperLimit, storedFrequencies[i] * factor);
        filters[i].frequency = static_cast<double> (f);
        redesign (i);
    }
}

void IIRCascadeSampleMatched::reset (double sampleRate) noexcept
{
    for (size_t i = 0; i < filters.size(); ++i)
    {
        filters[i].reset (sampleRate);
        coefficients[i] = filters[i].getCoefficients();
    }
    // Histories are zeroed after the redesign so that old samples do not ring through the new
    // coefficients.
    clear();
}

void IIRCascadeSampleMatched::clear() noexcept
{
    for (auto& s : states)
        s.clear();
}

void IIRCascadeSampleMatched::processPair (IIRCascadeSampleMatched& l, const float* inL, float* outL,
                                           IIRCascadeSampleMatched& r, const float* inR, float* outR, int n) noexcept
{
    // The joint loop reads only l's enabled flags for both channels, so it is used only when both
    // cascades have the same length and the same enabled pattern.
    if (l.filters.size() != r.filters.size() || l.enabled != r.enabled)
    {
        l.process (inL, outL, n);
        r.process (inR, outR, n);
        return;
    }

    if (inL != outL)
        std::copy (inL, inL + n, outL);
    if (inR != outR)
        std::copy (inR, inR + n, outR);

    for (size_t i = 0; i < l.filters.size(); ++i)
    {
        if (! l.enabled[i])
            continue;
        // Only the loop is shared: each channel keeps its own coefficients and its own history.
        const auto cl = l.coefficients[i], cr = r.coefficients[i];
        auto sl = l.states[i], sr = r.states[i];
        for (int k = 0; k < n; ++k)
        {
            outL[k] = static_cast<float> (sl.tick (cl, static_cast<double> (outL[k])));
            outR[k] = static_cast<float> (sr.tick (cr, static_cast<double> (outR[k])));
        }
        l.states[i] = sl;
        r.states[i] = sr;
    }
}

//==============================================================================
EQMixer::EQMixer (const std::array<VarethCascadeData, 4>& steps)
{
    // Steps fill cascades 1 to 4. Cascade 0 gets no filters, so its process only copies the input,
    // which is the flat step.
    for (size_t s = 0; s < steps.size(); ++s)
        cascades[s + 1].addFilters (steps[s].values, steps[s].numValues);
}

float EQMixer::sanitisePosition (float p) noexcept
{
    if (! finite (p))
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, p);
}

void EQMixer::beginBlock() noexcept
{
    // With five cascades, position 0.5 gives lower 2 and fraction 0, so only cascade 2 runs.
    select (position, numCascades, lower, fraction);
    const int upper = fraction != 0.0f ? lower + 1 : lower;

    for (int i = 0; i < numCascades; ++i)
    {
        auto& c = cascades[(size_t) i];
        const bool runs = i == lower || i == upper;
        // A cascade that is starting up is cleared first, so any history left from its last run is
        // not heard.
        if (runs && ! c.running)
            c.clear();
        c.running = runs;
    }
}

void EQMixer::interpolate (const float* in, float* out, int n) noexcept
{
    // Needs beginBlock first, and n must be at most chunk because b holds chunk samples.
    cascades[(size_t) lower].process (in, out, n);
    if (fraction == 0.0f)
        return;

    float b[chunk];
    cascades[(size_t) lower + 1].process (in, b, n);
    const float keep = 1.0f - fraction;
    // Example: fraction 0.25 gives 0.75 times cascade lower plus 0.25 times cascade lower + 1.
    for (int k = 0; k < n; ++k)
        out[k] = keep * out[k] + fraction * b[k];
}

void EQMixer::interpolatePair (EQMixer& l, const float* inL, float* outL, EQMixer& r, const float* inR, float* outR,
                               int n) noexcept
{
    // When the channels' positions select different neighbours or weights, each channel is mixed
    // on its own.
    if (l.lower != r.lower || l.fraction != r.fraction)
    {
        l.interpolate (inL, outL, n);
        r.interpolate (inR, outR, n);
        return;
    }

    const auto lower = (size_t) l.lower;
    IIRCascadeSampleMatched::processPair (l.cascades[lower], inL, outL, r.cascades[lower], inR, outR, n);
    if (l.fraction == 0.0f)
        return;

    float bl[chunk], br[chunk];
    IIRCascadeSampleMatched::processPair (l.cascades[lower + 1], inL, bl, r.cascades[lower + 1], inR, br, n);
    const float fraction = l.fraction, keep = 1.0f - fraction;
    for (int k = 0; k < n; ++k)
    {
        outL[k] = keep * outL[k] + fraction * bl[k];
        outR[k] = keep * outR[k] + fraction * br[k];
    }
}

void EQMixer::stop() noexcept
{
    // Cascades marked not running are cleared by the next beginBlock that selects them again.
    for (auto& c : cascades)
        c.running = false;
}

//==============================================================================
EQMixerMixer::EQMixerMixer (const VarethSetData& data)
    : mixers { { EQMixer (data.steps[0]), EQMixer (data.steps[1]), EQMixer (data.steps[2]) } }
{
}

void EQMixerMixer::setInternalMix (float value) noexcept
{
    // Example: -0.5 sets position 0.5 in all three mixers and sign -1 on every cascade. The empty
    // cascade 0 has no filters to change. A value of 0 counts as positive.
    const float v = finite (value) ? juce::jlimit (-1.0f, 1.0f, value) : 0.0f;
    const float s = v >= 0.0f ? 1.0f : -1.0f;

    for (auto& m : mixers)
    {
        m.setPosition (std::abs (v));
        for (size_t c = 0; c < (size_t) EQMixer::numCascades; ++c)
            m[c].setSign (s);
    }
}

void EQMixerMixer::setFrequency (float factor, float upperLimit) noexcept
{
    for (auto& m : mixers)
        for (size_t c = 0; c < (size_t) EQMixer::numCascades; ++c)
            m[c].setFrequency (factor, upperLimit);
}

void EQMixerMixer::reset (double sampleRate) noexcept
{
    for (auto& m : mixers)
        for (size_t c = 0; c < (size_t) EQMixer::numCascades; ++c)
            m[c].reset (sampleRate);
}

void EQMixerMixer::clear() noexcept
{
    for (auto& m : mixers)
        for (size_t c = 0; c < (size_t) EQMixer::numCascades; ++c)
            m[c].clear();
}

void EQMixerMixer::beginBlock() noexcept
{
    // With three mixers, position 0.75 gives c = 1.5, lower 1 and fraction 0.5, so mixers 1 and 2
    // each get half the weight.
    select (position, numMixers, lower, fraction);
    const int upper = fraction != 0.0f ? lower + 1 : lower;

    for (int i = 0; i < numMixers; ++i)
    {
        auto& m = mixers[(size_t) i];
        // Mixers outside the selected pair are stopped, so their cascades start from cleared
        // history when the knob reaches them again.
        if (i == lower || i == upper)
            m.beginBlock();
        else
            m.stop();
    }
}

void EQMixerMixer::interpolate (const float* in, float* out, int n) noexcept
{
    // Needs beginBlock first and n at most EQMixer::chunk, the size of b.
    mixers[(size_t) lower].interpolate (in, out, n);
    if (fraction == 0.0f)
        return;

    float b[EQMixer::chunk];
    mixers[(size_t) lower + 1].interpolate (in, b, n);
    const float keep = 1.0f - fraction;
    for (int k = 0; k < n; ++k)
        out[k] = keep * out[k] + fraction * b[k];
}

void EQMixerMixer::interpolatePair (EQMixerMixer& l, const float* inL, float* outL, EQMixerMixer& r, const float* inR,
                                    float* outR, int n) noexcept
{
    // This layer compares only the bandwidth blend. EQMixer::interpolatePair makes its own check
    // on the gain position.
    if (l.lower != r.lower || l.fraction != r.fraction)
    {
        l.interpolate (inL, outL, n);
        r.interpolate (inR, outR, n);
        return;
    }

    const auto lower = (size_t) l.lower;
    EQMixer::interpolatePair (l.mixers[lower], inL, outL, r.mixers[lower], inR, outR, n);
    if (l.fraction == 0.0f)
        return;

    float bl[EQMixer::chunk], br[EQMixer::chunk];
    EQMixer::interpolatePair (l.mixers[lower + 1], inL, bl, r.mixers[lower + 1], inR, br, n);
    const float fraction = l.fraction, keep = 1.0f - fraction;
    for (int k = 0; k < n; ++k)
    {
        outL[k] = keep * outL[k] + fraction * bl[k];
        outR[k] = keep * outR[k] + fraction * br[k];
    }
}

void EQMixerMixer::stop() noexcept
{
    for (auto& m : mixers)
        m.stop();
}

//==============================================================================
VarethEQBand::VarethEQBand (const VarethSetData& shelfData, const VarethSetData& bellData)
    : shelfSet (shelfData),
      bellSet (bellData)
{
}

void VarethEQBand::setFrequency (float factor) noexcept
{
    // A non-finite factor counts as 1, which leaves the stored frequencies unscaled.
    const float f = finite (factor) ? factor : 1.0f;
    shelfSet.setFrequency (f, upperFrequencyLimit);
    bellSet.setFrequency (f, upperFrequencyLimit);
}

void VarethEQBand::reset (double sampleRate) noexcept
{
    shelfSet.reset (sampleRate);
    bellSet.reset (sampleRate);
}

void VarethEQBand::beginBlock (bool enabled) noexcept
{
    // A disabled band stops both sets, so enabling it again starts from cleared histories.
    if (! enabled)
    {
        shelfSet.stop();
        bellSet.stop();
        return;
    }

    // Only the set the shelf flag selects begins the block. Stopping the other set means a later
    // shelf switch brings that set back with cleared history.
    auto& on = shelf ? shelfSet : bellSet;
    auto& off = shelf ? bellSet : shelfSet;
    off.stop();
    on.beginBlock();
}

//==============================================================================
VarethEQMono::VarethEQMono (const VarethSetData& lowShelf, const VarethSetData& bell, const VarethSetData& highShelf)
    : bands { { VarethEQBand (lowShelf, bell), VarethEQBand (lowShelf, bell), VarethEQBand (highShelf, bell),
                VarethEQBand (highShelf, bell) } }
{
}

void VarethEQMono::reset (double sampleRate) noexcept
{
    for (auto& b : bands)
        b.reset (sampleRate);
}

void VarethEQMono::beginBlock() noexcept
{
    // The active list is rebuilt every block and holds the enabled band indices in ascending
    // order.
    activeCount = 0;
    for (int b = 0; b < numBands; ++b)
    {
        bands[(size_t) b].beginBlock (bandEnabled[(size_t) b]);
        if (bandEnabled[(size_t) b])
            active[(size_t) activeCount++] = b;
    }
}

void VarethEQMono::processBlock (float* samples, size_t numSamples) noexcept
{
    // Flags and positions are read here once per block, before any sample is processed.
    beginBlock();
    if (activeCount == 0)
        return;

    float sum[EQMixer::chunk], band[EQMixer::chunk];
    // Pieces are at most chunk samples long; 150 samples run as 64, 64 and 22.
    for (size_t start = 0; start < numSamples; start += (size_t) EQMixer::chunk)
    {
        const int n = (int) std::min ((size_t) EQMixer::chunk, numSamples - start);
        float* x = samples + start;
        std::fill (sum, sum + n, 0.0f);
        for (int b = 0; b < activeCount; ++b)
        {
            bands[(size_t) active[(size_t) b]].interpolate (x, band, n);
            for (int k = 0; k < n; ++k)
                sum[k] += band[k] - x[k];
        }
        // x is written only after every band has read the dry chunk, because each band filters x.
        for (int k = 0; k < n; ++k)
            x[k] += sum[k];
    }
}

void VarethEQMono::processPair (VarethEQMono& left, float* l, VarethEQMono& right, float* r, size_t numSamples) noexcept
{
    // Both channels are set up before the comparison, so each fallback processBlock sets up its
    // channel again.
    left.beginBlock();
    right.beginBlock();

    // The shared path needs the same active band indices and the same shelf flag for each band.
    // Knob positions are compared further down.
    bool same = left.activeCount == right.activeCount;
    for (int b = 0; same && b < left.activeCount; ++b)
    {
        const auto index = (size_t) left.active[(size_t) b];
        same =
            index == (size_t) right.active[(size_t) b] && left.bands[index].isShelf() == right.bands[index].isShelf();
    }

    if (! same)
    {
        left.processBlock (l, numSamples);
        right.processBlock (r, numSamples);
        return;
    }

    if (left.activeCount == 0)
        return;

    constexpr int chunk = EQMixer::chunk;
    float sumL[chunk], sumR[chunk], bandL[chunk], bandR[chunk];
    for (size_t start = 0; start < numSamples; start += (size_t) chunk)
    {
        const int n = (int) std::min ((size_t) chunk, numSamples - start);
        float* xl = l + start;
        float* xr = r + start;
        std::fill (sumL, sumL + n, 0.0f);
        std::fill (sumR, sumR + n, 0.0f);
        for (int b = 0; b < left.activeCount; ++b)
        {
            const auto index = (size_t) left.active[(size_t) b];
            auto& bl = left.bands[index];
            auto& br = right.bands[index];
            // The shared isShelf check guarantees that both channels use the same kind of set for
            // this band.
            if (bl.isShelf())
                EQMixerMixer::interpolatePair (bl.shelfSet, xl, bandL, br.shelfSet, xr, bandR, n);
            else
                EQMixerMixer::interpolatePair (bl.bellSet, xl, bandL, br.bellSet, xr, bandR, n);
            for (int k = 0; k < n; ++k)
            {
                sumL[k] += bandL[k] - xl[k];
                sumR[k] += bandR[k] - xr[k];
            }
        }
        for (int k = 0; k < n; ++k)
        {
            xl[k] += sumL[k];
            xr[k] += sumR[k];
        }
    }
}

//==============================================================================
VarethEQStereo::VarethEQStereo (const VarethSetData& lowShelf, const VarethSetData& bell,
                                const VarethSetData& highShelf)
    : channels { { VarethEQMono (lowShelf, bell, highShelf), VarethEQMono (lowShelf, bell, highShelf) } }
{
}

void VarethEQStereo::setGain (int bandIndex, float value) noexcept
{
    // Every setter changes both channels alike, which lets processPair take its shared path.
    for (auto& c : channels)
        c.band (bandIndex).setInternalMix (value);
}

void VarethEQStereo::setBandwidth (int bandIndex, float position) noexcept
{
    for (auto& c : channels)
        c.band (bandIndex).setBandwidth (position);
}

void VarethEQStereo::setFrequency (int bandIndex, float factor) noexcept
{
    for (auto& c : channels)
        c.band (bandIndex).setFrequency (factor);
}

void VarethEQStereo::setShelf (int bandIndex, bool shelf) noexcept
{
    for (auto& c : channels)
        c.band (bandIndex).setShelf (shelf);
}

void VarethEQStereo::setBandEnabled (int bandIndex, bool enabled) noexcept
{
    for (auto& c : channels)
        c.setBandEnabled (bandIndex, enabled);
}

void VarethEQStereo::reset (double sampleRate) noexcept
{
    for (auto& c : channels)
        c.reset (sampleRate);
}

void VarethEQStereo::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numSamples = block.getNumSamples();
    // Only channels 0 and 1 are processed. A block with no channels is left as it is.
    if (block.getNumChannels() >= 2)
        VarethEQMono::processPair (channels[0], block.getChannelPointer (0), channels[1], block.getChannelPointer (1),
                                   numSamples);
    else if (block.getNumChannels() == 1)
        channels[0].processBlock (block.getChannelPointer (0), numSamples);
}

} // namespace ModellingDSP::ZentrivoDSP
