/*
 * Turns the Chorus panel's six knob values into settings for a stereo chorus.
 * moduleParameterChanged may run on any thread: it stores a value in values and sets that
 * parameter's bit in pending. On the audio thread, applyPendingChanges takes the bits, and apply
 * converts only the marked values before processModule runs the chorus. prepareModule converts all
 * six values, so every prepare starts from the stored values.
 */
#include "modules/time/RackChorusProcessor.h"

#include "modules/ModuleIds.h"

#include <iterator>

namespace ViduZuvodari2
{

namespace
{
    using ModellingDSP::ZentrivoDSP::Chorus;

    // In the order of RackChorusProcessor::Parameter.
    constexpr const char* parameterIds[] = { "level", "eq", "rate", "depth", "width", "shape" };
    // Ids are matched by position, so bit i and values[i] mean the same parameter only while this
    // list keeps the enum's order; the assert checks only the count.
    static_assert (std::size (parameterIds) == RackChorusProcessor::parameterCount);

    // One bit per parameter: (1 << 6) - 1 = 63, bits 0 to 5.
    constexpr std::uint32_t everything = (1u << RackChorusProcessor::parameterCount) - 1u;

    const char* parameterDocument = R"(<Parameters>
  <parameter id="level" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="eq" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="rate" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="depth" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="width" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="shape" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
</Parameters>)";

    const char* layoutDocument = R"(<Components>
  <background id="FXPanel" image="@Graphics/FX/Chorus/ChorusBGRack.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="rate" parameter="" x="14.5" y="64.5" w="96" h="98" image="@Graphics/FX/Chorus/CompressorKnob.png"/>
  <knob id="depth" parameter="" x="140.5" y="64.5" w="96" h="98" image="@Graphics/FX/Chorus/CompressorKnob.png"/>
  <knob id="width" parameter="" x="14.5" y="207.5" w="96" h="98" image="@Graphics/FX/Chorus/CompressorKnob.png"/>
  <knob id="eq" parameter="" x="140.5" y="207.5" w="96" h="98" image="@Graphics/FX/Chorus/CompressorKnob.png"/>
  <knob id="shape" parameter="" x="74" y="355" w="96" h="98" image="@Graphics/FX/Chorus/CompressorKnob.png"/>
  <knob id="level" parameter="" x="74" y="505.5" w="96" h="98" image="@Graphics/FX/Chorus/CompressorKnob.png"/>
</Components>)";
} // namespace

float RackChorusProcessor::rateForKnob (float v) noexcept
{
    // Skew for a centre of 3.83 Hz on 0 … 18 Hz: ln 0.5 / ln (3.83 / 18).
    static const juce::NormalisableRange<float> range (0.0f, 18.0f, 0.0f, 0.4479122f);
    // The knob is divided by 10 and clamped, so values past 10 give 18 Hz and values below 0 give
    // 0 Hz. Example: 5 → 0.5 → 0.5 raised to 1 / 0.4479 ≈ 0.213 → × 18 ≈ 3.83 Hz.
    return range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v / 10.0f));
}

RackChorusProcessor::RackChorusProcessor()
    : RackModule ({ ModuleIds::chorus, "Chorus", parameterDocument, layoutDocument })
{
    // None of these three is among the six knobs, so they are set once here and apply never
    // changes them.
    chorus.setParameter (Chorus::feedbackIndex, feedbackAmount);
    chorus.setParameter (Chorus::delayIndex, baseDelayMs);
    chorus.setParameter (Chorus::depthScaleIndex, depthScale);

    announceEveryParameter();

    prepareToPlay (juce::dsp::ProcessSpec { 44100.0, 512, 2 });
}

void RackChorusProcessor::moduleParameterChanged (const juce::String& id, float v)
{
    // Ids outside parameterIds, "power" among them, match nothing. Two changes before the next
    // block leave one bit set and the later value stored, so only the latest value is applied.
    for (size_t i = 0; i < values.size(); ++i)
        if (id == parameterIds[i])
        {
            values[i].store (v, std::memory_order_relaxed);
            pending.mark (1u << i);
        }
}

void RackChorusProcessor::apply (std::uint32_t changes) noexcept
{
    const auto changed = [changes] (Parameter p) { return (changes & (1u << p)) != 0; };

    if (changed (level))
        chorus.setParameter (Chorus::mixIndex, value (level) / 10.0f);
    if (changed (eq))
        chorus.setParameter (Chorus::toneIndex, value (eq) / 10.0f);
    if (changed (rate))
        chorus.setParameter (Chorus::rateIndex, rateForKnob (value (rate)));
    if (changed (depth))
        chorus.setParameter (Chorus::depthIndex, value (depth) / 10.0f);
    if (changed (width))
        chorus[1].setParameter (Chorus::phaseOffsetIndex, value (width) / 10.0f * 0.8f);
    if (changed (shape))
        chorus.setParameter (Chorus::shapeIndex, value (shape) / 10.0f);
}

void RackChorusProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    pending.clear();
    // Bits marked before prepare are dropped because every value is converted here; reset follows
    // so the chorus starts from these settings at the new rate.
    apply (everything);
    chorus.reset (spec.sampleRate > 0.0 ? (float) spec.sampleRate : 44100.0f);
}

void RackChorusProcessor::applyPendingChanges() noexcept
{
    if (const auto changes = pending.take(); changes != 0)
        apply (changes);
}

void RackChorusProcessor::processModule (Context context) noexcept
{
    chorus.process (context);
}

} // namespace ViduZuvodari2
