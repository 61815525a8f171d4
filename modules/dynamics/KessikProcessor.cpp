/*
 * Builds the Kessik module. The constructor loads fixed compressor and transformer tables, then
 * announces every knob so the knob mappings replace the table's threshold and ratio and set the
 * mix. moduleParameterChanged forwards compressor settings to the model at once, but parks the
 * output level in an atomic dB value and flag that applyPendingChanges takes on the audio thread.
 * The oversampler reaches prepareSection and processSection through the callbacks registered in
 * the constructor, and processModule follows that section with DC blockers at the host rate. getVU
 * turns the compressor's gain reduction into a needle position.
 */
#include "modules/dynamics/KessikProcessor.h"

#include "dsp/InputOutput.h"
#include "modules/ModuleIds.h"
#include "modules/dynamics/RackCompressorProcessor.h"
#include "modules/preamp/PreampProcessor.h"

#include <cmath>

namespace ViduZuvodari2
{

namespace
{
    // One fixed setting, handed to parameterChanged by id in table order. String-literal ids let
    // both tables stay constexpr.
    struct FixedSetting
    {
        const char* id;
        float value;
    };

    // The compressor unit: emphasis bands (only 80 Hz and the shelf do anything), then the
    // compressor's own settings; threshold, ratio and mix follow the knobs.
    constexpr FixedSetting compressorSettings[] = {
        { "B1Freq", 80.0f },      { "B1Q", 0.7f },           { "B1Gain", -3.0f },
        { "B2Freq", 600.0f },     { "B2Q", 0.7f },           { "B2Gain", 0.0f },
        { "B3Freq", 3999.9998f }, { "B3Q", 0.7f },           { "B3Gain", 0.0f },
        { "HSFreq", 7578.9497f }, { "HSQ", 0.5f },           { "HSGain", -8.0f },
        { "threshold", 0.0f },    { "ratio", 4.5f },         { "attack", 20.0f },
        { "release", 59.01f },    { "hold", 0.0f },          { "knee", 1.0f },
        { "model", 0.0f },        { "tcm", 1.0f }, // time-constant factor -1
        { "pdm", 0.0f },                           // peak detection
        { "filter", 20.0f },                       // below the detector shelf's threshold: off
        { "attackcurve", 0.95f }, { "isLin", 0.0f },         { "gainCurve", 1.0f },
        { "env2Enabled", 0.0f },  { "env2Attack", 5.0f },    { "env2Release", 20.0f },
        { "env2TCM", 0.0f },      { "env2PDM", 0.0f },       { "env2Curve", 1.0f },
        { "env2Mix", 0.0f },      { "fgain", 0.0f },         { "fgaincurve", 1.0f },
        { "isRelcast", 0.0f },    { "relcastAmount", 1.0f },
    };

    // Transformer settings, applied once in the constructor. No knob in this file changes them
    // again.
    constexpr FixedSetting transformerSettings[] = {
        { "attack", 20.0f },
        { "release", 200.0f },
        { "gain", 0.2f },
        { "bias", 0.08f },
        { "mixShape", 1.0f },
        { "isTransient", 1.0f },
        { "isTransientMultiply", 1.0f },
        { "feedbackGain", 0.5f },
        { "feedbackBias", 0.0f },
    };
} // namespace

// These ids are the strings moduleParameterChanged compares against. "power" is not handled there;
// getVU asks isPowered instead.
const char* KessikProcessor::parameterDocument()
{
    return R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="output" label="Pawerewrameter 2" type="float" min="-24" max="24" default="0"/>
  <parameter id="threshold" label="Pawerewrameter 2" type="float" min="-50" max="0" default="0"/>
  <parameter id="mix" label="Pawerewrameter 2" type="float" min="0" max="100" default="100"/>
  <parameter id="compression" label="Pawerewrameter 2" type="float" min="1" max="24" default="4.5" centre="4.5"/>
</Parameters>)";
}

const char* KessikProcessor::layoutDocument()
{
    return R"(<Components>
  <background id="AmpPanel" image="kessikBG.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="threshold" parameter="" x="88" y="246.5" w="73" h="77" text="db" image="kessikKnobGain.png"/>
  <knob id="mix" parameter="" x="141.5" y="491" w="73" h="77" text="%" image="kessikKnobGain.png"/>
  <knob id="output" parameter="" x="35.5" y="491" w="73" h="77" text="db" image="kessikKnobGain.png"/>
  <knob id="compression" parameter="" x="72.5" y="353.5" w="103" h="108" image="kessikKnobCompression.png"/>
  <vu id="vu" image="kessikVU.png" x="25" y="106.5" w="196" h="127"/>
</Components>)";
}

KessikProcessor::KessikProcessor()
    : RackModule ({ ModuleIds::kessik, "Kessik", parameterDocument(), layoutDocument(), maximumOversamplingIndex, true,
                    true, "Kessik" })
{
    // Unity until prepareSection applies the stored output dB.
    outputGain.setGainLinear (1.0f);

    // The tables go in before "linked", so the unit starts from this fixed character. Knob values
    // announced below then overwrite threshold and ratio, and set the mix.
    for (const auto& s : compressorSettings)
        model.parameterChanged (s.id, s.value);
    for (const auto& s : transformerSettings)
        transformers.parameterChanged (s.id, s.value);
    model.parameterChanged ("linked", 1.0f);

    // Registers the oversampled chain. processModule reaches it through getSection()->process.
    getSection()->setSection ([this] (juce::dsp::ProcessSpec spec) { prepareSection (spec); },
                              [this] (Context context) { processSection (context); });

    // Every knob's value reaches the compressor now, defaults included: the knob's mapping
    // holds from the start, and a restore (which only announces values that differ from the
    // defaults) gives the same sound as a fresh module.
    announceEveryParameter();
}

