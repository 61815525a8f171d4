/*
 * Turns the module's raw parameter values into gate settings for two channel strips and runs the
 * strips on the audio block. A parameter change stores its value in the atomic slot matching its
 * id and marks the settings changed. At the start of a block, applyPendingChanges reads every
 * slot, builds one settings object through settingsFor and gives it to both strips. prepareModule
 * does the same without waiting for a mark, and also jumps the mix and level to their targets.
 * processModule then feeds one shared detection to each strip.
 */
#include "modules/dynamics/SkinwardProcessor.h"

#include "modules/ModuleIds.h"

#include <cmath>

namespace ViduZuvodari2
{

using ModellingDSP::ZentrivoDSP::SkinwardSettings;

namespace
{
    // The fallback rate when a spec brings none, and the rate the constructor passes to
    // prepareToPlay before any host spec arrives.
    constexpr double designRate = 44100.0;
    // prepareModule turns this into floor(0.02 x rate) ramp steps: 882 at 44.1 kHz, 960 at 48 kHz.
    constexpr double levelRampSeconds = 0.02;
    // There is only one mark bit, so any parameter change rebuilds the whole settings object.
    constexpr std::uint32_t settingsChanged = 1u;

    // In the order of SkinwardProcessor::Parameter.
    constexpr const char* parameterIds[] = { "transient",  "gaterelease", "gatelin",    "gateattack", "bleedrelease",
                                             "bleedhp",    "bleedlp",     "bleed",      "bleedmix",   "bleedlin",
                                             "bleedshape", "detectorhp",  "detectorlp", "gatekey",    "bleedkey",
                                             "threshold",  "mix",         "level" };
    // Keeps the id table the same length as the Parameter enum (18), since moduleParameterChanged
    // uses the table index as the slot index.
    static_assert (std::size (parameterIds) == SkinwardProcessor::parameterCount);

    // The "power" entry has no place in parameterIds, so moduleParameterChanged stores nothing for
    // it.
    const char* parameterDocument = R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="transient" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="gaterelease" label="Pawerewrameter 2" type="float" min="0" max="1000" default="20" centre="200"/>
  <parameter id="gatelin" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
  <parameter id="gateattack" label="Pawerewrameter 2" type="float" min="0" max="1000" default="0" centre="100"/>
  <parameter id="bleedrelease" label="Pawerewrameter 2" type="float" min="0" max="2000" default="200" centre="200"/>
  <parameter id="bleedhp" label="Pawerewrameter 2" type="float" min="22" max="4000" default="22" centre="1000"/>
  <parameter id="bleedlp" label="Pawerewrameter 2" type="float" min="100" max="22000" default="22000" centre="1000"/>
  <parameter id="bleed" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
  <parameter id="bleedmix" label="Pawerewrameter 2" type="float" min="-24" max="24" default="0"/>
  <parameter id="bleedlin" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
  <parameter id="bleedshape" label="Pawerewrameter 2" type="float" min="0" max="100" default="50"/>
  <parameter id="detectorhp" label="Pawerewrameter 2" type="float" min="22" max="4000" default="22" centre="1000"/>
  <parameter id="detectorlp" label="Pawerewrameter 2" type="float" min="0.2" max="4" default="0.7" centre="0.7"/>
  <parameter id="gatekey" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
  <parameter id="bleedkey" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
  <parameter id="threshold" label="Pawerewrameter 2" type="float" min="-100" max="0" default="-100"/>
  <parameter id="mix" label="Pawerewrameter 2" type="float" min="0" max="100" default="100"/>
  <parameter id="level" label="Pawerewrameter 2" type="float" min="-12" max="12" default="0"/>
</Parameters>)";

