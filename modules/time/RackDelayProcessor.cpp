/*
 * Maps the Delay panel's nine knobs onto a stereo three-tap echo, plus a tempo-synced variant
 * whose tap knobs pick note values. Changes from any thread store into values and set a bit in
 * pending. On the audio thread, applyPendingChanges takes the bits and apply converts only those
 * values. Every tap conversion goes through the virtual tapTimeMs, so the tempo variant reads taps
 * through usedTempo, and setTempo sends the taps again when that tempo changes.
 */
#include "modules/time/RackDelayProcessor.h"

#include "modules/ModuleIds.h"

#include <cmath>
#include <iterator>

namespace ViduZuvodari2
{

namespace
{
    using ModellingDSP::ZentrivoDSP::SimpleDelay;

    // In the order of RackDelayProcessor::Parameter.
    constexpr const char* parameterIds[] = { "delay",  "feedback", "width", "delay2", "level2",
                                             "delay3", "level3",   "tone",  "mix" };
    // Position matters: bit i, values[i] and parameterIds[i] must name the same parameter; the
    // assert checks only the count.
    static_assert (std::size (parameterIds) == RackDelayProcessor::parameterCount);

    const char* delayParameters = R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="delay" type="float" min="0" max="1000" default="190"/>
  <parameter id="feedback" type="float" min="0" max="100" default="20"/>
  <parameter id="width" type="float" min="0" max="100" default="0"/>
  <parameter id="delay2" type="float" min="0" max="1000" default="50"/>
  <parameter id="level2" type="float" min="0" max="100" default="0"/>
  <parameter id="delay3" type="float" min="0" max="1000" default="300"/>
  <parameter id="level3" type="float" min="0" max="100" default="0"/>
  <parameter id="tone" label="Pawerewrameter 2" type="float" min="0" max="100" default="50"/>
  <parameter id="mix" label="Pawerewrameter 2" type="float" min="0" max="100" default="50"/>
</Parameters>)";

    const char* tempoParameters = R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="delay" type="int" min="0" max="15" default="0"/>
  <parameter id="feedback" type="float" min="0" max="100" default="20"/>
  <parameter id="width" type="float" min="0" max="100" default="0"/>
  <parameter id="delay2" type="int" min="0" max="15" default="2"/>
  <parameter id="level2" type="float" min="0" max="100" default="0"/>
  <parameter id="delay3" type="int" min="0" max="15" default="4"/>
  <parameter id="level3" type="float" min="0" max="100" default="0"/>
  <parameter id="tone" label="Pawerewrameter 2" type="float" min="0" max="100" default="50"/>
  <parameter id="mix" label="Pawerewrameter 2" type="float" min="0" max="100" default="50"/>
</Parameters>)";

    /** The Delay panel; `tapAttributes` go on the three tap-time knobs. */
    juce::String layoutWith (const char* tapAttributes)
    {
        // Each "TAP" marker sits only on the three tap knobs and is replaced by the caller's
        // attributes, "ms" text for the Delay and tempo="true" for the tempo variant.
        return juce::String (R"(<Components>
  <background id="FXPanel" image="@Graphics/FX/Delay/DelayBG.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="delay" parameter="" x="22.5" y="44" w="82" h="83" TAP image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="feedback" parameter="" x="140" y="44" w="82" h="83" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="width" parameter="" x="22.5" y="164" w="82" h="83" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="tone" parameter="" x="140" y="164" w="82" h="83" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="delay2" parameter="" x="22.5" y="300" w="82" h="83" TAP image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="level2" parameter="" x="140" y="300" w="82" h="83" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="delay3" parameter="" x="22.5" y="420" w="82" h="83" TAP image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="level3" parameter="" x="140" y="420" w="82" h="83" image="@Graphics/FX/Delay/DelayKnob.png"/>
  <knob id="mix" parameter="" x="83" y="554" w="82" h="83" image="@Graphics/FX/Delay/DelayKnob.png"/>
</Components>)")
            .replace ("TAP", tapAttributes);
    }
} // namespace

namespace
{
    // Built when the program loads: a function-local static would be built (and its destructor
    // registered, which can allocate) on the audio thread the first time a low mix is applied.
    const juce::NormalisableRange<float> lowerMixRange (0.0f, 0.5f, 0.001f, 0.32691556f);
} // namespace

float RackDelayProcessor::mixForPercent (float percent) noexcept
{
    const float p = juce::jlimit (0.0f, 1.0f, percent / 100.0f);
    // From half way up, the percentage is the mix itself. Below that, 0 … 0.5 is stretched to 0 …
    // 1 and skewed back into 0 … 0.5, so both halves meet at 0.5. Example: 25 % → 0.25 → 0.5 → 0.5
    // raised to 1 / 0.3269 ≈ 0.12 → × 0.5 = 0.06.
    if (p >= 0.5f)
        return p;
    return lowerMixRange.convertFrom0to1 (2.0f * p);
}

RackDelayProcessor::RackDelayProcessor()
    : RackDelayProcessor (ModuleIds::delay, "Delay", delayParameters, layoutWith ("text=\"ms\""))
{
}

RackDelayProcessor::RackDelayProcessor (const char* id, const char* name, const char* parameterDocument,
                                        const juce::String& layoutDocument)
    : RackModule ({ id, name, parameterDocument, layoutDocument })
{
    announceEveryParameter();
    // While this constructor runs, tapTimeMs calls this class's version even inside the tempo
    // variant, so the taps are read here as milliseconds.
    prepareToPlay (juce::dsp::ProcessSpec { 44100.0, 512, 2 });
}

