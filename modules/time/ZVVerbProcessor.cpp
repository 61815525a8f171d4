/*
 * Maps the ZV-Verb panel's eight main knobs onto a reverb. moduleParameterChanged stores changes
 * from any thread into values and sets a bit in pending. On the audio thread, apply converts only
 * the marked values before processModule runs the reverb. prepareModule sets the rate, converts
 * all eight values, starts the size ramp at the converted size and rebuilds the tank.
 */
#include "modules/time/ZVVerbProcessor.h"

#include "modules/ModuleIds.h"

#include <iterator>

#include <cmath>

namespace ViduZuvodari2
{

namespace
{
    using Reverb = ModellingDSP::Dverb<float>;

    // In the order of ZVVerbProcessor::Parameter.
    constexpr const char* parameterIds[] = { "predelay", "decay", "tone", "size", "hp", "lp", "blend", "width" };
    // Position matters: bit i, values[i] and parameterIds[i] must name the same parameter, so "hp"
    // and "lp" sit where the enum has highPass and lowPass; the assert checks only the count.
    static_assert (std::size (parameterIds) == ZVVerbProcessor::parameterCount);

    // (1 << 8) - 1 = 255, one bit per listed parameter.
    constexpr std::uint32_t everything = (1u << ZVVerbProcessor::parameterCount) - 1u;

    const char* parameterDocument = R"(<Parameters>
  <parameter id="level" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="predelay" label="Pawerewrameter 2" type="float" min="0" max="100" default="0"/>
  <parameter id="decay" label="Pawerewrameter 2" type="float" min="0" max="100" default="25"/>
  <parameter id="tone" label="Pawerewrameter 2" type="float" min="0" max="100" default="50"/>
  <parameter id="size" label="Pawerewrameter 2" type="float" min="0" max="100" default="40"/>
  <parameter id="hp" label="Pawerewrameter 2" type="float" min="22" max="1000" default="22"/>
  <parameter id="lp" label="Pawerewrameter 2" type="float" min="1000" max="22000" default="22000"/>
  <parameter id="blend" label="Pawerewrameter 2" type="float" min="0" max="100" default="50"/>
  <parameter id="width" label="Pawerewrameter 2" type="float" min="0" max="100" default="100"/>
  <parameter id="pol3" label="Pawerewrameter 2" type="float" min="-2" max="2" default="0"/>
  <parameter id="pol1" label="Pawerewrameter 2" type="float" min="-2" max="2" default="0"/>
  <parameter id="pol2" label="Pawerewrameter 2" type="float" min="0" max="4" default="1"/>
  <parameter id="dn" label="Pawerewrameter 2" type="float" min="0" max="0.96" default="0.4"/>
  <parameter id="df" label="Pawerewrameter 2" type="float" min="22" max="22000" default="19000"/>
  <parameter id="bf" label="Pawerewrameter 2" type="float" min="22" max="22000" default="18000"/>
</Parameters>)";

    const char* layoutDocument = R"(<Components>
  <background id="FXPanel" image="@Graphics/FX/ZVVerb/reverbg.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="predelay" parameter="" x="22.5" y="44" w="82" h="83" text="ms" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="decay" parameter="" x="140" y="44" w="82" h="83" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="tone" parameter="" x="22.5" y="164" w="82" h="83" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="size" parameter="" x="140" y="164" w="82" h="83" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="hp" parameter="" x="22.5" y="300" w="82" h="83" text="hz" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="lp" parameter="" x="140" y="300" w="82" h="83" text="hz" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="width" parameter="" x="87" y="418.5" w="82" h="83" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="blend" parameter="" x="83" y="554" w="82" h="83" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <xknob id="pol3" parameter="" x="24" y="425" w="41" h="41" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <xknob id="pol1" parameter="" x="24" y="475" w="41" h="41" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <xknob id="df" parameter="" x="24" y="575" w="41" h="41" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <xknob id="bf" parameter="" x="183" y="425" w="41" h="41" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <xknob id="dn" parameter="" x="183" y="475" w="41" h="41" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <xknob id="pol2" parameter="" x="183" y="575" w="41" h="41" image="@Graphics/FX/Delay/DelayKnob.png"/>
</Components>)";
} // namespace

