/*
 * Implements a channel equaliser and the module that wraps it. Each channel's QuonLowBand runs an
 * 80 Hz all-pass, then a pair of low shelves, then a pair of high shelves. calc() reads their
 * frequencies, Qs and gains from eleven-entry tables by the knob amounts and publishes the
 * finished designs through a hand-over that beginBlock picks up, so processing always sees a whole
 * set. QuonProcessor stores parameter changes in atomics with marks, runs calc() from
 * applyPendingChanges, and processes the equaliser, then the transformer section, then the output
 * level.
 */
#include "modules/eq/QuonProcessor.h"

#include "dsp/InputOutput.h"
#include "modules/ModuleIds.h"

namespace ViduZuvodari2
{

namespace FilterDesign = ModellingDSP::ZentrivoDSP::FilterDesign;
using FilterDesign::FilterType;

// clang-format off
const QuonLowBand::Table QuonLowBand::lowBoostFrequency { 8759.37f, 8759.37f, 5138.28f, 2122.76f, 962.69f, 558.87f, 384.17f, 308.47f, 259.80f, 248.32f, 234.79f };
// Each table holds one entry per 0.1 of amount, from 0 to 1. The gain tables start at 0 dB, so an
// amount of 0 leaves the low shelves flat.
const QuonLowBand::Table QuonLowBand::lowBoostQ { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.49f, 0.485f, 0.48f, 0.46f, 0.45f, 0.45f };
const QuonLowBand::Table QuonLowBand::lowBoostGain { 0.0f, 0.19f, 0.79f, 2.07f, 4.62f, 7.79f, 10.88f, 13.27f, 15.11f, 16.0f, 16.56f };
const QuonLowBand::Table QuonLowBand::lowCutFrequency { 11061.51f, 11061.51f, 8190.07f, 3922.36f, 1962.59f, 1154.0f, 818.15f, 641.71f, 522.29f, 459.19f, 432.23f };
const QuonLowBand::Table QuonLowBand::lowCutQ { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.49f, 0.47f, 0.46f, 0.44f, 0.43f, 0.43f };
const QuonLowBand::Table QuonLowBand::lowCutGain { 0.0f, -0.34f, -1.1f, -2.62f, -5.41f, -9.03f, -12.22f, -15.09f, -17.67f, -19.51f, -20.32f };
// clang-format on

float QuonLowBand::interp (const Table& table, float v) noexcept
{
    // Scales the amount to a table position: v = 0.35 gives p = 3.5, so the result lies halfway
    // between entries 3 and 4, e.g. (2.07 + 4.62) / 2 = 3.345 dB in lowBoostGain.
    const float p = v * (float) (tableSize - 1);
    if (! (p >= 0.0f)) // also NaN
        return table[0];
    // Positions past the end are capped before the int conversion; any v of 1 or more returns the
    // last entry.
    const int i = p < (float) tableSize ? (int) p : tableSize;
    if (i >= tableSize - 1)
        return table[tableSize - 1];
    const float t = p - (float) i;
    return (1.0f - t) * table[(size_t) i] + t * table[(size_t) i + 1];
}

QuonLowBand::QuonLowBand() noexcept
{
    // The all-pass is designed only here and in reset, never in calc().
    filters[allPass].calc_filter_coeffs (FilterType::allPass, 80.0, sampleRate, 0.7, 0.0);
    filters[lowBoost].calc_filter_coeffs (FilterType::lowShelf, 1000.0, sampleRate, 0.5, 0.0);
    filters[lowCut].calc_filter_coeffs (FilterType::lowShelf, 1000.0, sampleRate, 0.5, 0.0);
    filters[highBoost].calc_filter_coeffs (FilterType::highShelf, 1000.0, sampleRate, 0.5, 0.0);
    filters[highCut].calc_filter_coeffs (FilterType::highShelf, 1000.0, sampleRate, 0.5, 0.0);

    // calc() gives every shelf its design (the high boost's type among them), then the rate.
    calc();
    // Sets the rate to 44.1 kHz, redesigns the all-pass there, bumps the clear count and runs
    // calc() again, so construction ends with a published set.
    reset (44100.0);
}

void QuonLowBand::calc() noexcept
{
    // Each amount is read once, so all four shelves of one design use the same values.
    const float la = lowAmount.load (std::memory_order_relaxed);
    const float ha = highAmount.load (std::memory_order_relaxed);
    const float lc = lowCurve.load (std::memory_order_relaxed);
    const float hc = highCurve.load (std::memory_order_relaxed);

    // Low section: a boost applies both shelves in full; a cut keeps a fifth of the boost
    // shelf against four fifths of the cut shelf.
    const float a = std::abs (la);
    // The low curve arrives unscaled (-10..10), so this factor runs from 1.6 down to 0.4. At curve
    // 0 and amount 0.5, the frequency is 558.87 x 0.66 = 368.9 Hz before limit.
    const float lbFrequency = limit ((lc * -0.2f * 0.3f + 1.0f) * interp (lowBoostFrequency, a) * 0.66f);
    const float lbGain = interp (lowBoostGain, a) * (la > 0.0f ? 1.0f : 0.2f);
    filters[lowBoost].calc_filter_coeffs (FilterType::lowShelf, (double) lbFrequency, sampleRate,
                                          (double) interp (lowBoostQ, a), (double) lbGain);

    // The curve moves the cut shelf the other way, by a factor from 0.64 (curve -10) to 1.36
    // (curve 10).
    const float lcFrequency = limit (interp (lowCutFrequency, a) * 0.66f * (lc * 0.12f * 0.3f + 1.0f));
    // With amount -0.5 the pair gets 7.79 x 0.2 = 1.558 dB and -9.03 x 0.8 = -7.224 dB; with +0.5
    // they get 7.79 and -9.03 dB in full.
    const float lcGain = interp (lowCutGain, a) * (la > 0.0f ? 1.0f : 0.8f);
    filters[lowCut].calc_filter_coeffs (FilterType::lowShelf, (double) lcFrequency, sampleRate,
                                        (double) interp (lowCutQ, a), (double) lcGain);

    // High section: the same tables read from the far end by the shape of the high amount.
    const float s = ha > 0.0f ? 0.3f * ha + 0.7f : -0.2f * ha - 0.8f;
    const float h = std::abs (s);

    // Placed from the top of the range: at h = 0.8, (22000 - 259.80 x 0.66) x 0.03 = 654.9 Hz.
    // Across h from 0.6 to 1, it stays between about 652.4 and 655.4 Hz.
    const float hbFrequency = limit ((22000.0f - interp (lowBoostFrequency, h) * 0.66f) * 0.03f);
    // A boost (s > 0) keeps 0.6 of the table gain; a cut keeps 0.2.
    const float hbGain = interp (lowBoostGain, h) * (s > 0.0f ? 0.6f : 0.2f);
    filters[highBoost].calc_filter_coeffs (FilterType::highShelf, (double) hbFrequency, sampleRate,
                                           (double) interp (lowBoostQ, h), (double) hbGain);

    // The high curve also arrives unscaled. At 0, m = 1; at 2, m = 1 + 5 x 1.5 = 8.5 with a boost,
    // or 6.5 with a cut. Negative curves use 12.5 per step, so -2 gives m = -24.
    const float m = hc > 0.0f ? 1.0f + 2.5f * hc * (s < 0.0f ? 1.1f : 1.5f) : 1.0f + 2.5f * hc * 5.0f;
    const float hcFrequency = limit ((22000.0f - interp (lowCutFrequency, h) * 0.66f * m) * 0.03f);
    const float hcGain = interp (lowCutGain, h) * (s > 0.0f ? 0.6f : 0.8f);
    filters[highCut].calc_filter_coeffs (FilterType::highShelf, (double) hcFrequency, sampleRate,
                                         (double) interp (lowCutQ, h), (double) hcGain);

    // Copies every design into the draft, together with the high weight and the clear count, then
    // publishes the draft as one set.
    for (size_t k = 0; k < (size_t) numFilters; ++k)
        drafted.designs[k] = filters[k].getCoefficients();
    // Scales the high shelves' effect in runBand; 0 removes it entirely.
    drafted.highWeight = std::abs (ha);
    handover.publish (drafted);
}

void QuonLowBand::reset (double newSampleRate) noexcept
{
    // A rate of zero or below falls back to 44.1 kHz.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    filters[allPass].calc_filter_coeffs (FilterType::allPass, 80.0, sampleRate, 0.7, 0.0);
    // Bumping the count makes beginBlock clear the filter states once the set carrying it arrives,
    // so old state is not run at the new rate; calc() then publishes that set.
    ++drafted.clearCount;
    calc();
}

void QuonLowBand::beginBlock() noexcept
{
    // States are cleared only when the newly taken set carries a new clear count; a plain
    // parameter change keeps the filter memory running.
    if (handover.refresh() && handover.current().clearCount != clearsSeen)
    {
        clearsSeen = handover.current().clearCount;
        for (auto& st : states)
            st.clear();
    }
}

namespace
{
    using States = std::array<ModellingDSP::ZentrivoDSP::DirectBiquadState, QuonLowBand::numFilters>;

