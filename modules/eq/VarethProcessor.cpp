/*
 * Runs the four-band equaliser module on the measured low-shelf, bell and high-shelf cascades.
 * Each parameter id names a field plus a band digit; its value goes into that band's atomic and
 * sets the band's bit in the pending mask. At the next block the audio thread re-applies every
 * field of each marked band. A band's frequency knob is turned into a frequency factor along a
 * straight line. The equaliser's frequency is only set again when that factor changes or a full
 * design is forced, as in prepareModule, which also resets the equaliser at the new rate.
 */
#include "modules/eq/VarethProcessor.h"

#include "modules/ModuleIds.h"
#include "modules/eq/VarethEQData.h"

#include <cmath>
#include <cstring>

namespace ViduZuvodari2
{

const char* VarethProcessor::parameterDocument()
{
    // Each band's frequency range and default match its row in frequencyKnobs below.
    return R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="db1" label="Pawerewrameter 2" type="float" min="-1" max="1" default="0"/>
  <parameter id="bandwidth1" label="Pawerewrameter 2" type="float" min="0" max="100" default="50"/>
  <parameter id="frequency1" label="Pawerewrameter 2" type="float" min="22" max="1000" default="150" centre="150"/>
  <parameter id="shelf1" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="db2" label="Pawerewrameter 2" type="float" min="-1" max="1" default="0"/>
  <parameter id="bandwidth2" label="Pawerewrameter 2" type="float" min="0" max="100" default="50"/>
  <parameter id="frequency2" label="Pawerewrameter 2" type="float" min="82" max="3900" default="560" centre="560"/>
  <parameter id="shelf2" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
  <parameter id="db3" label="Pawerewrameter 2" type="float" min="-1" max="1" default="0"/>
  <parameter id="bandwidth3" label="Pawerewrameter 2" type="float" min="0" max="100" default="50"/>
  <parameter id="frequency3" label="Pawerewrameter 2" type="float" min="220" max="10000" default="1500" centre="1500"/>
  <parameter id="shelf3" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
  <parameter id="db4" label="Pawerewrameter 2" type="float" min="-1" max="1" default="0"/>
  <parameter id="bandwidth4" label="Pawerewrameter 2" type="float" min="0" max="100" default="50"/>
  <parameter id="frequency4" label="Pawerewrameter 2" type="float" min="560" max="27000" default="3900" centre="3900"/>
  <parameter id="shelf4" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="in1" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="in2" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="in3" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="in4" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
</Parameters>)";
}

const char* VarethProcessor::layoutDocument()
{
    return R"(<Components>
  <background id="FXPanel" image="VarethBG.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="db1" parameter="" x="37" y="89" w="61" h="66" text="db" image="VarethKnob.png"/>
  <knob id="bandwidth1" parameter="" x="37" y="163.5" w="61" h="66" text="BW" image="VarethKnob.png"/>
  <knob id="frequency1" parameter="" x="36.5" y="237.5" w="61" h="66" text="hz" image="VarethKnob.png"/>
  <knob id="db2" parameter="" x="149.5" y="88" w="61" h="66" text="db" image="VarethKnob.png"/>
  <knob id="bandwidth2" parameter="" x="149.5" y="162.5" w="61" h="66" text="BW" image="VarethKnob.png"/>
  <knob id="frequency2" parameter="" x="149.5" y="236.5" w="61" h="66" text="hz" image="VarethKnob.png"/>
  <knob id="db3" parameter="" x="37" y="403.5" w="61" h="66" text="db" image="VarethKnob.png"/>
  <knob id="bandwidth3" parameter="" x="37" y="478" w="61" h="66" text="BW" image="VarethKnob.png"/>
  <knob id="frequency3" parameter="" x="37" y="552" w="61" h="66" text="hz" image="VarethKnob.png"/>
  <knob id="db4" parameter="" x="149.5" y="403.5" w="61" h="66" text="db" image="VarethKnob.png"/>
  <knob id="bandwidth4" parameter="" x="149.5" y="478" w="61" h="66" text="BW" image="VarethKnob.png"/>
  <knob id="frequency4" parameter="" x="149.5" y="552.5" w="61" h="66" text="hz" image="VarethKnob.png"/>
  <toggle id="in1" parameter="" x="34.5" y="35" w="28" h="33" image="VarethSwitch.png"/>
  <toggle id="shelf1" parameter="" x="76.5" y="35.5" w="28" h="33" image="VarethSwitch.png"/>
  <toggle id="in2" parameter="" x="146.5" y="35" w="28" h="33" image="VarethSwitch.png"/>
  <toggle id="shelf2" parameter="" x="188.5" y="35" w="28" h="33" image="VarethSwitch.png"/>
  <toggle id="in3" parameter="" x="34.5" y="348.5" w="28" h="33" image="VarethSwitch.png"/>
  <toggle id="shelf3" parameter="" x="76.5" y="349" w="28" h="33" image="VarethSwitch.png"/>
  <toggle id="in4" parameter="" x="147" y="349" w="28" h="33" image="VarethSwitch.png"/>
  <toggle id="shelf4" parameter="" x="189" y="349.5" w="28" h="33" image="VarethSwitch.png"/>
</Components>)";
}

