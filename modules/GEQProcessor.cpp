/*
 * Ten-band graphic equaliser stage. Parameter callbacks store each band gain in an atomic and set
 * that band's bit in pendingBands. prepareToPlay and each process() call hand the marked bands to
 * applyPendingDesigns. It redesigns those bands and copies their coefficients into the cascade
 * that filters the audio. The Q toggle marks every band. The power flag decides whether the
 * cascade runs at all.
 */
#include "modules/GEQProcessor.h"

namespace ViduZuvodari2
{

namespace
{
    // One bit per band, bit b for band b: with ten bands this is 1023. It needs numBands below 32
    // so the shift fits the 32-bit mask.
    constexpr std::uint32_t allBands = (1u << GEQProcessor::numBands) - 1u;
}

// Index b here, in bandCentres and in the bit masks all name the same band. These strings must
// match the parameter ids exactly, because parameterChanged finds a band by text comparison.
const std::array<const char*, GEQProcessor::numBands> GEQProcessor::bandIds { "31", "63", "125", "250", "500",
                                                                              "1k", "2k", "4k",  "8k",  "16k" };

const std::array<float, GEQProcessor::numBands> GEQProcessor::bandCentres {
    31.0f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f
};

// Power and q default to 1, so a new instance starts switched on with the flag that
// parameterChanged stores as fixedQ set.
const char* GEQProcessor::parameterDocument()
{
    return R"(<Parameters>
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
  <parameter id="qxvolume" label="calderwynparam" type="float" min="-100" max="24" default="0" centre="0"/>
  <parameter id="qxrouting" label="Pawerewrameter 2" type="int" min="0" max="4" default="0"/>
  <parameter id="qxsolo" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
</Parameters>)";
}

const char* GEQProcessor::layoutDocument()
{
    return R"(<Components>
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
}

// The parameters are built from the document before the constructor body runs, so the listener
// below can be added at once.
GEQProcessor::GEQProcessor()
    : parameters (*this, "G-EQ", parameterDocument())
{
    for (size_t b = 0; b < bands.size(); ++b)
    {
        bands[b].setParameter (0, bandCentres[b]);
        // Matches the 0 dB default of every band parameter.
        gains[b].store (0.0f);
    }

    pendingBands.store (allBands); // the cascade takes the designs at the first block or prepare

    // Registered last, so callbacks only ever find gains and designs already set up.
    parameters.addListenerToAll (this);
}

GEQProcessor::~GEQProcessor()
{
    parameters.removeListenerFromAll (this);
}

juce::String GEQProcessor::getGUI()
{
    return layoutDocument();
}

void GEQProcessor::prepareToPlay (juce::dsp::ProcessSpec spec)
{
    // Each band is reset at the new sample rate. All bands are then marked and applied at once, so
    // the cascade holds designs for this rate before the first block.
    for (auto& band : bands)
        band.reset ((float) spec.sampleRate);

    pendingBands.fetch_or (allBands);
    applyPendingDesigns();
}

// Example: id "1k" is index 5, so its gain is stored and bit 32 is set. The release order makes
// the gain visible to whoever later acquires that bit.
void GEQProcessor::parameterChanged (const juce::String& id, float value)
{
    for (size_t b = 0; b < bandIds.size(); ++b)
    {
        if (id == bandIds[b])
        {
            gains[b].store (value, std::memory_order_relaxed);
            pendingBands.fetch_or (1u << b, std::memory_order_release);
        }
    }

    // Power counts as on only for exactly 1.
    if (id == "power")
        power.store (value == 1.0f, std::memory_order_relaxed);

    if (id == "q")
    {
        fixedQ.store (value == 1.0f, std::memory_order_relaxed);
        // The Q setting changes every band's design, so all bands are marked.
        pendingBands.fetch_or (allBands, std::memory_order_release);
    }
}

void GEQProcessor::applyPendingDesigns() noexcept
{
    // The exchange clears the mask atomically, so bits set while this pass runs stay set for the
    // next call.
    const auto marked = pendingBands.exchange (0, std::memory_order_acquire);
    if (marked == 0)
        return;

    // Read once, so every band redesigned in this pass uses the same Q setting.
    const bool fixed = fixedQ.load (std::memory_order_relaxed);

    for (size_t b = 0; b < bands.size(); ++b)
    {
        if ((marked & (1u << b)) == 0)
            continue;

        const float gain = gains[b].load (std::memory_order_relaxed);

        // One design per instance: the flag first, then the gain with the Q that goes with it.
        for (auto& instance : bands[b].instances)
        {
            instance.fixedQ = fixed;
            instance.setParameter (1, gain);
        }

        // Only the first instance's coefficients reach the cascade slot for band b.
        cascade.setCoefficients ((int) b, bands[b][0].filter.filter.getCoefficients());
    }
}

void GEQProcessor::process (Context context)
{
    // Designs are applied even when power is off, so turning power on filters with the current
    // gains straight away.
    applyPendingDesigns();

    // With power off, the context is left untouched and the audio passes through unchanged.
    if (! power.load (std::memory_order_relaxed))
        return;

    cascade.process (context);
}

} // namespace ViduZuvodari2