    const char* layoutDocument = R"(<Components>
  <background id="transp" image="Skinwardv3.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="transient" parameter="" x="98.5" y="95" w="49" h="50.5" image="knobtransred.png"/>
  <knob id="gateattack" parameter="" x="19.5" y="182" w="35.5" h="35.5" text="ms" image="knobtransred.png"/>
  <knob id="gaterelease" parameter="" x="194.5" y="182" w="35.5" h="35.5" text="ms" image="knobtransred.png"/>
  <knob id="detectorhp" parameter="" x="19.5" y="110" w="35.5" h="35.5" text="hz" image="knobtransred.png"/>
  <knob id="detectorlp" parameter="" x="194.5" y="110" w="35.5" h="35.5" text="hz" image="knobtransred.png"/>
  <toggle id="gatelin" parameter="" x="182" y="252.5" w="34" h="33" image="transbutton.png"/>
  <knob id="bleedmix" parameter="" x="104.5" y="379.5" w="35.5" h="35.5" text="%" image="knobtransred.png"/>
  <knob id="bleedhp" parameter="" x="49.5" y="443.5" w="35.5" h="35.5" text="hz" image="knobtransblue.png"/>
  <knob id="bleedlp" parameter="" x="159" y="443.5" w="35.5" h="35.5" text="hz" image="knobtransblue.png"/>
  <knob id="bleedrelease" parameter="" x="22" y="352.5" w="48.5" h="50.5" text="ms" image="knobtransblue.png"/>
  <knob id="bleedshape" parameter="" x="175.5" y="352.5" w="48.5" h="50.5" image="knobtransblue.png"/>
  <toggle id="bleedlin" parameter="" x="182" y="294.5" w="34" h="33" image="transbutton.png"/>
  <knob id="level" parameter="" x="47" y="548" w="48.5" h="50.5" text="db" image="knobtranswhite.png"/>
  <knob id="mix" parameter="" x="152" y="548" w="48.5" h="50.5" text="%" image="knobtranswhite.png"/>
  <toggle id="bleed" parameter="" x="7.5" y="296.5" w="34" h="33" image="transbutton.png"/>
  <knob id="threshold" parameter="" x="98.5" y="189.5" w="49" h="50.5" text="db" image="knobtransblue.png"/>
  <toggle id="gatekey" parameter="" x="7" y="75.5" w="34" h="33" image="transbuttonkey.png"/>
  <toggle id="bleedkey" parameter="" x="110" y="463" w="34" h="33" image="transbuttonkey.png"/>
</Components>)";

    double decibelsToLinear (float dB) noexcept
    {
        // Used for the bleed mix, the threshold and the output level, which are all given in dB.
        return ModellingDSP::ZentrivoDSP::decibelsToGain (dB);
    }

    /** A release knob at 0 means "as short as it gets". */
    double releaseMs (float v) noexcept
    {
        // Zero and negative values both become 0.0001 ms; 20 stays 20.
        return v > 0.0f ? (double) v : 0.0001;
    }
} // namespace

SkinwardProcessor::SkinwardProcessor()
    : RackModule ({ ModuleIds::skinward, "Skinward", parameterDocument, layoutDocument })
{
    announceEveryParameter();

    prepareToPlay (juce::dsp::ProcessSpec { designRate, 512, 2 });
}

SkinwardSettings SkinwardProcessor::settingsFor (const std::array<float, parameterCount>& v) noexcept
{
    SkinwardSettings s;
    // Maps the 0..10 knob to 0.1..4.1; the default of 5 gives 2.1.
    s.transient = v[transient] / 10.0 * 4.0 + 0.1;
    s.gateReleaseMs = releaseMs (v[gateRelease]);
    // Switches count as on only at exactly 1.0; any other value, 0.5 included, is off.
    s.gateLinear = v[gateLinear] == 1.0f;
    // Unlike the releases, attack is divided by ten: 100 gives 10.0001 ms and the default 0 gives
    // 0.0001 ms. The check below catches negative input, e.g. -5 gives -0.4999, which becomes
    // 0.0001.
    const double attack = v[gateAttack] / 10.0 + 0.0001;
    s.attackMs = attack > 0.0 ? attack : 0.0001;
    s.bleedReleaseMs = releaseMs (v[bleedRelease]);
    s.bleedHighPass = v[bleedHighPass];
    s.bleedLowPass = v[bleedLowPass];
    s.bleed = v[bleed] == 1.0f;
    s.bleedLevel = decibelsToLinear (v[bleedMix]);
    s.bleedLinear = v[bleedLinear] == 1.0f;
    // Runs from 2 at 0 %, through 1 at the default 50 %, to about 0.667 at 100 %.
    s.shape = 1.0 / (v[bleedShape] / 100.0 + 0.5);
    // Detector frequency and Q pass through unscaled, in their own units.
    s.detectorHz = v[detectorHz];
    s.detectorQ = v[detectorQ];
    s.gateKey = v[gateKey] == 1.0f;
    s.bleedKey = v[bleedKey] == 1.0f;
    s.threshold = decibelsToLinear (v[threshold]);
    return s;
}

