#include "dsp/TesselEQ.h"

#include <cmath>

namespace ModellingDSP::ZentrivoDSP
{

using FilterDesign::FilterType;

//==============================================================================
DualFilterHelper::DualFilterHelper (FilterType type, double frequency, double minimumQ, double middleQ, double maximumQ,
                                    double gainForMaximumQ, double qScale, bool proportionalQ) noexcept
{
    for (auto* f : { &parallel, &series })
    {
        f->minimumQ = minimumQ;
        f->middleQ = middleQ;
        f->maximumQ = maximumQ;
        f->gainForMaximumQ = gainForMaximumQ;
        f->qScale = qScale;
        f->proportionalQ = proportionalQ;
        f->calc_filter_coeffs (type, frequency, 44100.0, f->Q, 0.0);
    }

    drafted.parallel = parallel.getCoefficients();
    drafted.series = series.getCoefficients();
    handover = CoefficientHandover<Set> (drafted);
}

void DualFilterHelper::setGain (float gainDb) noexcept
{
    const float g = isFiniteSample (gainDb) ? gainDb : 0.0f;

    for (auto* f : { &parallel, &series })
        f->calc_filter_coeffs (f->type, f->frequency, f->sampleRate, f->Q, (double) g);

    bandGain = g;
    publish();
}

void DualFilterHelper::reset (double sampleRate) noexcept
{
    parallel.reset (sampleRate);
    series.reset (sampleRate);
    ++drafted.clearCount;
    publish();
}

void DualFilterHelper::publish() noexcept
{
    drafted.parallel = parallel.getCoefficients();
    drafted.series = series.getCoefficients();
    drafted.bandGain = bandGain;
    handover.publish (drafted);
}

bool DualFilterHelper::refresh() noexcept
{
    if (! handover.refresh())
        return false;

    if (handover.current().clearCount != clearsSeen)
    {
        clearsSeen = handover.current().clearCount;
        parallelState.clear();
        seriesState.clear();
    }
    return true;
}

//==============================================================================
void ParallelFilterBankMatchedWithSeparation::addFilter (FilterType type, double frequency, double minimumQ,
                                                         double middleQ, double maximumQ, double gainForMaximumQ,
                                                         double qScale, bool proportionalQ)
{
    jassert (bands.size() < maximumBands);
    if (bands.size() >= maximumBands)
        return;

    bands.push_back (std::make_unique<DualFilterHelper> (type, frequency, minimumQ, middleQ, maximumQ, gainForMaximumQ,
                                                         qScale, proportionalQ));
    bandPointers[bands.size() - 1] = bands.back().get();
    role[bands.size() - 1] = 0;
}

void ParallelFilterBankMatchedWithSeparation::reset (double sampleRate) noexcept
{
    for (auto& b : bands)
        b->reset (sampleRate);
}

namespace
{
    bool isIdentity (const FilterDesign::Biquad& c) noexcept
    {
        return c.b0 == 1.0 && c.b1 == 0.0 && c.b2 == 0.0 && c.a1 == 0.0 && c.a2 == 0.0;
    }

    /** Two histories of the same input whose outputs agree to far below float rounding. */
    bool sameHistory (const DirectBiquadState& a, const DirectBiquadState& b) noexcept
    {
        constexpr double tolerance = 1.0e-12;
        return a.x1 == b.x1 && a.x2 == b.x2 && std::abs (a.y1 - b.y1) <= tolerance * (1.0 + std::abs (a.y1))
            && std::abs (a.y2 - b.y2) <= tolerance * (1.0 + std::abs (a.y2));
    }

    /** The history of a filter that has passed its input through unchanged. */
    DirectBiquadState identityHistory (double x1, double x2) noexcept
    {
        DirectBiquadState s;
        s.x1 = s.y1 = x1;
        s.x2 = s.y2 = x2;
        return s;
    }
} // namespace

void ParallelFilterBankMatchedWithSeparation::beginBlock() noexcept
{
    // The states the plan ran on, as the bands would hold them had every filter run. The first
    // band of a chain has run its series filter on the same input as its parallel one. A band
    // left out (0 dB, so in the cut chain) has passed its inputs through: the bank input in
    // its parallel filter, and in its series filter the cut chain's value where it sits, that
    // is the output of the last cut band before it (or the bank input).
    double cutY1 = x1, cutY2 = x2;
    for (size_t i = 0; i < bands.size(); ++i)
    {
        auto& b = *bandPointers[i];
        if (role[i] == 0)
        {
            b.parallelState = identityHistory (x1, x2);
            b.seriesState = identityHistory (cutY1, cutY2);
            continue;
        }

        if (role[i] == 1)
            b.seriesState = b.parallelState;

        if (! (b.running().bandGain > 0.0f))
        {
            // The chain carries the series value in float.
            cutY1 = (double) (float) b.seriesState.y1;
            cutY2 = (double) (float) b.seriesState.y2;
        }
    }

    // A first band that has been running its own series history drops it once the two
    // histories agree.
    bool changed = false;
    for (size_t i = 0; i < bands.size(); ++i)
        if (role[i] == 3 && sameHistory (bandPointers[i]->parallelState, bandPointers[i]->seriesState))
            changed = true;

    for (size_t i = 0; i < bands.size(); ++i)
        changed = bandPointers[i]->refresh() || changed;

    if (changed)
        plan();
}

void ParallelFilterBankMatchedWithSeparation::plan() noexcept
{
    boost.size = cut.size = 0;
    boost.firstRunsSeries = cut.firstRunsSeries = false;

    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto& set = bandPointers[i]->running();

        if (set.bandGain <= 0.0f && isIdentity (set.parallel) && isIdentity (set.series))
        {
            role[i] = 0;
            continue;
        }

        auto& chain = set.bandGain > 0.0f ? boost : cut;
        const auto& b = *bandPointers[i];
        if (chain.size > 0)
            role[i] = 2;
        else if (sameHistory (b.parallelState, b.seriesState))
            role[i] = 1;
        else
        {
            // Its series filter has run on another signal (another chain, or passing the cut
            // chain through at 0 dB): it runs on its own until the histories agree.
            role[i] = 3;
            chain.firstRunsSeries = true;
        }
        chain.parallel[(size_t) chain.size] = set.parallel;
        chain.series[(size_t) chain.size] = set.series;
        chain.band[(size_t) chain.size] = (int) i;
        ++chain.size;
    }
}

