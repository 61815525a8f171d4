/*
 * Builds the two rack compressor flavours, which differ in id, name, menu header, background image
 * and the model number sent to the compressor. The constructor fills the compressor with fixed
 * settings, then the flavour's model, then the settings that follow it. It also registers an
 * oversampled section that runs only the compressor pair. Compressor knobs go straight to the
 * model. The level knob is stored as an atomic dB value with a flag that applyPendingChanges takes
 * on the audio thread, ahead of the host-rate level stage in processModule. needleForGainReduction
 * maps gain reduction to a VU position and also serves Kessik and Optora.
 */
#include "modules/dynamics/RackCompressorProcessor.h"

#include "modules/ModuleIds.h"

#include <cmath>

namespace ViduZuvodari2
{

namespace
{
    /** Compressor settings both members of the family start from; "model" follows. */
    struct FixedSetting
    {
        const char* id;
        float value;
    };

    // These match the parameter document's defaults for the six compressor knobs, so the table and
    // a fresh module agree.
    constexpr FixedSetting fixedSettings[] = {
        { "threshold", 0.0f }, { "ratio", 4.0f }, { "attack", 2.0f },
        { "release", 200.0f }, { "hold", 0.0f },  { "knee", 1.0f },
    };

    constexpr FixedSetting fixedAfterModel[] = {
        { "tcm", 0.0f },    // time-constant factor -2
        { "pdm", 0.0f },    // peak detection
        { "filter", 0.0f }, // detector shelf off
        { "linked", 1.0f },
    };

    // Only these six ids are forwarded to the model as they come. Level and power are not.
    bool isCompressorControl (const juce::String& id)
    {
        return id == "threshold" || id == "ratio" || id == "attack" || id == "release" || id == "hold" || id == "knee";
    }
} // namespace

const char* RackCompressorProcessor::parameterDocument()
{
    return R"(<Parameters>
  <parameter id="level" label="Pawerewrameter 2" type="float" min="-100" max="24" default="0" centre="0"/>
  <parameter id="threshold" label="Pawerewrameter 2" type="float" min="-40" max="0" default="0"/>
  <parameter id="ratio" label="Pawerewrameter 2" type="float" min="1" max="20" default="4" centre="4"/>
  <parameter id="attack" label="Pawerewrameter 2" type="float" min="0.1" max="500" default="2" centre="20"/>
  <parameter id="release" label="Pawerewrameter 2" type="float" min="0.1" max="1000" default="200" centre="100"/>
  <parameter id="hold" label="Pawerewrameter 2" type="float" min="0" max="500" default="0" centre="20"/>
  <parameter id="knee" label="Pawerewrameter 2" type="float" min="1" max="24" default="1" centre="3"/>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
</Parameters>)";
}

// Only the background image varies by flavour. It is spliced between two raw strings.
juce::String RackCompressorProcessor::layoutDocument (const char* backgroundImage)
{
    return juce::String (R"(<Components>
  <background id="bgpanel" image=")")
        + backgroundImage + R"(" x="0" y="0" w="248.5" h="649.0"/>
  <vu id="vu" image="OptoraVU.png" x="11" y="61.5" w="225" h="138"/>
  <knob id="threshold" parameter="" x="16" y="216.5" w="79" h="82" text="db" image="CompressorKnob.png"/>
  <knob id="attack" parameter="" x="16" y="331" w="79" h="82" text="ms" image="CompressorKnob.png"/>
  <knob id="hold" parameter="" x="16" y="445" w="79" h="82" text="ms" image="CompressorKnob.png"/>
  <knob id="ratio" parameter="" x="155" y="216.5" w="79" h="82" text="ratio" image="CompressorKnob.png"/>
  <knob id="release" parameter="" x="155" y="331" w="79" h="82" text="ms" image="CompressorKnob.png"/>
  <knob id="knee" parameter="" x="155" y="445" w="79" h="82" text="dB" image="CompressorKnob.png"/>
  <knob id="level" parameter="" x="88" y="535" w="79" h="82" text="db" image="CompressorKnob.png"/>
</Components>)";
}

RackCompressorProcessor::RackCompressorProcessor()
    : RackCompressorProcessor (Flavour { ModuleIds::zorIzar, "ZOR Izar", "Black Comp", "blk compressor.png", 0 })
{
}

