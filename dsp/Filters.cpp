/*
 * Implements the setters of the filter blocks: each one stores its settings, asks FilterDesign for
 * a complete coefficient set, writes it into the block's draft and publishes it. The audio thread
 * then takes the set whole at its next sample. Clear requests travel through the same hand-over as
 * a raised clear count, so only the audio thread ever touches filter state. Filter, FilterMatched
 * and ProportionalQMatchedCompat map parameter indices or names onto a redesign. IIRCascade and
 * EQ4band build and run groups of Filters.
 */
#include "dsp/Filters.h"

namespace ModellingDSP::ZentrivoDSP
{

namespace
{
    using FilterDesign::FilterType;

    /** A float parameter truncated to a type code; NaN and huge values become -1 (no type). */
    FilterType typeCode (double value) noexcept
    {
        // The range test keeps the cast defined, since converting NaN or an out-of-range double to
        // int is undefined: 1e9 or NaN give -1, while 6.9 truncates to 6.
        return FilterDesign::filterTypeFromCode ((value > -1.0e6 && value < 1.0e6) ? static_cast<int> (value) : -1);
    }

    bool isStateVariableType (FilterType type) noexcept
    {
        return type == FilterType::stateVariableLowPass || type == FilterType::stateVariableHighPass
            || type == FilterType::stateVariableBandPass;
    }
} // namespace

//==============================================================================
QuickFilter::QuickFilter() noexcept
{
    // Designs from the member defaults so the hand-over holds a valid set before the first sample.
    design();
}

void QuickFilter::setup (double newSampleRate, double newCutoff, double newQ, FilterType type) noexcept
{
    sampleRate = newSampleRate;
    cutoff = newCutoff;
    Q = newQ;

    // Any other type leaves the stored mode alone, so setup (..., lowPass) redesigns with the
    // previous state-variable mode.
    if (isStateVariableType (type))
        mode = type;

    design();
}

void QuickFilter::reset (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    design();
}

void QuickFilter::clear() noexcept
{
    // Only raises the clear count; the audio thread zeroes the integrators when it takes the set
    // carrying the new count.
    designs.requestClear();
}

void QuickFilter::design() noexcept
{
    auto s = FilterDesign::stateVariableTuning (cutoff, sampleRate, Q);
    FilterDesign::setStateVariableMix (mode, s);
    // Tuning and mix go out together in one publish, so no sample runs with new tuning and an old
    // mix.
    designs.draft() = s;
    designs.publish();
}

//==============================================================================
RBJFilterSample::RBJFilterSample() noexcept
    : DirectBiquadBlock (20000.0, FilterType::lowPass)
{
    calc_filter_coeffs (type, frequency, sampleRate, Q, gain);
}

void RBJFilterSample::calc_filter_coeffs (FilterType newType, double newFrequency, double newSampleRate, double newQ,
                                          double newGainDb) noexcept
{
    store (newType, newFrequency, newSampleRate, newQ, newGainDb);

    // On a rejected code nothing is published, so the audio thread keeps the last set while the
    // stored fields already hold the new settings.
    if (FilterDesign::cookbook (type, frequency, sampleRate, Q, gain, designs.draft()))
        designs.publish();
}

//==============================================================================
RBJMatchedSample::RBJMatchedSample() noexcept
    : DirectBiquadBlock (1000.0, FilterType::peak)
{
    calc_filter_coeffs (type, frequency, sampleRate, Q, gain);
}

void RBJMatchedSample::calc_filter_coeffs (FilterType newType, double newFrequency, double newSampleRate, double newQ,
                                           double newGainDb) noexcept
{
    store (newType, newFrequency, newSampleRate, newQ, newGainDb);

    FilterDesign::ProportionalQ settings;
    settings.qScale = qScale;
    settings.gainForMaximumQ = gainForMaximumQ;
    settings.maximumQ = maximumQ;
    settings.middleQ = middleQ;
    settings.minimumQ = minimumQ;
    settings.enabled = proportionalQ;

    // When proportional Q does not apply, qRange keeps whatever it held before.
    if (FilterDesign::proportionalQApplies (settings))
    {
        qRange.start = minimumQ;
        qRange.end = maximumQ;
        qRange.interval = 0.0;
        qRange.skew = FilterDesign::proportionalQSkew (settings);
        qRange.symmetricSkew = false;
    }

    const double q = FilterDesign::proportionalQ (Q, gain, settings);

    // designQ changes only on success, so getDesignQ always describes the published set.
    if (FilterDesign::matched (type, frequency, sampleRate, q, gain, designs.draft()))
    {
        designQ = q;
        designs.publish();
    }
}

//==============================================================================
Filter::Filter (FilterType newType, float newFrequency, float newQ, float newGain)
    : Filter (newType, newFrequency, newQ, newGain, true)
{
}

Filter::Filter (FilterType newType, float newFrequency, float newQ, float newGain, bool isEnabled)
    : enabled (isEnabled),
      frequency (newFrequency),
      q (newQ),
      type (newType),
      gain (newGain)
{
    // Gives the new filter a published design at 44.1 kHz before any audio runs.
    reset (44100.0f);
}

void Filter::reset (float newSampleRate)
{
    sampleRate = newSampleRate;
    resetFilters();
}

void Filter::setParameter (int index, float value)
{
    switch (index)
    {
    case Parameter::frequency: frequency = value; break;
    case Parameter::q: q = value; break;
    case Parameter::type: type = typeCode (value); break;
    case Parameter::gain: gain = value; break;
    default: break;
    }

    // Every index redesigns, including unknown ones.
    resetFilters();
}

void Filter::setParameter (juce::String id, float value)
{
    if (id == "frequency")
        frequency = value;
    if (id == "q")
        q = value;
    if (id == "type")
        type = typeCode (value);
    if (id == "gain")
        gain = value;

    // reset stores the unchanged rate and calls resetFilters, so the effect matches the index
    // overload.
    reset (sampleRate);
}

void Filter::resetFilters()
{
    calc_filter_coeffs (type, frequency, sampleRate, q, gain);
}

void Filter::clear()
{
    designs.requestClear();
}

void Filter::calc_filter_coeffs (FilterType newType, double newFrequency, double newSampleRate, double newQ,
                                 double newGainDb)
{
    // Stored before designing, so the getters report these values even when the code is rejected
    // and the previous design stays.
    type = newType;
    frequency = static_cast<float> (newFrequency);
    sampleRate = static_cast<float> (newSampleRate);
    q = static_cast<float> (newQ);
    gain = static_cast<float> (newGainDb);

    if (FilterDesign::filterDesign (newType, newFrequency, newSampleRate, newQ, newGainDb, designs.draft()))
        designs.publish();
}

//==============================================================================
FilterMatched::FilterMatched (FilterType type, float frequency, float q, float gain)
{
    // Designs at 44.1 kHz, the same rate as the sampleRate member default.
    filter.calc_filter_coeffs (type, frequency, 44100.0, q, gain);
}

void FilterMatched::reset (float newSampleRate)
{
    // The inner block redesigns with its own stored settings; this copy of the rate is the one
    // setParameter uses later.
    filter.reset (newSampleRate);
    sampleRate = newSampleRate;
}

void FilterMatched::setParameter (int index, float value)
{
    switch (index)
    {
    case Parameter::frequency: filter.frequency = value; break;
    case Parameter::q: filter.Q = value; break;
    case Parameter::type: filter.type = typeCode (value); break;
    case Parameter::gain: filter.gain = value; break;
    // Returns early, so an unknown index causes no redesign, unlike Filter::setParameter.
    default: return;
    }

    filter.calc_filter_coeffs (filter.type, filter.frequency, sampleRate, filter.Q, filter.gain);
}

//==============================================================================
void ProportionalQMatchedCompat::setParameter (int index, float value)
{
    switch (index)
    {
    case Parameter::frequency: filter.setParameter (FilterMatched::Parameter::frequency, value); break;
    case Parameter::gain:
        gain = value;
        applyGain();
        break;
    case Parameter::fixedQ:
        // Exact comparison: only 1.0 sets the flag.
        fixedQ = (value == 1.0f);
        applyGain();
        break;
    default: break;
    }
}

void ProportionalQMatchedCompat::applyGain()
{
    // One design with the new gain and the Q that goes with it.
    auto& inner = filter.filter;
    inner.gain = gain;
    // The Q comes from the gain and the flag, not from the stored Q, so one design carries both.
    inner.Q = FilterDesign::compatBandQ (gain, fixedQ);
    inner.calc_filter_coeffs (inner.type, inner.frequency, filter.sampleRate, inner.Q, inner.gain);
}

//==============================================================================
void OnePole::reset (float newSampleRate, float newFrequency) noexcept
{
    sampleRate = newSampleRate;
    frequency = newFrequency;

    const auto c = FilterDesign::onePole (sampleRate, frequency);
    omega = c.omega;
    a0 = c.a0;
    b1 = c.b1;
    // These members are the designing thread's copy; only b1 and inputWeight, which
    // processSampleLP uses, go to the audio thread.
    inputWeight = c.inputWeight;

    handover.publish ({ b1, inputWeight });
}

//==============================================================================
void DCBlocker::reset (float newSampleRate)
{
    sampleRate = newSampleRate;
    R = FilterDesign::dcBlockerPole (sampleRate, time);
    designs.draft() = R;
    // requestClear publishes the draft as well, so the new R and the clear arrive in one set
    // without a separate publish.
    designs.requestClear();
}

//==============================================================================
SimpleToneControl::SimpleToneControl() noexcept
{
    pole.reset (44100.0f, 600.0f);
}

void SimpleToneControl::reset (float newSampleRate)
{
    published.stepsPerRamp = FilterDesign::toneRampSteps (newSampleRate);
    // The raised jumpCount makes takeNewSettings snap the ramp to the requested tone instead of
    // ramping there.
    ++published.jumpCount;
    settings.publish (published);
    pole.reset (newSampleRate, 600.0f);
}

void SimpleToneControl::setParameter (int index, float value)
{
    // A non-finite value is dropped, so the ramp never picks up a NaN or an Inf.
    if (index == Parameter::tone && isFiniteSample (value))
        requestedTone.store (value, std::memory_order_relaxed);
}

void SimpleToneControl::takeNewSettings() noexcept
{
    const auto& s = settings.current();
    stepsPerRamp = s.stepsPerRamp;

    // A new jumpCount means a reset happened. Setting lastRequest here stops process from starting
    // a ramp toward the same value.
    if (s.jumpCount != jumpsSeen)
    {
        jumpsSeen = s.jumpCount;
        lastRequest = requestedTone.load (std::memory_order_relaxed);
        current = target = lastRequest;
        countdown = 0;
    }
}

//==============================================================================
void IIRCascade::addFilters (const juce::Array<float>& table)
{
    // Only complete groups are read: with 12 values, groups start at 0 and 5, and the last 2
    // values are ignored.
    for (int i = 0; i + 4 < table.size(); i += 5)
    {
        const auto type = typeCode (table[i]);
        const float frequency = table[i + 1];
        const float q = table[i + 2];
        const float gain = table[i + 3];
        const bool isEnabled = table[i + 4] == 1.0f;

        // Each channel gets its own Filter, so their states stay separate; the OwnedArrays delete
        // them.
        left.add (new Filter (type, frequency, q, gain, isEnabled));
        right.add (new Filter (type, frequency, q, gain, isEnabled));
        gains.add (gain);
        enabledFlags.add (isEnabled);
    }
}

void IIRCascade::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;

