/*
 * Builds the Optora levelling module. The constructor loads fixed tube-stage and compressor
 * tables, then sends one threshold, ratio and knee set from the stored knob values.
 * moduleParameterChanged only stores atomics and marks bits in pending. Each block,
 * applyPendingChanges takes those bits and applyChanges turns them into make-up gain, mix and
 * compressor updates. processModule keeps a dry copy, runs the oversampled section (compressor,
 * tone shelves, fixed gain, make-up, preamp) and blends the dry copy back through dryMix. getVU
 * shows the compressor's gain reduction.
 */
#include "modules/dynamics/OptoraProcessor.h"

#include "dsp/InputOutput.h"
#include "modules/ModuleIds.h"
#include "modules/dynamics/RackCompressorProcessor.h"

#include <cmath>
#include <utility>

namespace ViduZuvodari2
{

namespace
{
    using Parameter = ModellingDSP::ZentrivoDSP::AnalogCompressorV2::Parameter;

    // A 0...100 range skewed so that proportion 0.5 maps exactly onto centre: knob 50 lands on
    // centre.
    juce::NormalisableRange<float> skewedRange (float centre)
    {
        juce::NormalisableRange<float> range (0.0f, 100.0f);
        range.setSkewForCentre (centre);
        return range;
    }

    // Built when the program loads, never on the audio thread that reads them.
    const juce::NormalisableRange<float> gainRange = skewedRange (81.21f);
    const juce::NormalisableRange<float> reductionRange = skewedRange (68.23f);

    // Knob percent to a clamped 0...1. NaN fails knob == knob and becomes 0, so a NaN knob reads
    // as fully down.
    float knobProportion (float knob) noexcept
    {
        return knob == knob ? juce::jlimit (0.0f, 1.0f, knob / 100.0f) : 0.0f;
    }

    // The tube stage's fixed settings. "Gain" and "GainDB" are not the stage's ids (its input
    // gain is "gain"), so they leave the stage's input gain at unity.
    constexpr std::pair<const char*, float> preampSettings[] = {
        { "B1Freq", 80.0f }, { "B1Q", 0.5f },       { "B1Gain", 0.0f },  { "B2Freq", 12000.0f }, { "B2Q", 0.2f },
        { "B2Gain", 0.0f },  { "B3Freq", 227.78f }, { "B3Q", 0.1f },     { "B3Gain", 0.0f },     { "HSFreq", 9000.0f },
        { "HSQ", 0.5f },     { "HSGain", 0.0f },    { "Gain", 23.15f },  { "GainDB", 0.0f },     { "bias", 0.02f },
        { "grid", 1.5f },    { "tubegain", 1.0f },  { "clippos", 8.0f }, { "clipneg", -3.47f },  { "dcOff1", 10.0f },
        { "dcOff2", 5.0f },  { "dcBlock", 3.0f },
    };

