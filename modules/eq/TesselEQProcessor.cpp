/*
 * Runs the stepped seven-band equaliser module. A parameter change clamps its dB into an atomic
 * and sets a bit in the pending mask: band b uses bit b, and the output gain uses the bit after
 * the last band. The audio thread later hands only the marked values to the equaliser.
 * prepareModule pushes every stored value and then resets the equaliser at the new rate, and each
 * block runs the equaliser before the transformer section.
 */
#include "modules/eq/TesselEQProcessor.h"

#include "modules/ModuleIds.h"

namespace ViduZuvodari2
{

using ModellingDSP::ZentrivoDSP::TesselEQSample;

// Nine integer parameters: power, the output gain and seven band gains, each in whole dB from -8
// to 8.
const char* TesselEQProcessor::parameterDocument()
{
    return R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="gain" label="Pawerewrameter 2" type="int" min="-8" max="8" default="0"/>
  <parameter id="band50" label="Pawerewrameter 2" type="int" min="-8" max="8" default="0"/>
  <parameter id="band130" label="Pawerewrameter 2" type="int" min="-8" max="8" default="0"/>
  <parameter id="band2000" label="Pawerewrameter 2" type="int" min="-8" max="8" default="0"/>
  <parameter id="band320" label="Pawerewrameter 2" type="int" min="-8" max="8" default="0"/>
  <parameter id="band800" label="Pawerewrameter 2" type="int" min="-8" max="8" default="0"/>
  <parameter id="band5000" label="Pawerewrameter 2" type="int" min="-8" max="8" default="0"/>
  <parameter id="band12500" label="Pawerewrameter 2" type="int" min="-8" max="8" default="0"/>
</Parameters>)";
}

const char* TesselEQProcessor::layoutDocument()
{
    // Each knob's 17 stepped frames match the 17 whole values from -8 to 8 that its parameter
    // takes.
    return R"(<Components>
  <background id="FX Panel" image="TesselEQBG.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="band50" parameter="" x="10" y="61" w="107" h="94" text="db" frames="17" stepped="true" image="TesselEQKnob.png"/>
  <knob id="band2000" parameter="" x="132" y="123" w="107" h="94" text="db" frames="17" stepped="true" image="TesselEQKnob.png"/>
  <knob id="band130" parameter="" x="10" y="187" w="107" h="94" text="db" frames="17" stepped="true" image="TesselEQKnob.png"/>
  <knob id="band5000" parameter="" x="132" y="248" w="107" h="94" text="db" frames="17" stepped="true" image="TesselEQKnob.png"/>
  <knob id="band320" parameter="" x="10" y="312" w="107" h="94" text="db" frames="17" stepped="true" image="TesselEQKnob.png"/>
  <knob id="band12500" parameter="" x="132" y="373.5" w="107" h="94" text="db" frames="17" stepped="true" image="TesselEQKnob.png"/>
  <knob id="band800" parameter="" x="10" y="437.5" w="107" h="94" text="db" frames="17" stepped="true" image="TesselEQKnob.png"/>
  <knob id="gain" parameter="" x="132" y="499" w="107" h="94" text="db" frames="17" stepped="true" image="TesselEQKnob.png"/>
</Components>)";
}

TesselEQProcessor::TesselEQProcessor()
    : RackModule ({ ModuleIds::tesselEq, "Tessel EQ", parameterDocument(), layoutDocument(), maximumOversamplingIndex,
                    true, false, "Tessel EQ" })
{
    // All bands start flat, matching the parameters' 0 dB default, so a prepare before any change
    // designs flat bands.
    for (auto& b : bandDb)
        b.store (0.0f, std::memory_order_relaxed);

    // Fixed transformer settings, sent once through the transformer's own interface; the module's
    // "gain" parameter never reaches them, since moduleParameterChanged sends it to the
    // equaliser's output gain.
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

    // The section runs only the transformers: one lambda forwards the spec it is given to their
    // prepare, the other forwards each context to their process.
    getSection()->setSection ([this] (juce::dsp::ProcessSpec spec) { transformers.prepare (spec); },
                              [this] (Context context) { transformers.process (context); });
}

int TesselEQProcessor::bandFor (const juce::String& id) noexcept
{
    // Linear search comparing ids exactly, so "band320" yields its table index and "gain" or
    // "power" yield -1.
    for (int b = 0; b < TesselEQSample::numBands; ++b)
        if (id == TesselEQSample::bandTable[(size_t) b].id)
            return b;
    return -1;
}

// Worked clamp: 12 becomes 8, -20 becomes -8, and a NaN fails both comparisons and becomes 0.
void TesselEQProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    // Steps of 1 dB within +-8; anything else (a NaN included) is brought into that.
    const float dB = value >= -8.0f ? juce::jmin (value, 8.0f) : (value < -8.0f ? -8.0f : 0.0f);

    // The output gain is matched before the band search and has its own flag bit above the band
    // bits.
    if (id == "gain")
    {
        outputGainDb.store (dB, std::memory_order_relaxed);
        pending.mark (outputGainFlag);
        return;
    }

    const int band = bandFor (id);
    // Ids that are neither "gain" nor a band, such as "power", change nothing and mark nothing.
    if (band >= 0)
    {
        bandDb[(size_t) band].store (dB, std::memory_order_relaxed);
        pending.mark (1u << band);
    }
}

void TesselEQProcessor::applyPendingChanges() noexcept
{
    // Each marked band's newest stored dB is read once, so several changes to one band between
    // blocks lead to a single design.
    const auto changed = pending.take();
    if (changed == 0)
        return;

    for (int b = 0; b < TesselEQSample::numBands; ++b)
        if ((changed & (1u << b)) != 0)
            equaliser.setBandGain (b, bandDb[(size_t) b].load (std::memory_order_relaxed));

    if ((changed & outputGainFlag) != 0)
        equaliser.setOutputGainDecibels (outputGainDb.load (std::memory_order_relaxed));
}

void TesselEQProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // Every current value, then the new rate: the designs at it and the ramp at its target.
    pending.clear();
    for (int b = 0; b < TesselEQSample::numBands; ++b)
        equaliser.setBandGain (b, bandDb[(size_t) b].load (std::memory_order_relaxed));
    equaliser.setOutputGainDecibels (outputGainDb.load (std::memory_order_relaxed));
    // A non-positive rate falls back to 44100 Hz.
    equaliser.reset (spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0);
}

void TesselEQProcessor::processModule (Context context) noexcept
{
    // The equaliser runs first at the module's rate, then the section that holds the transformers.
    equaliser.process (context);
    getSection()->process (context);
}

} // namespace ViduZuvodari2