    for (auto* list : { &left, &right })
    {
        for (auto* f : *list)
        {
            // The clear raises the clear count, and the reset's publish carries that raised count.
            // The clear therefore survives even if the audio thread only ever sees the later set.
            f->clear();
            f->reset (sampleRate);
        }
    }
}

void IIRCascade::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    // Nothing to process.
    if (numChannels == 0)
        return;

    // Filter by filter over the whole block, the two channels side by side: each sample
    // still meets the filters of its channel in list order, and the two independent
    // channels overlap in the pipeline.
    float* l = block.getChannelPointer (0);
    // A mono block runs only the left list.
    float* r = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    // left and right have the same length because addFilters always appends in pairs.
    for (int k = 0; k < left.size(); ++k)
    {
        auto& fl = *left.getUnchecked (k);

        if (r == nullptr)
        {
            for (size_t i = 0; i < numSamples; ++i)
                l[i] = fl.processEnabled (l[i]);
            continue;
        }

        auto& fr = *right.getUnchecked (k);

        for (size_t i = 0; i < numSamples; ++i)
        {
            l[i] = fl.processEnabled (l[i]);
            r[i] = fr.processEnabled (r[i]);
        }
    }
}

//==============================================================================
EQ4band::EQ4band()
{
    // Type codes are passed as float numbers, because setParameter truncates the type value
    // through typeCode.
    constexpr auto peak = static_cast<float> (FilterDesign::filterTypeCode (FilterType::peak));
    constexpr auto highShelf = static_cast<float> (FilterDesign::filterTypeCode (FilterType::highShelf));

    // StereoProcessor forwards the setting to both instances, and each one redesigns.
    band1.setParameter (Filter::Parameter::type, peak);
    band2.setParameter (Filter::Parameter::type, peak);
    band3.setParameter (Filter::Parameter::type, peak);
    shelf.setParameter (Filter::Parameter::type, highShelf);
}

void EQ4band::reset (float sampleRate)
{
    band1.reset (sampleRate);
    band2.reset (sampleRate);
    band3.reset (sampleRate);
    shelf.reset (sampleRate);
}

StereoProcessor<Filter>& EQ4band::getBand (int index) noexcept
{
    switch (index)
    {
    case 0: return band1;
    case 1: return band2;
    case 2: return band3;
    // Index 3 and every out-of-range index return the shelf.
    default: return shelf;
    }
}

} // namespace ModellingDSP::ZentrivoDSP