// Takes one relaxed load per slot. Slots written while this runs may leave a mix of old and new
// values; the mark set after such a store brings a rebuild at a later block.
std::array<float, SkinwardProcessor::parameterCount> SkinwardProcessor::currentValues() const noexcept
{
    std::array<float, parameterCount> v {};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = values[i].load (std::memory_order_relaxed);
    return v;
}

// Linear search over the 18 ids. An unknown id changes nothing and leaves no mark. The value goes
// into its slot before the mark is set.
void SkinwardProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    for (size_t i = 0; i < values.size(); ++i)
        if (id == parameterIds[i])
        {
            values[i].store (value, std::memory_order_relaxed);
            pending.mark (settingsChanged);
        }
}

void SkinwardProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // A rate of zero or below falls back to 44.1 kHz.
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : designRate;
    // Marks are dropped because the settings below are built from every current value anyway.
    pending.clear();

    const auto v = currentValues();
    const auto settings = settingsFor (v);
    for (auto& strip : strips)
    {
        strip.dsp.prepare (sampleRate, settings);
        // The mix percentage is clamped to 0..1: 50 gives 0.5, and 150 gives 1.
        strip.mix = juce::jlimit (0.0f, 1.0f, v[mix] / 100.0f);
        // Sets the ramp length in samples; the next line then jumps straight to the level with no
        // ramp.
        strip.level.reset ((int) std::floor (levelRampSeconds * sampleRate));
        strip.level.setCurrentAndTargetValue ((float) decibelsToLinear (v[level]));
    }
}

void SkinwardProcessor::applyPendingChanges() noexcept
{
    // With no mark taken, the strips keep their settings and the block runs unchanged.
    if (pending.take() == 0)
        return;

    // All values are read again, not only the changed one, because settingsFor needs the full set.
    const auto v = currentValues();
    const auto settings = settingsFor (v);
    for (auto& strip : strips)
    {
        strip.dsp.apply (settings);
        strip.mix = juce::jlimit (0.0f, 1.0f, v[mix] / 100.0f);
        // Unlike in prepareModule, the level ramps to its new target over the steps set there,
        // while the mix changes at once.
        strip.level.setTargetValue ((float) decibelsToLinear (v[level]));
    }
}

void SkinwardProcessor::processModule (Context context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto n = block.getNumSamples();
    // A block with no channels is left alone; channels past the second are never touched.
    if (block.getNumChannels() == 0)
        return;

    auto* l = block.getChannelPointer (0);
    if (block.getNumChannels() == 1)
    {
        // Mono: the single strip keys on its own input.
        for (size_t i = 0; i < n; ++i)
            l[i] = strips[0].process (l[i], strips[0].dsp.detect ((double) l[i]));
        return;
    }

    auto* r = block.getChannelPointer (1);
    for (size_t i = 0; i < n; ++i)
    {
        // Stereo: the key is the mid, so l = 0.4 and r = -0.4 give a key of 0. Only the left
        // strip's detector runs, and its detection shapes both channels; the right strip's
        // detector is never advanced.
        const auto d = strips[0].dsp.detect ((double) ((l[i] + r[i]) * 0.5f));
        l[i] = strips[0].process (l[i], d);
        r[i] = strips[1].process (r[i], d);
    }
}

} // namespace ViduZuvodari2