namespace
{
    /** Each band's frequency knob: range, default, and the factor's line (f - min) slope / span + base. */
    struct FrequencyKnob
    {
        // In all four rows span equals maximum - minimum, so the factor runs from base at the
        // knob's minimum to base + slope at its maximum.
        float minimum, maximum, defaultValue, slope, span, base;
    };

    // Band 0 at its default 150 Hz: (150 - 22) * 6.76 / 978 + 0.12 ≈ 1.005; at 22 Hz it is 0.12
    // and at 1000 Hz 6.88.
    constexpr FrequencyKnob frequencyKnobs[4] = {
        { 22.0f, 1000.0f, 150.0f, 6.76f, 978.0f, 0.12f },
        { 82.0f, 3900.0f, 560.0f, 25.86f, 3818.0f, 0.55f },
        { 220.0f, 10000.0f, 1500.0f, 62.92f, 9780.0f, 1.43f },
        { 560.0f, 27000.0f, 3900.0f, 104.98f, 26440.0f, 4.02f },
    };

    /** "db1" -> (0, 'd'), "bandwidth3" -> (2, 'b') ...; -1 for any other id. */
    int bandOf (const juce::String& id, const char* prefix) noexcept
    {
        // The length check rejects ids such as "db12" or a bare "db": exactly one character must
        // follow the prefix.
        if (! id.startsWith (prefix) || id.length() != (int) std::strlen (prefix) + 1)
            return -1;
        const auto digit = id.getLastCharacter();
        return digit >= '1' && digit <= '4' ? (int) (digit - '1') : -1;
    }

    bool isOn (float value) noexcept
    {
        // Only exactly 1 counts as on; any other value, 0.5 included, is off.
        return value == 1.0f;
    }
} // namespace

float VarethProcessor::frequencyFactor (int bandIndex, float knobHz) noexcept
{
    // A band index outside 0 ... 3 is clamped so the table read stays in range.
    const auto& k = frequencyKnobs[juce::jlimit (0, numBands - 1, bandIndex)];
    // A NaN or infinite knob uses the band's default, giving about 1.005 for band 0; finite values
    // outside the range are held to it.
    const float f = std::isfinite (knobHz) ? juce::jlimit (k.minimum, k.maximum, knobHz) : k.defaultValue;
    return (f - k.minimum) * k.slope / k.span + k.base;
}

