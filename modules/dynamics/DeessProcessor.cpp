/*
 * A de-esser on the shared RackModule steps: parameter listeners store each value and mark what it
 * affects, and the audio thread takes those marks at the start of a block and applies them to the
 * compressor, the key filters and the level-and-mix output. Each block the key is the mid of the
 * input band-passed around "hz"; it either replaces the audio when "key" is on or drives the
 * compressor as side chain, followed by level and blend. The meter needle compares input and
 * output peaks of the left channel.
 */
#include "modules/dynamics/DeessProcessor.h"

#include "modules/ModuleIds.h"

#include <cmath>

namespace ViduZuvodari2
{

namespace
{
    constexpr double designRate = 44100.0;

    // In the order of DeessProcessor::Parameter.
    constexpr const char* parameterIds[] = { "threshold", "ratio", "hz", "q", "key", "level", "mix" };
    static_assert (std::size (parameterIds) == DeessProcessor::parameterCount);

    const char* parameterDocument = R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="threshold" label="Pawerewrameter 2" type="float" min="-100" max="0" default="0" centre="-30"/>
  <parameter id="ratio" label="Pawerewrameter 2" type="float" min="2" max="25" default="8"/>
  <parameter id="hz" label="Pawerewrameter 2" type="float" min="22" max="22000" default="5000" centre="5000"/>
  <parameter id="q" label="Pawerewrameter 2" type="float" min="0.1" max="4" default="0.7" centre="0.7"/>
  <parameter id="key" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
  <parameter id="level" label="Pawerewrameter 2" type="float" min="-100" max="24" default="0" centre="0"/>
  <parameter id="mix" label="Pawerewrameter 2" type="float" min="0" max="100" default="100"/>
</Parameters>)";

    const char* layoutDocument = R"(<Components>
  <background id="transp" image="Deessor.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="threshold" parameter="" x="88" y="96" w="77" h="79" text="db" image="knobtransblue.png"/>
  <knob id="q" parameter="" x="109" y="323" w="35.5" h="35.5" image="knobtransred.png"/>
  <knob id="hz" parameter="" x="108.5" y="239" w="35.5" h="35.5" text="hz" image="knobtransred.png"/>
  <knob id="ratio" parameter="" x="102" y="414" w="48.5" h="50.5" text="ratio" image="knobtransblue.png"/>
  <knob id="level" parameter="" x="45" y="544.5" w="48.5" h="50.5" text="db" image="knobtranswhite.png"/>
  <knob id="mix" parameter="" x="152" y="544.5" w="48.5" h="50.5" text="%" image="knobtranswhite.png"/>
  <toggle id="key" parameter="" x="162.5" y="226.5" w="34" h="33" image="transbuttonkey.png"/>
  <vu id="vu" image="myled2.png" frames="61" x="50" y="80" w="26" h="28"/>
</Components>)";

    using ModellingDSP::ZentrivoDSP::FilterDesign::FilterType;
} // namespace

DeessProcessor::DeessProcessor()
    : RackModule ({ ModuleIds::deessor, "Deessor", parameterDocument, layoutDocument, ModuleDescription::noOversampling,
                    true, true })
{
    // The compressors keep their own defaults but for the ratio.
    compressor.setParameter (1, defaultRatio);

    // Sends every current value, defaults included, through moduleParameterChanged so the stored
    // values are filled before the first prepare.
    announceEveryParameter();

    // Prepares at 44.1 kHz, 512 samples, stereo so filters are designed and buffers sized before
    // the host prepares the module.
    prepareToPlay (juce::dsp::ProcessSpec { designRate, 512, 2 });
}

void DeessProcessor::moduleParameterChanged (const juce::String& id, float v)
{
    // One mark per parameter in parameterIds order; "hz" and "q" share the key filter redesign,
    // and "key" marks nothing because processModule reads it directly each block.
    static constexpr std::uint32_t marks[] = { thresholdChanged, ratioChanged, keyFiltersChanged, keyFiltersChanged, 0,
                                               levelChanged,     mixChanged };
    static_assert (std::size (marks) == parameterCount);

    for (size_t i = 0; i < values.size(); ++i)
        if (id == parameterIds[i])
        {
            values[i].store (v, std::memory_order_relaxed);
            if (marks[i] != 0)
                pending.mark (marks[i]);
        }
}