float ParallelFilterBankMatchedWithSeparation::runChain (const Chain& chain, DualFilterHelper* const* bands, double x,
                                                         float separation) noexcept
{
    const auto input = static_cast<float> (x);

    auto& first = *bands[chain.band[0]];
    const double u0 = first.parallelState.tick (chain.parallel[0], x);
    float parallelSum = static_cast<float> (u0 - x);
    float seriesValue = chain.firstRunsSeries ? static_cast<float> (first.seriesState.tick (chain.series[0], x))
                                              : static_cast<float> (u0);

    for (int k = 1; k < chain.size; ++k)
    {
        auto& band = *bands[chain.band[(size_t) k]];
        const double u = band.parallelState.tick (chain.parallel[(size_t) k], x);
        parallelSum += static_cast<float> (u - x);
        seriesValue = static_cast<float> (band.seriesState.tick (chain.series[(size_t) k], (double) seriesValue));
    }

    return (1.0f - separation) * (input + parallelSum) + separation * seriesValue;
}

float ParallelFilterBankMatchedWithSeparation::process (float input) noexcept
{
    const double x = static_cast<double> (input);
    const float boosted = boost.size > 0 ? runChain (boost, bandPointers.data(), x, boostSeparation) : input;
    const float cutValue = cut.size > 0 ? runChain (cut, bandPointers.data(), x, cutSeparation) : input;

    x2 = x1;
    x1 = isFiniteSample (x) ? x : 0.0;

    if (boost.size == 0)
        return cutValue;
    if (cut.size == 0)
        return boosted;
    return boosted + cutValue - input;
}

//==============================================================================
const std::array<TesselEQSample::BandInfo, TesselEQSample::numBands> TesselEQSample::bandTable { {
    { "band50", 0, 1, 52.86, 0.47, 0.9, 7.52 },
    { "band130", 1, 1, 135.27, 0.43, 0.87, 7.56 },
    { "band320", 0, 2, 338.85, 0.45, 0.88, 7.95 },
    { "band800", 1, 2, 836.99, 0.43, 0.9, 8.05 },
    { "band2000", 0, 3, 2155.66, 0.45, 0.94, 8.21 },
    { "band5000", 1, 3, 5258.69, 0.46, 0.94, 8.21 },
    { "band12500", 0, 4, 13245.43, 0.48, 0.94, 8.21 },
} };

TesselEQSample::TesselEQSample()
{
    for (int bank = 0; bank < 2; ++bank)
        for (int position = 1; position <= 4; ++position)
            for (const auto& b : bandTable)
                if (b.bank == bank && b.position == position)
                    (bank == 0 ? bankB : bankA)
                        .addFilter (FilterType::peak, b.frequency, minimumQ, b.middleQ, b.maximumQ, b.gainForMaximumQ,
                                    qScale, true);

    dcBlocker.setTime (dcBlockerTime);
}

DualFilterHelper& TesselEQSample::getBand (int index) noexcept
{
    const auto& b = bandTable[(size_t) juce::jlimit (0, numBands - 1, index)];
    return (b.bank == 0 ? bankB : bankA)[(size_t) b.position - 1];
}

void TesselEQSample::setBandGain (int index, float gainDb) noexcept
{
    if (index >= 0 && index < numBands)
        getBand (index).setGain (gainDb);
}

void TesselEQSample::setOutputGainDecibels (float gainDb) noexcept
{
    if (isFiniteSample (gainDb))
        outputGain.setTarget (static_cast<float> (FilterDesign::gainFactor ((double) gainDb)));
}

void TesselEQSample::reset (double sampleRate) noexcept
{
    const double fs = FilterDesign::safeSampleRate (sampleRate);
    bankB.reset (fs);
    bankA.reset (fs);

    outputGain.stepsPerRamp = (int) std::floor (fs * rampSeconds);
    outputGain.jump (outputGain.target);

    dcBlocker.time = dcBlockerTime;
    dcBlocker.reset (static_cast<float> (fs));
}

//==============================================================================
void TesselEQStereo::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    if (numChannels == 0)
        return;

    auto& left = channels[0];
    float* l = block.getChannelPointer (0);

    if (numChannels == 1)
    {
        left.processBlock (l, numSamples);
        return;
    }

    auto& right = channels[1];
    float* r = block.getChannelPointer (1);
    left.beginBlock();
    right.beginBlock();

    // Both channels in one loop: their independent chains overlap in the pipeline.
    for (size_t i = 0; i < numSamples; ++i)
    {
        l[i] = left.process (l[i]);
        r[i] = right.process (r[i]);
    }
}

} // namespace ModellingDSP::ZentrivoDSP