float ZVVerbProcessor::mixForBlend (float percent) noexcept
{
    static const juce::NormalisableRange<float> range (0.0f, 1.0f, 0.001f, 0.30103f);
    // Blend is clamped to 0 … 100 % and skewed: 50 % → 0.5 → 0.5 raised to 1 / 0.30103 ≈ 0.1, so
    // half the knob gives a mix of a tenth, and 100 % gives 1. Results snap to steps of 0.001.
    return range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, percent / 100.0f));
}

float ZVVerbProcessor::sizeForPercent (float percent) noexcept
{
    // 40 % (the default) gives 0.392 and 100 % gives 0.98. Anything below about 10.2 % is raised
    // to 0.1, because 0.1 / 0.98 ≈ 0.102.
    return juce::jlimit (0.1f, 1.0f, percent / 100.0f * 0.98f);
}

ZVVerbProcessor::ZVVerbProcessor()
    : RackModule ({ ModuleIds::zvVerb, "ZV-Verb", parameterDocument, layoutDocument })
{
    announceEveryParameter();

    prepareToPlay (juce::dsp::ProcessSpec { 44100.0, 512, 2 });
}

void ZVVerbProcessor::moduleParameterChanged (const juce::String& id, float v)
{
    // "level", "power", "pol1" … "bf" are declared in the parameter document but are not in
    // parameterIds, so this loop stores nothing for them.
    for (size_t i = 0; i < values.size(); ++i)
        if (id == parameterIds[i])
        {
            values[i].store (v, std::memory_order_relaxed);
            pending.mark (1u << i);
        }
}

void ZVVerbProcessor::apply (std::uint32_t changes) noexcept
{
    const auto changed = [changes] (Parameter p) { return (changes & (1u << p)) != 0; };

    // Predelay, high-pass, low-pass and width are passed on as raw knob values, in the document's
    // units: ms for predelay, Hz for the two filters.
    if (changed (predelay))
        reverb.setParameter (Reverb::predelayIndex, value (predelay));
    if (changed (decay))
        reverb.setParameter (Reverb::decayIndex, value (decay) / 100.0f * decayScale);
    if (changed (tone))
        reverb.setParameter (Reverb::toneIndex, value (tone) / 100.0f);
    if (changed (size))
        reverb.setParameter (Reverb::sizeIndex, sizeForPercent (value (size)));
    if (changed (highPass))
        reverb.setParameter (Reverb::highPassIndex, value (highPass));
    if (changed (lowPass))
        reverb.setParameter (Reverb::lowPassIndex, value (lowPass));
    if (changed (width))
        reverb.setParameter (Reverb::widthIndex, value (width));
    if (changed (blend))
        reverb.setParameter (Reverb::mixIndex, mixForBlend (value (blend)));
}

void ZVVerbProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // The rate is set before anything else because the ramp length below reads it back through
    // getSampleRate; it falls back to 44.1 kHz when the spec has none.
    reverb.setSampleRate (spec.sampleRate > 0.0 ? (float) spec.sampleRate : 44100.0f);
    pending.clear();
    apply (everything);

    // The tank starts at the size the knob shows (a restored size included), then is built.
    reverb.setSizeRampSteps ((int) std::floor (sizeRampSeconds * reverb.getSampleRate()));
    reverb.setSize (reverb.getSizeRamp().getCurrentValue());
    reverb.reset();
}

void ZVVerbProcessor::applyPendingChanges() noexcept
{
    // Blocks with no marks convert nothing.
    if (const auto changes = pending.take(); changes != 0)
        apply (changes);
}

void ZVVerbProcessor::processModule (Context context) noexcept
{
    reverb.process (context);
}

} // namespace ViduZuvodari2