    inline float runBand (const QuonLowBand::Set& set, States& st, float x) noexcept
    {
        // Every shelf below works on the all-pass output.
        const float a = (float) st[QuonLowBand::allPass].tick (set.designs[QuonLowBand::allPass], (double) x);

        // Both low shelves see the all-pass output: the boost adds its difference, the cut
        // removes its own.
        const double da = (double) a;
        const double lb = st[QuonLowBand::lowBoost].tick (set.designs[QuonLowBand::lowBoost], da);
        const double lc = st[QuonLowBand::lowCut].tick (set.designs[QuonLowBand::lowCut], da);
        // Expands to lb + lc - a, so each shelf adds only the change it makes to its input.
        const float s = a + (float) (lb - da) - (float) (da - lc);

        // Both high shelves see the low section's output, weighted by the high amount.
        const double ds = (double) s;
        const double hb = st[QuonLowBand::highBoost].tick (set.designs[QuonLowBand::highBoost], ds);
        const double hc = st[QuonLowBand::highCut].tick (set.designs[QuonLowBand::highCut], ds);
        const float w = set.highWeight;
        // Expands to s + w (hb + hc - 2s): w = 0 passes the low section's output unchanged, and w
        // = 1 gives hb + hc - s.
        return s + w * (float) (hb - ds) - w * (float) (ds - hc);
    }
} // namespace

float QuonLowBand::process (float x) noexcept
{
    // Runs one sample on the current set. It does not call beginBlock, so a new set is seen only
    // after QuonEQStereo's beginBlock.
    return runBand (handover.current(), states, x);
}

void QuonLowBand::processBlock (float* data, size_t numSamples) noexcept
{
    const Set& set = handover.current();
    auto st = states; // kept in registers through the loop
    for (size_t i = 0; i < numSamples; ++i)
        data[i] = runBand (set, st, data[i]);
    // Writes the advanced states back for the next block.
    states = st;
}

void QuonLowBand::processPair (QuonLowBand& left, float* l, QuonLowBand& right, float* r, size_t numSamples) noexcept
{
    // Stage by stage over short pieces, both channels in each loop, so that the recursions of
    // the two channels (and of the two shelves of a section) overlap. Every sample meets the
    // same arithmetic in the same order as in runBand.
    const Set& setL = left.handover.current();
    const Set& setR = right.handover.current();
    // As in processBlock, both channels' states are worked on as local copies and written back at
    // the end.
    auto sL = left.states, sR = right.states;
    // The piece length bounds the scratch arrays; 150 samples run as pieces of 64, 64 and 22.
    constexpr size_t piece = 64;
    float aL[piece], aR[piece];

    for (size_t start = 0; start < numSamples; start += piece)
    {
        const size_t n = juce::jmin (piece, numSamples - start);
        float* pl = l + start;
        float* pr = r + start;

        // Each stage finishes all samples of the piece before the next stage starts. Since each
        // filter keeps its own state, every sample gets the same result as in sample-by-sample
        // order.
        for (size_t i = 0; i < n; ++i)
        {
            aL[i] = (float) sL[allPass].tick (setL.designs[allPass], (double) pl[i]);
            aR[i] = (float) sR[allPass].tick (setR.designs[allPass], (double) pr[i]);
        }

        for (size_t i = 0; i < n; ++i)
        {
            const double dl = (double) aL[i], dr = (double) aR[i];
            const double lbL = sL[lowBoost].tick (setL.designs[lowBoost], dl);
            const double lcL = sL[lowCut].tick (setL.designs[lowCut], dl);
            const double lbR = sR[lowBoost].tick (setR.designs[lowBoost], dr);
            const double lcR = sR[lowCut].tick (setR.designs[lowCut], dr);
            // Overwrites the all-pass values with the low section's output, which the last stage
            // reads.
            aL[i] = aL[i] + (float) (lbL - dl) - (float) (dl - lcL);
            aR[i] = aR[i] + (float) (lbR - dr) - (float) (dr - lcR);
        }

        // Weights are read per piece from sets that stay fixed for the whole call.
        const float wL = setL.highWeight, wR = setR.highWeight;
        for (size_t i = 0; i < n; ++i)
        {
            const double dl = (double) aL[i], dr = (double) aR[i];
            const double hbL = sL[highBoost].tick (setL.designs[highBoost], dl);
            const double hcL = sL[highCut].tick (setL.designs[highCut], dl);
            const double hbR = sR[highBoost].tick (setR.designs[highBoost], dr);
            const double hcR = sR[highCut].tick (setR.designs[highCut], dr);
            // The block is written only after all three stages have run.
            pl[i] = aL[i] + wL * (float) (hbL - dl) - wL * (float) (dl - hcL);
            pr[i] = aR[i] + wR * (float) (hbR - dr) - wR * (float) (dr - hcR);
        }
    }

    left.states = sL;
    right.states = sR;
}

void QuonEQStereo::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    // With no channels, nothing runs, not even beginBlock.
    if (numChannels == 0)
        return;