    // The compressor's fixed settings: both equalisers transparent, the optical character.
    constexpr std::pair<const char*, float> modelSettings[] = {
        { "B1Freq", 80.0f },
        { "B1Q", 1.0f },
        { "B1Gain", 0.0f },
        { "B2Freq", 8000.0f },
        { "B2Q", 0.7f },
        { "B2Gain", 0.0f },
        { "B3Freq", 637.93f },
        { "B3Q", 0.1f },
        { "B3Gain", 0.0f },
        { "HSFreq", 10000.0f },
        { "HSQ", 0.7f },
        { "HSGain", 0.0f },
        { "threshold", 0.0f },
        { "ratio", 3.3f },
        { "attack", 2.0f },
        { "release", 43.0f },
        { "hold", 0.0f },
        { "knee", 8.0f },
        { "model", 0.0f },
        { "tcm", 0.0f },
        { "pdm", 2.0f },
        { "filter", 20.0f },
        { "attackcurve", 1.05f },
        { "gainCurve", 0.98f },
        { "env2Enabled", 1.0f },
        { "env2Attack", 1000.0f },
        { "env2Release", 2000.0f },
        { "env2TCM", 0.0f },
        { "env2PDM", 0.0f },
        { "env2Curve", 1.0f },
        { "env2Mix", 0.33f },
        { "fgain", 3.0f },
        { "isRelcast", 1.0f },
        { "relcastAmount", 0.4f },
        { "classicFeedback", 0.45f },
        { "cfbgain", 2.6f },
        { "mix", 1.0f },
        { "linked", 1.0f },
    };
} // namespace

// Knob 50 gives proportion 0.5, which maps to the range's centre of 68.23, so the threshold is
// -34.1 dB. Knob 0 gives 0 dB and knob 100 gives -50 dB.
float OptoraProcessor::thresholdDb (float peakReduction) noexcept
{
    return -0.5f * reductionRange.convertFrom0to1 (knobProportion (peakReduction));
}

// d is the distance below the top of the range, used as dB of attenuation. Knob 100 gives d = 0
// and gain 1. Knob 50 gives d = 18.79 and about 0.115. Knob 0 gives d = 100, which the test turns
// into silence rather than 10^-5.
float OptoraProcessor::makeUpGain (float gainKnob) noexcept
{
    const float d = 100.0f - gainRange.convertFrom0to1 (knobProportion (gainKnob));
    return d < 100.0f ? std::pow (10.0f, -d / 20.0f) : 0.0f;
}

// beginChanges and endChanges bracket all three values. Limit raises the ratio from 3.3 to 4 and
// narrows the knee from 8 to 7.5.
void OptoraProcessor::sendCompressorSet (ModellingDSP::ZentrivoDSP::StereoCompressorModelling& compressor,
                                         float peakReduction, bool limit) noexcept
{
    compressor.beginChanges();
    compressor.setParameter (Parameter::threshold, thresholdDb (peakReduction));
    compressor.setParameter (Parameter::ratio, limit ? 4.0f : 3.3f);
    compressor.setParameter (Parameter::knee, limit ? 7.5f : 8.0f);
    compressor.endChanges();
}

// These defaults equal the atomics' starting values in the header (50, 30, 100, off), so a fresh
// module and its stored state agree.
const char* OptoraProcessor::parameterDocument()
{
    return R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="peakreduction" label="Pawerewrameter 2" type="float" min="0" max="100" default="50"/>
  <parameter id="gain" label="Pawerewrameter 2" type="float" min="0" max="100" default="30"/>
  <parameter id="mix" label="Pawerewrameter 2" type="float" min="0" max="100" default="100"/>
  <parameter id="limit" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
</Parameters>)";
}

const char* OptoraProcessor::layoutDocument()
{
    return R"(<Components>
  <background id="FX Panel" image="OptoraBG.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="gain" parameter="" x="54" y="195" w="145" h="139" image="OptoraKnob.png"/>
  <knob id="peakreduction" parameter="" x="54" y="333" w="145" h="139" image="OptoraKnob.png"/>
  <toggle id="limit" parameter="" x="72.5" y="490" w="55" h="86" image="OptoraSwitch.png"/>
  <vu id="vu" image="OptoraVU.png" x="10.5" y="24.5" w="225" h="138"/>
  <knob id="mix" parameter="" x="147.5" y="508.5" w="54" h="55" image="OptoraMix.png"/>
</Components>)";
}

OptoraProcessor::OptoraProcessor()
    : RackModule ({ ModuleIds::optora, "Optora", parameterDocument(), layoutDocument(), maximumOversamplingIndex, true,
                    true, "Optora" })
{
    // The model table sets mix to 1, which keeps the compressor fully wet. The dry/wet blend
    // happens in dryMix at the host rate.
    for (const auto& [id, value] : preampSettings)
        preamp.parameterChanged (id, value);
    for (const auto& [id, value] : modelSettings)
        model.parameterChanged (id, value);

    // Low shelf at 8 Hz +2.63 dB and high shelf at 7306.18 Hz +1.3 dB after the compressor.
    toneCascade.addFilters ({ 7.0f, 8.0f, 0.5f, 2.6349127f, 1.0f, 8.0f, 7306.18f, 0.5f, 1.3f, 1.0f });

    makeupGain.setRampDurationSeconds (gainRampSeconds);
    // Starts at the gain knob's stored value (30 unless changed), so the section's make-up is set
    // before any change arrives.
    makeupGain.setGainLinear (makeUpGain (gainKnob.load()));

    getSection()->setSection (
        [this] (juce::dsp::ProcessSpec spec)
        {
            model.prepare (spec);
            makeupGain.prepare ({ spec.sampleRate, juce::jmax<juce::uint32> (1, spec.maximumBlockSize), 2 });
            makeupGain.setRampDurationSeconds (gainRampSeconds);
            toneCascade.prepare ((float) spec.sampleRate);
            preamp.prepare (spec);
        },
        [this] (Context context) { processSection (context); });

    // Sends the initial set so the threshold mapping holds from the start, before every knob is
    // announced.
    sendCompressorSet (model.stereoCompressor, peakReduction.load(), false);
    announceEveryParameter();
}

void OptoraProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // A zero or negative rate falls back to 44.1 kHz.
    const double rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    // The dry delay is sized to the oversampler's current latency, so dry and wet line up in the
    // blend.
    dryMix.prepare (rate, juce::jmax<juce::uint32> (1, spec.maximumBlockSize),
                    getSection()->getOversampler().getLatencyInSamples());

    // Whatever pending held is merged with all three bits, so every setting is applied here even
    // when nothing was marked.
    applyChanges (pending.take() | gainChanged | mixChanged | compressorChanged);
    // Gain and mix jump to their targets, so playback does not start with a ramp from old values.
    makeupGain.reset();
    dryMix.jumpToTarget();
}

void OptoraProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    // Each id stores its atomic, then marks. Peak reduction and limit share one bit because both
    // feed sendCompressorSet.
    if (id == "peakreduction")
    {
        peakReduction.store (value);
        pending.mark (compressorChanged);
    }

    if (id == "gain")
    {
        gainKnob.store (value);
        pending.mark (gainChanged);
    }

    if (id == "mix")
    {
        mixPercent.store (value);
        pending.mark (mixChanged);
    }

    if (id == "limit")
    {
        // Only exactly 1 counts as limit; any other value, 0.5 included, means compress.
        limit.store (value == 1.0f);
        pending.mark (compressorChanged);
    }
}

void OptoraProcessor::applyPendingChanges() noexcept
{
    // Blocks with no marks skip applyChanges.
    if (const auto changes = pending.take(); changes != 0)
        applyChanges (changes);
}

// Each bit reloads its atomic now, so several changes between blocks collapse into the latest
// value.
void OptoraProcessor::applyChanges (std::uint32_t changes) noexcept
{
    if ((changes & gainChanged) != 0)
        makeupGain.setGainLinear (makeUpGain (gainKnob.load()));
    if ((changes & mixChanged) != 0)
        dryMix.setMixPercent (mixPercent.load());
    if ((changes & compressorChanged) != 0)
        sendCompressorSet (model.stereoCompressor, peakReduction.load(), limit.load());
}

void OptoraProcessor::processModule (Context context) noexcept
{
    auto& block = context.getOutputBlock();
    // The dry copy must be taken before the section overwrites the block in place.
    dryMix.keepDry (block);
    getSection()->process (context);
    dryMix.finish (block, getSection()->getOversampler().getLatencyInSamples());
}

void OptoraProcessor::processSection (Context context) noexcept
{
    auto& block = context.getOutputBlock();

    // The model's equalisers are transparent (no band gain): only the pair runs.
    model.stereoCompressor.processBlock (context, nullptr);
    toneCascade.process (context);
    // The fixed 66x sits ahead of the make-up. With the gain knob at 50, the make-up of about
    // 0.115 leaves roughly 7.6x overall.
    block.multiplyBy (fixedGain);
    ModellingDSP::ZentrivoDSP::processGain (makeupGain, block);
    // The preamp runs last, after make-up, so the gain knob sets the level the tube stage
    // receives.
    preamp.process (context);
}

float OptoraProcessor::getVU (int)
{
    // 0 when off, below the needle's 0.1 floor.
    if (! isPowered())
        return 0.0f;

    return RackCompressorProcessor::needleForGainReduction (
        model.stereoCompressor.gainReductionValue.load (std::memory_order_acquire));
}

} // namespace ViduZuvodari2
