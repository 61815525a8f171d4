/*
 * Runs a high-pass and a low-pass biquad pair over up to two channels, then an output gain, then a
 * dry/wet blend against a copy of the unfiltered input. moduleParameterChanged stores each value
 * in an atomic and, for frequency, Q, level and mix, marks a flag in pending. On the audio thread,
 * applyPendingChanges takes those flags and redesigns only the affected filter pair or retargets
 * the gain or mix, so parameter threads never touch filter state. The two on/off switches are read
 * from their atomics in every block and need no flag. prepareModule rereads every atomic and
 * clears whatever flags are still pending.
 */
#include "modules/utility/HPLPProcessor.h"

#include "dsp/InputOutput.h"
#include "modules/ModuleIds.h"

namespace ViduZuvodari2
{

namespace
{
    constexpr auto highPassType = ModellingDSP::ZentrivoDSP::FilterDesign::FilterType::highPass;
    constexpr auto lowPassType = ModellingDSP::ZentrivoDSP::FilterDesign::FilterType::lowPass;
    // Rate for the constructor's designs and the first prepare, and the fallback when a spec
    // brings no positive rate.
    constexpr double designRate = 44100.0;

    const char* parameterDocument = R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="hp" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="hphz" label="Pawerewrameter 2" type="float" min="22" max="22000" default="22" centre="1000"/>
  <parameter id="hpq" label="Pawerewrameter 2" type="float" min="0.1" max="4" default="0.7" centre="0.7"/>
  <parameter id="lp" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="lphz" label="Pawerewrameter 2" type="float" min="22" max="22000" default="22000" centre="1000"/>
  <parameter id="lpq" label="Pawerewrameter 2" type="float" min="0.1" max="4" default="0.7" centre="0.7"/>
  <parameter id="level" label="Pawerewrameter 2" type="float" min="-100" max="24" default="0" centre="0"/>
  <parameter id="mix" label="Pawerewrameter 2" type="float" min="0" max="100" default="100"/>
</Parameters>)";

    const char* layoutDocument = R"(<Components>
  <background id="transp" image="hplp.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="hphz" parameter="" x="45" y="101" w="77" h="79" text="hz" image="knobtransblue.png"/>
  <knob id="hpq" parameter="" x="128" y="209.5" w="35.5" h="35.5" image="knobtransred.png"/>
  <toggle id="hp" parameter="" x="171.5" y="150.5" w="34" h="33" image="transbutton.png"/>
  <knob id="lphz" parameter="" x="121.5" y="331.5" w="77" h="79" text="hz" image="knobtransblue.png"/>
  <knob id="lpq" parameter="" x="72.5" y="439.5" w="35.5" h="35.5" image="knobtransred.png"/>
  <toggle id="lp" parameter="" x="34" y="382.5" w="34" h="33" image="transbutton.png"/>
  <knob id="level" parameter="" x="45" y="544.5" w="48.5" h="50.5" text="db" image="knobtranswhite.png"/>
  <knob id="mix" parameter="" x="152" y="544.5" w="48.5" h="50.5" text="%" image="knobtranswhite.png"/>
</Components>)";
} // namespace

HPLPProcessor::HPLPProcessor()
    : RackModule ({ ModuleIds::hplp, "HPLP", parameterDocument, layoutDocument })
{
    // Q goes through float so that these designs use exactly the value the Q atomics hold, 0.7f
    // widened, which is what designHighPass and designLowPass would compute; the 22 Hz and 22 kHz
    // corners are the document's defaults.
    const auto q = (double) 0.7f;
    highPassLeft.calc_filter_coeffs (highPassType, 22.0, designRate, q, 0.0);
    highPassRight.calc_filter_coeffs (highPassType, 22.0, designRate, q, 0.0);
    lowPassLeft.calc_filter_coeffs (lowPassType, 22000.0, designRate, q, 0.0);
    lowPassRight.calc_filter_coeffs (lowPassType, 22000.0, designRate, q, 0.0);

    // Unity gain matches the level default of 0 dB.
    level.setGainLinear (1.0f);

    // Usable before the first prepare, like every block.
    prepareToPlay (juce::dsp::ProcessSpec { designRate, 512, 2 });
}

void HPLPProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // A zero or negative rate would make the filter designs meaningless, so the 44.1 kHz design
    // rate is used instead.
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : designRate;

    // Room for a stereo block whatever the layout; the rack hands modules one or two channels.
    const auto channels = juce::jmax<juce::uint32> (2, spec.numChannels);
    // At least one sample, so dryBuffer is never sized empty; processModule skips any block longer
    // than this capacity.
    const auto capacity = juce::jmax<juce::uint32> (1, spec.maximumBlockSize);
    const juce::dsp::ProcessSpec local { sampleRate, capacity, channels };

    // Everything below reads the atomics directly, so flags raised before this point are already
    // covered; clearing them avoids a redundant redesign on the next block.
    pending.clear();

    level.setGainDecibels (levelDb.load());
    level.setRampDurationSeconds (levelRampSeconds);
    level.prepare (local); // the ramp jumps to its target

    // Sized without keeping old contents or clearing, and the allocation is reused when it is
    // large enough; each block writes and reads only its first n samples of the first channels.
    dryBuffer.setSize ((int) channels, (int) capacity, false, false, true);
    // Percent becomes a proportion and is clamped: 100 gives 1.0 (fully filtered), 25 gives 0.25.
    mixer.setWetMixProportion (juce::jlimit (0.0f, 1.0f, mixPercent.load() / 100.0f));
    mixer.prepare (local); // the mix jumps to its target

    designHighPass();
    designLowPass();
}

void HPLPProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    // A toggle counts as on only at exactly 1.0, and any other value is off; this is computed for
    // every id but stored only for hp and lp.
    const bool on = value == 1.0f;
    std::uint32_t flag = 0;

    // The switches raise no flag because processModule reads them afresh in each block, so a
    // change takes effect at the next block with no redesign.
    if (id == "hp")
        highPassOn.store (on, std::memory_order_relaxed);
    if (id == "lp")
        lowPassOn.store (on, std::memory_order_relaxed);

    // The frequency and Q of one filter share a flag, so a change to either redesigns both
    // channels of that pair with the latest stored pair of values.
    if (id == "hphz")
    {
        highPassFrequency.store (value, std::memory_order_relaxed);
        flag |= highPassDesign;
    }
    if (id == "hpq")
    {
        highPassQ.store (value, std::memory_order_relaxed);
        flag |= highPassDesign;
    }
    if (id == "lphz")
    {
        lowPassFrequency.store (value, std::memory_order_relaxed);
        flag |= lowPassDesign;
    }
    if (id == "lpq")
    {
        lowPassQ.store (value, std::memory_order_relaxed);
        flag |= lowPassDesign;
    }
    if (id == "level")
    {
        levelDb.store (value, std::memory_order_relaxed);
        flag |= levelTarget;
    }
    if (id == "mix")
    {
        mixPercent.store (value, std::memory_order_relaxed);
        flag |= mixTarget;
    }

    // Ids not handled here, such as power, leave flag at zero and mark nothing.
    if (flag != 0)
        pending.mark (flag);
}

void HPLPProcessor::designHighPass() noexcept
{
    const double f = highPassFrequency.load (std::memory_order_relaxed);
    const double q = highPassQ.load (std::memory_order_relaxed);
    // Left and right get identical coefficients; each keeps its own sample history.
    highPassLeft.calc_filter_coeffs (highPassType, f, sampleRate, q, 0.0);
    highPassRight.calc_filter_coeffs (highPassType, f, sampleRate, q, 0.0);
}

void HPLPProcessor::designLowPass() noexcept
{
    // A corner above Nyquist (22 kHz at 32 kHz) is held below it by the cookbook design.
    const double f = lowPassFrequency.load (std::memory_order_relaxed);
    const double q = lowPassQ.load (std::memory_order_relaxed);
    lowPassLeft.calc_filter_coeffs (lowPassType, f, sampleRate, q, 0.0);
    lowPassRight.calc_filter_coeffs (lowPassType, f, sampleRate, q, 0.0);
}

void HPLPProcessor::applyPendingChanges() noexcept
{
    // The flags raised since they were last taken; each redesign or retarget below uses whatever
    // value the atomic holds now.
    const auto flags = pending.take();
    if (flags == 0)
        return;

    if ((flags & highPassDesign) != 0)
        designHighPass();
    if ((flags & lowPassDesign) != 0)
        designLowPass();
    // Only the target changes; the Gain object ramps to it over levelRampSeconds (20 ms), as set
    // in prepareModule.
    if ((flags & levelTarget) != 0)
        level.setGainDecibels (levelDb.load (std::memory_order_relaxed));
    // The same clamped percent-to-proportion mapping as prepareModule.
    if ((flags & mixTarget) != 0)
        mixer.setWetMixProportion (juce::jlimit (0.0f, 1.0f, mixPercent.load (std::memory_order_relaxed) / 100.0f));
}

void HPLPProcessor::processModule (Context context) noexcept
{
    // Capped by dryBuffer's channel count (at least two) so the dry copy fits; any further output
    // channels are left as they came.
    const auto channels = juce::jmin (context.getOutputBlock().getNumChannels(), (size_t) dryBuffer.getNumChannels());
    const auto n = context.getOutputBlock().getNumSamples();
    // A block with no channels, or one longer than the prepared capacity, passes through
    // unprocessed instead of overrunning dryBuffer.
    if (channels == 0 || n > (size_t) dryBuffer.getNumSamples())
        return;

    auto block = context.getOutputBlock().getSubsetChannelBlock (0, channels);

    // Exactly this piece of the input, no more: the mixer keeps its dry samples in a FIFO.
    auto dry = juce::dsp::AudioBlock<float> (dryBuffer).getSubsetChannelBlock (0, channels).getSubBlock (0, n);
    // The copy is taken before filtering, so the mixer's dry path is the untouched input.
    dry.copyFrom (block);

    // Filters channel 0 with the left filter and, in stereo, channel 1 with the right; each sample
    // is filtered in double and narrowed back to float.
    auto run = [&] (ModellingDSP::ZentrivoDSP::RBJFilterSample& left, ModellingDSP::ZentrivoDSP::RBJFilterSample& right)
    {
        auto* l = block.getChannelPointer (0);
        for (size_t i = 0; i < n; ++i)
            l[i] = (float) left.filter (l[i]);

        if (channels > 1)
        {
            auto* r = block.getChannelPointer (1);
            for (size_t i = 0; i < n; ++i)
                r[i] = (float) right.filter (r[i]);
        }
    };

    // The high-pass runs before the low-pass, and either can be skipped on its own.
    if (highPassOn.load (std::memory_order_relaxed))
        run (highPassLeft, highPassRight);

    if (lowPassOn.load (std::memory_order_relaxed))
        run (lowPassLeft, lowPassRight);

    // Level acts only on the filtered path, so at mix 0 it has no effect on the output.
    ModellingDSP::ZentrivoDSP::processGain (level, block);

    // The dry samples are pushed before the wet block is mixed, and the block ends up holding the
    // two blended by the mix proportion.
    mixer.pushDrySamples (dry);
    mixer.mixWetSamples (block);
}

} // namespace ViduZuvodari2