    // Takes any newly published set before processing. The second band does so only in the stereo
    // branch, and channels past the second are not processed.
    bands[0].beginBlock();
    if (numChannels == 1)
    {
        bands[0].processBlock (block.getChannelPointer (0), block.getNumSamples());
        return;
    }

    // Both channels in one loop: their two independent chains overlap in the pipeline.
    bands[1].beginBlock();
    QuonLowBand::processPair (bands[0], block.getChannelPointer (0), bands[1], block.getChannelPointer (1),
                              block.getNumSamples());
}

//==============================================================================
const char* QuonProcessor::parameterDocument()
{
    // Low and high reach the band divided by 10; the curves reach it unscaled.
    return R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="low" label="Pawerewrameter 2" type="float" min="-10" max="10" default="0"/>
  <parameter id="lowcurve" label="Pawerewrameter 2" type="float" min="-10" max="10" default="0"/>
  <parameter id="high" label="Pawerewrameter 2" type="float" min="-10" max="10" default="0"/>
  <parameter id="highcurve" label="Pawerewrameter 2" type="float" min="-10" max="10" default="0"/>
  <parameter id="gain" label="Pawerewrameter 2" type="float" min="0" max="10" default="0"/>
  <parameter id="level" label="Pawerewrameter 2" type="float" min="-16" max="16" default="0"/>
</Parameters>)";
}