void RackDelayProcessor::moduleParameterChanged (const juce::String& id, float v)
{
    // Ids outside parameterIds, such as "power", are ignored; repeated changes before a block
    // leave one bit set and the latest value stored.
    for (size_t i = 0; i < values.size(); ++i)
        if (id == parameterIds[i])
        {
            values[i].store (v, std::memory_order_relaxed);
            pending.mark (1u << i);
        }
}

void RackDelayProcessor::apply (std::uint32_t changes) noexcept
{
    const auto changed = [changes] (Parameter p) { return (changes & (1u << p)) != 0; };

    if (changed (delay))
        echo.setParameter (SimpleDelay::tap1Index, tapTimeMs (value (delay)));
    if (changed (delay2))
        echo.setParameter (SimpleDelay::tap2Index, tapTimeMs (value (delay2)));
    if (changed (delay3))
        echo.setParameter (SimpleDelay::tap3Index, tapTimeMs (value (delay3)));
    if (changed (level2))
        echo.setParameter (SimpleDelay::level2Index, value (level2) / 100.0f);
    if (changed (level3))
        echo.setParameter (SimpleDelay::level3Index, value (level3) / 100.0f);
    if (changed (feedback))
        echo.setParameter (SimpleDelay::feedbackIndex, value (feedback) / 100.0f * 0.99f);
    if (changed (width))
        echo[1].setParameter (SimpleDelay::offsetIndex, value (width) / 100.0f * maximumWidthMs);
    if (changed (tone))
        echo.setParameter (SimpleDelay::toneIndex, value (tone) / 100.0f);
    if (changed (mix))
        echo.setParameter (SimpleDelay::mixIndex, mixForPercent (value (mix)));
}

void RackDelayProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // Falls back to 44.1 kHz when the spec carries no rate.
    sampleRate = spec.sampleRate > 0.0 ? (float) spec.sampleRate : 44100.0f;
    // Marks from before prepare are dropped because apply converts all nine values here.
    pending.clear();
    apply (everything);
    echo.reset (sampleRate); // the ramps start at their values
}

void RackDelayProcessor::applyPendingChanges() noexcept
{
    if (const auto changes = pending.take(); changes != 0)
        apply (changes);
}

void RackDelayProcessor::processModule (Context context) noexcept
{
    echo.process (context);
}

//==============================================================================
RackDelayProcessorTS::RackDelayProcessorTS()
    : RackDelayProcessor (ModuleIds::delayTS, "Delay (TS)", tempoParameters, layoutWith ("tempo=\"true\""))
{
    // The base prepared with its own tap mapping; now the note values apply.
    prepareToPlay (juce::dsp::ProcessSpec { 44100.0, 512, 2 });
}

double RackDelayProcessorTS::beatsForNote (int n) noexcept
{
    static constexpr double beats[] = { 4.0,       6.0, 2.6666667, 2.0,        3.0,  1.3333334, 1.0,        1.5,
                                        0.6666667, 0.5, 0.75,      0.33333334, 0.25, 0.375,     0.16666667, 0.125 };
    return n >= 0 && n < (int) std::size (beats) ? beats[n] : 1.0;
}

float RackDelayProcessorTS::tapTimeMs (float parameterValue) const noexcept
{
    // A non-finite value reads as note 0, a fraction is truncated, and n outside 0 … 15 becomes
    // one beat. Example: at 120 BPM, note 3 (2 beats) is 60000 / 120 × 2 = 1000 ms.
    const int n = std::isfinite (parameterValue) ? (int) parameterValue : 0;
    return (float) (60000.0 / (double) usedTempo.load (std::memory_order_relaxed) * beatsForNote (n));
}

void RackDelayProcessorTS::setBarLength() noexcept
{
    // One 4/4 bar; the lines hold two.
    const float barMs = (float) (4.0 * 60000.0 / (double) usedTempo.load (std::memory_order_relaxed));
    echo.setParameter (SimpleDelay::maximumIndex, barMs);
}

void RackDelayProcessorTS::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // usedTempo is set before the base prepare because that prepare's apply converts the taps
    // through tapTimeMs, which reads usedTempo.
    usedTempo.store (usableTempo (tempo), std::memory_order_relaxed);
    RackDelayProcessor::prepareModule (spec);
    // The bar length is set first, then the three taps are sent again at this tempo.
    setBarLength();
    apply (tapMarks);

    // A tap longer than the bar grows its line here rather than on the audio thread.
    for (auto& instance : echo.instances)
        instance.growForTaps();
}

void RackDelayProcessorTS::setTempo (int bpm)
{
    // Comparing the host value first makes an unchanged tempo cost one comparison per block.
    if (bpm == tempo)
        return;
    tempo = bpm;

    const int used = usableTempo (bpm);
    // Host tempi that clamp to the same value change nothing beyond tempo: 10 and 15 BPM both
    // compute as 20.
    if (used == usedTempo.load (std::memory_order_relaxed))
        return;

    usedTempo.store (used, std::memory_order_relaxed);
    // Called on the audio thread, so the maximum and the taps are sent directly instead of being
    // marked in pending.
    setBarLength();
    apply (tapMarks);
}

} // namespace ViduZuvodari2