// Clamping puts out-of-range knobs on the ends: 0 gives -1 (1:1) and 30 gives -24. Knob 4.5 gives
// 3.5 / 23 = 0.1522, raised to 0.78351486 is 0.2287, times 23 plus 1 is 6.261, returned as -6.261.
float KessikProcessor::ratioForCompression (float knob) noexcept
{
    const float v = juce::jlimit (1.0f, 24.0f, knob);
    const float c = std::pow ((v - 1.0f) / 23.0f, 0.78351486f);
    return -(c * 23.0f + 1.0f);
}

// Each id is tested separately, with no early return. Unknown ids fall through untouched.
void KessikProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    // A value that is not a number leaves the setting where it is.
    if (! std::isfinite (value))
        return;

    if (id == "output")
    {
        outputDb.store (juce::jlimit (-24.0f, 24.0f, value), std::memory_order_relaxed);
        // The dB value is stored before the release flag, so the acquire exchange in
        // applyPendingChanges that sees the flag also sees this value.
        outputPending.store (true, std::memory_order_release);
    }

    // Threshold and mix reach the model straight away, already clamped to their document ranges.
    if (id == "threshold")
        model.parameterChanged (id, juce::jlimit (-50.0f, 0.0f, value));

    // ratioId is built once, so this path creates no juce::String per change.
    if (id == "compression")
        model.parameterChanged (ratioId, ratioForCompression (value));

    // Knob percent becomes the model's 0...1 mix: 50 becomes 0.5.
    if (id == "mix")
        model.parameterChanged (id, juce::jlimit (0.0f, 100.0f, value) / 100.0f);
}

void KessikProcessor::applyPendingChanges() noexcept
{
    // exchange reads and clears the flag in one step. A value stored after this line is caught at
    // the next block instead of being lost.
    if (outputPending.exchange (false, std::memory_order_acquire))
        outputGain.setGainDecibels (outputDb.load (std::memory_order_relaxed));
}

void KessikProcessor::prepareSection (const juce::dsp::ProcessSpec& spec)
{
    // Runs in prepareToPlay, or on the audio thread when the factor changes: nothing here
    // allocates. The output gain starts at its target.
    model.prepare (spec);
    // Copies element 0 of each equaliser's band1 and shelf coefficients into a two-section
    // cascade. model.prepare must run first so those filters are designed at this rate.
    for (auto [cascade, eq] : { std::pair { &preEmphasis, &model.preEq }, std::pair { &deEmphasis, &model.postEq } })
    {
        cascade->setCoefficients (0, PreampProcessor::sectionOf (eq->band1[0].getCoefficients()));
        cascade->setCoefficients (1, PreampProcessor::sectionOf (eq->shelf[0].getCoefficients()));
        // Clears filter state so samples from the old rate do not run through the new
        // coefficients.
        cascade->clear();
    }
    transformers.prepare (spec);
    // The flag is dropped because the next line already applies the latest stored dB.
    outputPending.store (false, std::memory_order_relaxed);
    outputGain.setGainDecibels (outputDb.load (std::memory_order_relaxed));
    // At least one sample and two channels, so a mono or empty spec still prepares a stereo gain.
    outputGain.prepare ({ spec.sampleRate, juce::jmax<juce::uint32> (1, spec.maximumBlockSize),
                          juce::jmax<juce::uint32> (2, spec.numChannels) });
    outputGain.setRampDurationSeconds (outputRampSeconds);
}

void KessikProcessor::processSection (Context context) noexcept
{
    // The compressor unit's order: pre-emphasis, the pair without key, de-emphasis.
    preEmphasis.process (context);
    // Sits between the emphasis stages, so the detector and the internal mix act on the emphasised
    // signal.
    model.stereoCompressor.processBlock (context, nullptr);
    deEmphasis.process (context);
    // The output gain runs before the transformers, so the transformers receive the signal at the
    // output knob's level.
    ModellingDSP::ZentrivoDSP::processGain (outputGain, context.getOutputBlock());
    transformers.process (context);
}

void KessikProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // A zero or negative rate falls back to 44.1 kHz, so the blockers never get a zero rate.
    const float rate = spec.sampleRate > 0.0 ? (float) spec.sampleRate : 44100.0f;
    dcBlockers.reset (rate);
    dcBlockers.setParameter (ModellingDSP::ZentrivoDSP::DCBlocker::Parameter::time, dcBlockerTime);
}

void KessikProcessor::processModule (Context context) noexcept
{
    // The oversampled chain runs first. The DC blockers then remove, at the host rate, any offset
    // the chain leaves.
    getSection()->process (context);
    dcBlockers.process (context);
}

float KessikProcessor::getVU (int)
{
    // An unpowered module reads 0, below the 0.1 floor that needleForGainReduction returns.
    if (! isPowered())
        return 0.0f;

    return RackCompressorProcessor::needleForGainReduction (
        model.stereoCompressor.gainReductionValue.load (std::memory_order_acquire));
}

} // namespace ViduZuvodari2
