/*
 * Implements a five-band parametric equaliser module: three peak bands, a low shelf and a high
 * shelf, each with a frequency, Q and gain parameter. Parameter changes store the value in the
 * band's atomic settings and mark the band. applyPendingChanges, also run right after prepare,
 * gives applyDesigns a callback that reads a band's three values and designs every instance of
 * that band in one call. bandInfo ties parameter ids to bands and supplies each band's filter type
 * and starting frequency.
 */
#include "modules/eq/VidedazirIProcessor.h"

#include "modules/ModuleIds.h"

namespace ViduZuvodari2
{

namespace FilterDesign = ModellingDSP::ZentrivoDSP::FilterDesign;
using FilterDesign::FilterType;
using BandParameter = ModellingDSP::ZentrivoDSP::FilterMatched::Parameter;

// Entry b matches equaliser.bands[b] and settings[b]. The frequencies equal the parameter
// document's defaults.
const std::array<VidedazirIProcessor::BandInfo, VidedazirIProcessor::numBands> VidedazirIProcessor::bandInfo { {
    { "b1freq", "b1q", "b1gain", FilterType::peak, 4000.0f },
    { "b2freq", "b2q", "b2gain", FilterType::peak, 1000.0f },
    { "b3freq", "b3q", "b3gain", FilterType::peak, 400.0f },
    { "lsfreq", "lsq", "lsgain", FilterType::lowShelf, 100.0f },
    { "hsfreq", "hsq", "hsgain", FilterType::highShelf, 7000.0f },
} };

namespace
{
    const char* parameterDocument = R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="b1freq" type="float" min="22" max="22000" default="4000" centre="500"/>
  <parameter id="b2freq" type="float" min="22" max="22000" default="1000" centre="500"/>
  <parameter id="b3freq" type="float" min="22" max="22000" default="400" centre="500"/>
  <parameter id="lsfreq" type="float" min="22" max="22000" default="100" centre="500"/>
  <parameter id="hsfreq" type="float" min="22" max="22000" default="7000" centre="500"/>
  <parameter id="b1q" type="float" min="0.1" max="4" default="0.7" centre="0.7"/>
  <parameter id="b2q" type="float" min="0.1" max="4" default="0.7" centre="0.7"/>
  <parameter id="b3q" type="float" min="0.1" max="4" default="0.7" centre="0.7"/>
  <parameter id="lsq" type="float" min="0.1" max="4" default=".7." centre="0.7"/>
  <parameter id="hsq" type="float" min="0.1" max="4" default=".7." centre="0.7"/>
  <parameter id="b1gain" type="float" min="-16" max="16" default="0" centre="0"/>
  <parameter id="b2gain" type="float" min="-16" max="16" default="0" centre="0"/>
  <parameter id="b3gain" type="float" min="-16" max="16" default="0" centre="0"/>
  <parameter id="lsgain" type="float" min="-16" max="16" default="0" centre="0"/>
  <parameter id="hsgain" type="float" min="-16" max="16" default="0" centre="0"/>
</Parameters>)";