void DeessProcessor::apply (std::uint32_t changes) noexcept
{
    if ((changes & thresholdChanged) != 0)
        compressor.setParameter (0, value (threshold));
    if ((changes & ratioChanged) != 0)
        compressor.setParameter (1, value (ratio));

    if ((changes & keyFiltersChanged) != 0)
        for (auto& f : keyFilters)
            f.calc_filter_coeffs (FilterType::bandPass, value (hz), sampleRate, value (q), 0.0);

    if ((changes & levelChanged) != 0)
        output.setLevelDecibels (value (level));

    if ((changes & mixChanged) != 0)
        output.setMixPercent (value (mix));
}

void DeessProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // A spec without a positive rate falls back to the design rate.
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : designRate;
    const auto maximumBlock = juce::jmax<juce::uint32> (1, spec.maximumBlockSize);

    // Marks are dropped because apply below designs everything from the stored values anyway;
    // jumpToTargets then starts level and blend at their targets instead of ramping from earlier
    // ones.
    pending.clear();
    inputMeter.reset ((float) sampleRate);
    outputMeter.reset ((float) sampleRate);
    compressor.reset ((float) sampleRate);

    keyBuffer.setSize (2, (int) maximumBlock, false, false, true);
    output.prepare (sampleRate, maximumBlock);

    apply (everything);
    output.jumpToTargets();
}

void DeessProcessor::applyPendingChanges() noexcept
{
    if (const auto changes = pending.take(); changes != 0)
        apply (changes);
}

void DeessProcessor::processModule (Context context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto n = block.getNumSamples();
    // At most two channels are processed, matching the two-channel key buffer and LevelAndMix;
    // further channels pass untouched.
    const auto channels = juce::jmin<size_t> (2, block.getNumChannels());
    if (channels == 0 || n == 0)
        return;

    auto audio = block.getSubsetChannelBlock (0, channels);
    inputMeter.getGain (audio, true, false);

    auto keyBlock = juce::dsp::AudioBlock<float> (keyBuffer).getSubBlock (0, n).getSubsetChannelBlock (0, channels);
    keyBlock.copyFrom (audio);
    // Kept before the compressor changes the audio, so the blend mixes against the untreated
    // input.
    output.keepDry (audio);

    // The key is the mid, band-passed: each channel through its own filter.
    auto* k0 = keyBlock.getChannelPointer (0);
    if (channels >= 2)
    {
        auto* k1 = keyBlock.getChannelPointer (1);
        // Both key channels receive the mid (L+R)/2, e.g. 0.4 and 0.2 give 0.3 in each; each then
        // passes its own filter.
        for (size_t i = 0; i < n; ++i)
            k0[i] = k1[i] = (k0[i] + k1[i]) * 0.5f;
        for (size_t i = 0; i < n; ++i)
            k1[i] = (float) keyFilters[1].filter (k1[i]);
    }
    for (size_t i = 0; i < n; ++i)
        k0[i] = (float) keyFilters[0].filter (k0[i]);

    // Listen mode: the output is the band-passed key itself, skipping the compressor, output
    // meter, level and mix.
    if (values[key].load (std::memory_order_relaxed) == 1.0f)
    {
        audio.copyFrom (keyBlock);
        return;
    }

    juce::dsp::ProcessContextReplacing<float> keyContextForCompressor (keyBlock);
    // The audio is compressed with the band-passed key as the compressor's side-chain input.
    compressor.processBlock (juce::dsp::ProcessContextReplacing<float> (audio), &keyContextForCompressor);
    outputMeter.getGain (audio, true, false);

    output.finish (audio);
}

float DeessProcessor::needleFor (float inputPeak, float outputPeak) noexcept
{
    // Silent, negative or NaN input peaks give a resting needle of 0.
    if (! (inputPeak > 0.0f))
        return 0.0f;
    // Example: output 0.6 against input 1.0 gives 0.6*0.6 = 0.36, square root 0.6, needle 0.4; an
    // output of at least input/0.6 clamps to 1 and reads 0, and a silent output reads 1.
    return 1.0f - std::sqrt (juce::jlimit (0.0f, 1.0f, 0.6f * outputPeak / inputPeak));
}

float DeessProcessor::getVU (int)
{
    // Off, the needle rests at 0; the channel argument is ignored.
    if (! isPowered())
        return 0.0f;
    return needleFor (inputMeter.outLeft.load (std::memory_order_relaxed),
                      outputMeter.outLeft.load (std::memory_order_relaxed));
}

} // namespace ViduZuvodari2