const char* QuonProcessor::layoutDocument()
{
    return R"(<Components>
  <background id="quon" image="Quonbg2.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="gain" parameter="" x="26" y="116.5" w="70.5" h="70.5" image="quon3.png"/>
  <knob id="level" parameter="" x="149" y="116.5" w="70.5" h="70.5" image="quon3.png"/>
  <knob id="low" parameter="" x="26" y="261.5" w="70.5" h="70.5" image="quon3.png"/>
  <knob id="lowcurve" parameter="" x="149" y="261.5" w="70.5" h="70.5" image="quon3.png"/>
  <knob id="high" parameter="" x="26" y="404" w="70.5" h="70.5" image="quon3.png"/>
  <knob id="highcurve" parameter="" x="149" y="404" w="70.5" h="70.5" image="quon3.png"/>
</Components>)";
}

QuonProcessor::QuonProcessor()
    : RackModule ({ ModuleIds::channelQuon, "Channel Quon", parameterDocument(), layoutDocument(),
                    maximumOversamplingIndex, true, false, "Channel Quon" })
{
    // Fixed settings for the transformer section. Only gain has a matching module parameter, and
    // moduleParameterChanged replaces it with driveFor's value when that parameter changes.
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "attack", 90.38f },
             { "release", 24.4f },
             { "gain", 0.3122f },
             { "bias", 0.1959f },
             { "mixShape", 1.0f },
             { "isTransient", 0.0f },
             { "isTransientMultiply", 0.0f },
             { "feedbackGain", 0.11f },
             { "feedbackBias", 0.65f },
             { "feedbackBiasEnabled", 1.0f },
         })
        transformers.parameterChanged (id, value);

    // The level stays at unity until the level parameter arrives.
    level.setGainLinear (1.0f);
    level.setRampDurationSeconds (levelRampSeconds);

    // The section's process runs between the equaliser and the level in processModule; its prepare
    // passes the spec on to the transformers.
    getSection()->setSection ([this] (juce::dsp::ProcessSpec spec) { transformers.prepare (spec); },
                              [this] (Context context) { transformers.process (context); });

    announceEveryParameter();
}

void QuonProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    if (id == "gain")
    {
        // The transformer takes a non-finite drive as no change; its own hand-over carries
        // the new drive to the audio thread. The id is passed on as it came (no string made).
        transformers.parameterChanged (id, driveFor (juce::jlimit (0.0f, 10.0f, value)));
        return;
    }

    if (id == "level")
    {
        // Non-finite levels become 0 dB.
        levelDb.store (std::isfinite (value) ? value : 0.0f, std::memory_order_relaxed);
        pending.mark (levelFlag);
        return;
    }

    // Amounts go in divided by 10, to the -1..1 range over which the tables are read; the curves
    // go in as they are.
    if (id == "low")
        equaliser.setLowAmount (value / 10.0f);
    else if (id == "lowcurve")
        equaliser.setLowCurve (value);
    else if (id == "high")
        equaliser.setHighAmount (value / 10.0f);
    else if (id == "highcurve")
        equaliser.setHighCurve (value);
    else
        return;

    pending.mark (equaliserFlag);
}

void QuonProcessor::applyPendingChanges() noexcept
{
    // Marks are taken once, so both flags set before this call are handled together.
    const auto changed = pending.take();

    if ((changed & equaliserFlag) != 0)
        equaliser.calc();

    if ((changed & levelFlag) != 0)
        level.setGainDecibels (levelDb.load (std::memory_order_relaxed)); // 0 at -100 dB and below
}

void QuonProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    const double rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;

    // Every current value at the new rate: the level at its target, the designs redone.
    pending.clear();
    level.setGainDecibels (levelDb.load (std::memory_order_relaxed));
    level.setRampDurationSeconds (levelRampSeconds);
    // At least one sample per block and two channels, whatever the spec says.
    level.prepare (
        { rate, juce::jmax<juce::uint32> (1, spec.maximumBlockSize), juce::jmax<juce::uint32> (2, spec.numChannels) });
    // Jumps the smoothed gain to its target, so playback starts at the set level without a ramp.
    level.reset();
    // Passes the new rate on to the equaliser.
    equaliser.reset (rate);
}

void QuonProcessor::processModule (Context context) noexcept
{
    // Order: equaliser, then transformer section, then output level.
    equaliser.process (context);
    getSection()->process (context);
    ModellingDSP::ZentrivoDSP::processGain (level, context.getOutputBlock());
}

} // namespace ViduZuvodari2