    const char* layoutDocument = R"(<Components>
  <background id="FXPanel" image="@Graphics/FX/VidedazirI/eqBG.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="hsfreq" parameter="" x="10.5" y="55.5" w="60" h="54" text="hz" image="@Graphics/FX/VidedazirI/KnobBlack.png"/>
  <knob id="hsq" parameter="" x="92.5" y="55.5" w="60" h="54" image="@Graphics/FX/VidedazirI/KnobBlack.png"/>
  <knob id="hsgain" parameter="" x="174.5" y="55.5" w="60" h="54" text="dB" image="@Graphics/FX/VidedazirI/KnobBlack.png"/>
  <knob id="b1freq" parameter="" x="14" y="171.5" w="56" h="60" text="hz" image="@Graphics/FX/VidedazirI/KnobRed.png"/>
  <knob id="b1q" parameter="" x="96" y="171.5" w="56" h="60" image="@Graphics/FX/VidedazirI/KnobRed.png"/>
  <knob id="b1gain" parameter="" x="177" y="171.5" w="56" h="60" text="dB" image="@Graphics/FX/VidedazirI/KnobRed.png"/>
  <knob id="b3freq" parameter="" x="14" y="292" w="56" h="60" text="hz" image="@Graphics/FX/VidedazirI/KnobPink.png"/>
  <knob id="b3q" parameter="" x="96" y="292" w="56" h="60" image="@Graphics/FX/VidedazirI/KnobPink.png"/>
  <knob id="b3gain" parameter="" x="177" y="292" w="56" h="60" text="dB" image="@Graphics/FX/VidedazirI/KnobPink.png"/>
  <knob id="b2freq" parameter="" x="14" y="412.5" w="56" h="60" text="hz" image="@Graphics/FX/VidedazirI/KnobPurple.png"/>
  <knob id="b2q" parameter="" x="96" y="412.5" w="56" h="60" image="@Graphics/FX/VidedazirI/KnobPurple.png"/>
  <knob id="b2gain" parameter="" x="177" y="412.5" w="56" h="60" text="dB" image="@Graphics/FX/VidedazirI/KnobPurple.png"/>
  <knob id="lsfreq" parameter="" x="14" y="531.5" w="56" h="60" text="hz" image="@Graphics/FX/VidedazirI/KnobGrey.png"/>
  <knob id="lsq" parameter="" x="96" y="531.5" w="56" h="60" image="@Graphics/FX/VidedazirI/KnobGrey.png"/>
  <knob id="lsgain" parameter="" x="177" y="531.5" w="56" h="60" text="dB" image="@Graphics/FX/VidedazirI/KnobGrey.png"/>
</Components>)";
} // namespace

VidedazirIProcessor::VidedazirIProcessor()
    : RackModule ({ ModuleIds::videdazirI, "VidedazirI", parameterDocument, layoutDocument })
{
    // Type and frequency are set here, and the frequency is also stored in settings, so a design
    // made before any frequency parameter arrives uses the band's default frequency.
    for (size_t b = 0; b < equaliser.bands.size(); ++b)
    {
        equaliser.bands[b].setParameter (BandParameter::type, (float) FilterDesign::filterTypeCode (bandInfo[b].type));
        equaliser.bands[b].setParameter (BandParameter::frequency, bandInfo[b].frequency);
        settings[b].frequency.store (bandInfo[b].frequency);
    }
}

void VidedazirIProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // Running the design step straight after the reset makes designs at the new rate before the
    // first block is processed.
    equaliser.reset (spec.sampleRate);
    applyPendingChanges();
}

void VidedazirIProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    // Every band is checked. The fifteen ids are distinct, so at most one matches; an id such as
    // power matches none and stores nothing.
    for (size_t b = 0; b < bandInfo.size(); ++b)
    {
        const auto& info = bandInfo[b];
        std::atomic<float>* target = nullptr;

        if (id == info.frequencyId)
            target = &settings[b].frequency;
        else if (id == info.qId)
            target = &settings[b].q;
        else if (id == info.gainId)
            target = &settings[b].gain;

        if (target != nullptr)
        {
            target->store (value, std::memory_order_relaxed);
            // Only the band whose parameter moved is marked.
            equaliser.markBand (b);
        }
    }
}

void VidedazirIProcessor::applyPendingChanges() noexcept
{
    equaliser.applyDesigns (
        [this] (size_t b, auto& band)
        {
            // Each value is loaded once, so every instance of the band is designed with the same
            // three values.
            const auto frequency = settings[b].frequency.load (std::memory_order_relaxed);
            const auto q = settings[b].q.load (std::memory_order_relaxed);
            const auto gain = settings[b].gain.load (std::memory_order_relaxed);

            // One design with all three values (the per-index setters would design three times).
            for (auto& instance : band.instances)
                instance.filter.calc_filter_coeffs (bandInfo[b].type, frequency, instance.sampleRate, q, gain);

            // Every instance got the same frequency, Q and gain, differing only in its own
            // sampleRate. The first instance's coefficients are handed back to applyDesigns.
            return band[0].filter.getCoefficients();
        });
}

} // namespace ViduZuvodari2
