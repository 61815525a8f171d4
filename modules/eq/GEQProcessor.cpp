/*
 * Sets up the ten-band graphic equaliser. Each band gets its fixed centre frequency at
 * construction. Parameter changes store each band's gain and the shared Q mode in atomics, and
 * mark the bands whose design is stale. At the start of each block, and at once in prepareModule,
 * applyPendingChanges reads those atomics and redesigns only the marked bands through the
 * BandedEqualiser, which hands the new coefficients to its cascade.
 */
#include "modules/eq/GEQProcessor.h"

#include "modules/ModuleIds.h"

namespace ViduZuvodari2
{

// Ids are in band order: index b here, in bandCentres and in gains refers to the same band.
const std::array<const char*, GEQProcessor::numBands> GEQProcessor::bandIds { "31", "63", "125", "250", "500",
                                                                              "1k", "2k", "4k",  "8k",  "16k" };

const std::array<float, GEQProcessor::numBands> GEQProcessor::bandCentres {
    31.0f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f
};

namespace
{
    using BandParameter = ModellingDSP::ZentrivoDSP::ProportionalQMatchedCompat::Parameter;

    // Band gains run from -12 to 12 dB. "q" defaults to 1, matching fixedQ's initial true. "power"
    // matches no id in moduleParameterChanged.
    const char* parameterDocument = R"(<Parameters>
  <parameter id="31" label="Pawerewrameter 2" type="float" min="-12" max="12" default="0"/>
  <parameter id="63" label="Pawerewrameter 2" type="float" min="-12" max="12" default="0"/>
  <parameter id="125" label="Pawerewrameter 2" type="float" min="-12" max="12" default="0"/>
  <parameter id="250" label="Pawerewrameter 2" type="float" min="-12" max="12" default="0"/>
  <parameter id="500" label="Pawerewrameter 2" type="float" min="-12" max="12" default="0"/>
  <parameter id="1k" label="Pawerewrameter 2" type="float" min="-12" max="12" default="0"/>
  <parameter id="2k" label="Pawerewrameter 2" type="float" min="-12" max="12" default="0"/>
  <parameter id="4k" label="Pawerewrameter 2" type="float" min="-12" max="12" default="0"/>
  <parameter id="8k" label="Pawerewrameter 2" type="float" min="-12" max="12" default="0"/>
  <parameter id="16k" label="Pawerewrameter 2" type="float" min="-12" max="12" default="0"/>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="q" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
</Parameters>)";

    const char* layoutDocument = R"(<Components>
  <background id="FXPanel" image="@Graphics/FX/GEQ/GeqBG.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="16k" parameter="" x="44.5" y="47" w="180" h="31" orientation="horizontal" text="dB" image="@Graphics/FX/GEQ/GeqKnob.png"/>
  <knob id="8k" parameter="" x="44.5" y="100.5" w="180" h="31" orientation="horizontal" text="dB" image="@Graphics/FX/GEQ/GeqKnob.png"/>
  <knob id="4k" parameter="" x="44.5" y="154.5" w="180" h="31" orientation="horizontal" text="dB" image="@Graphics/FX/GEQ/GeqKnob.png"/>
  <knob id="2k" parameter="" x="44.5" y="208" w="180" h="31" orientation="horizontal" text="dB" image="@Graphics/FX/GEQ/GeqKnob.png"/>
  <knob id="1k" parameter="" x="44.5" y="263" w="181" h="31" orientation="horizontal" text="dB" image="@Graphics/FX/GEQ/GeqKnobRed.png"/>
  <knob id="500" parameter="" x="44.5" y="315.5" w="180" h="31" orientation="horizontal" text="dB" image="@Graphics/FX/GEQ/GeqKnob.png"/>
  <knob id="250" parameter="" x="44.5" y="369" w="180" h="31" orientation="horizontal" text="dB" image="@Graphics/FX/GEQ/GeqKnob.png"/>
  <knob id="125" parameter="" x="44.5" y="423" w="180" h="31" orientation="horizontal" text="dB" image="@Graphics/FX/GEQ/GeqKnob.png"/>
  <knob id="63" parameter="" x="44.5" y="477" w="180" h="31" orientation="horizontal" text="dB" image="@Graphics/FX/GEQ/GeqKnob.png"/>
  <knob id="31" parameter="" x="44.5" y="530.5" w="180" h="31" orientation="horizontal" text="dB" image="@Graphics/FX/GEQ/GeqKnob.png"/>
  <toggle id="q" parameter="" x="56.5" y="574.5" w="135" h="46" image="@Graphics/FX/GEQ/GeqQ.png"/>
</Components>)";
} // namespace

GEQProcessor::GEQProcessor()
    : RackModule ({ ModuleIds::gEq, "G-EQ", parameterDocument, layoutDocument })
{
    // Only the centre frequency is set here; gain and Q are designed later, in
    // applyPendingChanges.
    for (size_t b = 0; b < equaliser.bands.size(); ++b)
    {
        equaliser.bands[b].setParameter (BandParameter::frequency, bandCentres[b]);
        gains[b].store (0.0f);
    }
}

void GEQProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // reset marks every band, so the call after it redesigns all ten at the new rate before any
    // audio runs.
    equaliser.reset (spec.sampleRate);
    applyPendingChanges();
}

void GEQProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    for (size_t b = 0; b < bandIds.size(); ++b)
    {
        // Each id matches at most one band, so a gain change marks just that band.
        if (id == bandIds[b])
        {
            gains[b].store (value, std::memory_order_relaxed);
            equaliser.markBand (b);
        }
    }

    // The Q mode changes every band's design, so all bands are marked. Only exactly 1.0 counts as
    // fixed.
    if (id == "q")
    {
        fixedQ.store (value == 1.0f, std::memory_order_relaxed);
        equaliser.markAllBands();
    }
}

void GEQProcessor::applyPendingChanges() noexcept
{
    // Read once, so every band redesigned in this call uses the same Q mode.
    const bool fixed = fixedQ.load (std::memory_order_relaxed);

    equaliser.applyDesigns (
        [&] (size_t b, auto& band)
        {
            // The equaliser calls this lambda only for marked bands.
            const float gain = gains[b].load (std::memory_order_relaxed);

            // One design per instance: the flag first, then the gain with the Q that goes with it.
            for (auto& instance : band.instances)
            {
                instance.fixedQ = fixed;
                instance.setParameter (BandParameter::gain, gain);
            }

            // The cascade takes one coefficient set per band, read from band[0].
            return band[0].filter.filter.getCoefficients();
        });
}

} // namespace ViduZuvodari2