VarethProcessor::VarethProcessor()
    : RackModule ({ ModuleIds::varethEq, "Vareth EQ", parameterDocument(), layoutDocument(), maximumOversamplingIndex,
                    true, false, "Vareth EQ" }),
      equaliser (VarethEQData::lowShelf(), VarethEQData::bell(), VarethEQData::highShelf())
{
    // Fixed transformer settings, sent once; none of these ids appears in the parameter document.
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "attack", 1000.0f },
             { "release", 1000.0f },
             { "gain", 0.0359f },
             { "bias", 0.1973f },
             { "mixShape", 6.0f },
             { "isTransient", 0.0f },
             { "isTransientMultiply", 1.0f },
             { "feedbackGain", 0.81f },
             { "feedbackBiasEnabled", 1.0f },
             { "feedbackBias", 0.38f },
         })
        transformers.parameterChanged (id, value);

    getSection()->setSection ([this] (juce::dsp::ProcessSpec spec) { transformers.prepare (spec); },
                              [this] (Context context) { transformers.process (context); });

    for (int b = 0; b < numBands; ++b)
        values[(size_t) b].frequency.store (frequencyKnobs[b].defaultValue, std::memory_order_relaxed);
    // Shelf starts off only for bands 1 and 2, as shelf2 and shelf3 default to 0 in the parameter
    // document.
    values[1].shelf.store (false, std::memory_order_relaxed);
    values[2].shelf.store (false, std::memory_order_relaxed);

    // Marks left by announcing are dropped because every band is then applied in full with a
    // forced frequency design.
    announceEveryParameter();
    pending.take();
    for (int b = 0; b < numBands; ++b)
        applyBand (b, true);
}

void VarethProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    int band;
    // Values are stored as received; the frequency is only limited later, in frequencyFactor.
    if ((band = bandOf (id, "db")) >= 0)
        values[(size_t) band].gain.store (value, std::memory_order_relaxed);
    else if ((band = bandOf (id, "bandwidth")) >= 0)
        values[(size_t) band].bandwidth.store (value, std::memory_order_relaxed);
    else if ((band = bandOf (id, "frequency")) >= 0)
        values[(size_t) band].frequency.store (value, std::memory_order_relaxed);
    else if ((band = bandOf (id, "shelf")) >= 0)
        values[(size_t) band].shelf.store (isOn (value), std::memory_order_relaxed);
    else if ((band = bandOf (id, "in")) >= 0)
        values[(size_t) band].enabled.store (isOn (value), std::memory_order_relaxed);
    else
        return;

    // Any field of band b sets bit b, and applyBand then re-applies all of that band's fields, not
    // only the changed one.
    pending.mark (1u << band);
}

void VarethProcessor::applyBand (int band, bool redesign) noexcept
{
    auto& v = values[(size_t) band];
    const float factor = frequencyFactor (band, v.frequency.load (std::memory_order_relaxed));
    // The factor is compared exactly with the last one set, so a change to gain, bandwidth, shelf
    // or the in switch alone skips setFrequency.
    if (redesign || factor != appliedFactor[(size_t) band])
    {
        appliedFactor[(size_t) band] = factor;
        equaliser.setFrequency (band, factor);
    }
    equaliser.setGain (band, v.gain.load (std::memory_order_relaxed));
    // The 0 ... 100 knob becomes 0 ... 1; the default 50 gives 0.5.
    equaliser.setBandwidth (band, v.bandwidth.load (std::memory_order_relaxed) / 100.0f);
    equaliser.setShelf (band, v.shelf.load (std::memory_order_relaxed));
    equaliser.setBandEnabled (band, v.enabled.load (std::memory_order_relaxed));
}

void VarethProcessor::applyPendingChanges() noexcept
{
    // With no marks, changed is 0 and the loop applies nothing.
    const auto changed = pending.take();
    for (int b = 0; b < numBands; ++b)
        if ((changed & (1u << b)) != 0)
            applyBand (b, false);
}

void VarethProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // Marks are dropped because each band is applied with a forced frequency design before the
    // reset at the new rate.
    pending.clear();
    for (int b = 0; b < numBands; ++b)
        applyBand (b, true);
    // A non-positive rate falls back to 44100 Hz.
    equaliser.reset (spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0);
}

void VarethProcessor::processModule (Context context) noexcept
{
    // The equaliser runs first, then the transformer section.
    equaliser.process (context);
    getSection()->process (context);
}

} // namespace ViduZuvodari2