RedRackCompressorProcessor::RedRackCompressorProcessor()
    : RackCompressorProcessor (Flavour { ModuleIds::redComp, "RED Comp", "Red Comp", "recomp3.png", 1 })
{
}

RackCompressorProcessor::RackCompressorProcessor (const Flavour& f)
    : RackModule ({ f.id, f.name, parameterDocument(), layoutDocument (f.background), maximumOversamplingIndex, true,
                    true, f.menuHeader })
{
    for (const auto& s : fixedSettings)
        model.parameterChanged (s.id, s.value);
    // Flavour model 0 is the black unit and 1 is the red. fixedAfterModel is applied after it.
    model.parameterChanged ("model", (float) f.model);
    for (const auto& s : fixedAfterModel)
        model.parameterChanged (s.id, s.value);

    // No band gain of the model's equalisers is ever set here, so pre- and de-emphasis are both
    // 0 dB peaking and shelving sections: identities. Running them would cost eight biquads per
    // sample and channel and change nothing but the rounding, so only the compressor pair runs.
    getSection()->setSection ([this] (juce::dsp::ProcessSpec spec) { model.prepare (spec); },
                              [this] (Context context) { model.stereoCompressor.processBlock (context, nullptr); });

    // Unity until prepareModule applies the stored dB.
    level.setGainLinear (1.0f);
    level.setRampDurationSeconds (levelRampSeconds);
}

void RackCompressorProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // The level runs at the host rate on one or two channels; the ramp jumps to its target.
    levelPending.store (false, std::memory_order_relaxed);
    level.setGainDecibels (levelDb.load (std::memory_order_relaxed));
    level.setRampDurationSeconds (levelRampSeconds);
    // A zero rate falls back to 44.1 kHz, with at least one sample and two channels.
    level.prepare ({ spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0,
                     juce::jmax<juce::uint32> (1, spec.maximumBlockSize),
                     juce::jmax<juce::uint32> (2, spec.numChannels) });
}

void RackCompressorProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    // Compressor controls go to the model at once, on the caller's thread. The level waits for the
    // audio thread.
    if (isCompressorControl (id))
        model.parameterChanged (id, value);

    if (id == "level")
    {
        levelDb.store (value, std::memory_order_relaxed);
        // The dB value is stored before the release flag, so the acquire exchange that sees the
        // flag also sees the value.
        levelPending.store (true, std::memory_order_release);
    }
}

void RackCompressorProcessor::applyPendingChanges() noexcept
{
    if (levelPending.exchange (false, std::memory_order_acquire))
        level.setGainDecibels (levelDb.load (std::memory_order_relaxed)); // 0 at -100 dB and below
}

void RackCompressorProcessor::processModule (Context context) noexcept
{
    // The level runs after the oversampled section, at the host rate.
    getSection()->process (context);
    ModellingDSP::ZentrivoDSP::processGain (level, context.getOutputBlock());
}

float RackCompressorProcessor::needleForGainReduction (float r) noexcept
{
    // Needle example: no reduction gives g = 1 and d = 0, so c = 0 and the needle is 0.7. At 10 dB
    // of reduction (d = -10), 0.5^(5/3) = 0.315, c = 0.685 and the needle is 0.289. At 20 dB or
    // more, c = 1 and the needle is 0.1. Negative r counts as no reduction.
    const float g = r < 0.0f ? 1.0f : 1.0f - juce::jmin (r, 1.0f);
    const float d = juce::Decibels::gainToDecibels (g);
    const float c = 1.0f - std::pow (std::abs (juce::jmax (d, -20.0f) + 20.0f) / 20.0f, 5.0f / 3.0f);
    return c < 0.0f ? 0.7f : (1.0f - juce::jmin (c, 1.0f)) * 0.59999996f + 0.1f;
}

float RackCompressorProcessor::getVU (int)
{
    // 0 when off, below the 0.1 that any gain reduction yields.
    if (! isPowered())
        return 0.0f;

    return needleForGainReduction (model.stereoCompressor.gainReductionValue.load (std::memory_order_acquire));
}

} // namespace ViduZuvodari2
