/*
 * Builds Snapline's two-stage transient shaper from knob values and runs it sample by sample on
 * the first one or two channels. moduleParameterChanged stores each value in its slot of values
 * and marks settingsChanged, adding bandsChanged for the four band corners. On the audio thread,
 * applyPendingChanges snapshots all values, converts them through settingsFor and SnaplineRanges,
 * and hands the whole SnaplineSettings to both strips; the strips redesign their band filters only
 * when bandsChanged was raised. Each SnaplineMono chains the attack stage, the sustain stage, the
 * clipper, and then a ramped level and mix. prepareModule rebuilds everything from the current
 * values and drops pending flags.
 */
#include "modules/utility/SnaplineProcessor.h"

#include "modules/ModuleIds.h"

namespace ViduZuvodari2
{

namespace
{
    constexpr double designRate = 44100.0;

    // In the order of SnaplineProcessor::Parameter.
    constexpr const char* parameterIds[] = { "attack",    "attacktime", "attackshape", "attackhp",     "attacklp",
                                             "attack2x",  "sustain",    "sustaintime", "sustainshape", "sustainhp",
                                             "sustainlp", "sustain2x",  "clip",        "mix",          "level" };
    static_assert (std::size (parameterIds) == SnaplineProcessor::parameterCount);

    const char* parameterDocument = R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="attack" label="Pawerewrameter 2" type="float" min="-10" max="10" default="0"/>
  <parameter id="attacktime" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="attackshape" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="attackhp" label="Pawerewrameter 2" type="float" min="22" max="3000" default="22" centre="1000"/>
  <parameter id="attacklp" label="Pawerewrameter 2" type="float" min="100" max="22000" default="22000" centre="1000"/>
  <parameter id="attack2x" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
  <parameter id="sustain" label="Pawerewrameter 2" type="float" min="-10" max="10" default="0"/>
  <parameter id="sustaintime" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="sustainshape" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="sustainhp" label="Pawerewrameter 2" type="float" min="22" max="3000" default="22" centre="1000"/>
  <parameter id="sustainlp" label="Pawerewrameter 2" type="float" min="100" max="22000" default="22000" centre="1000"/>
  <parameter id="sustain2x" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
  <parameter id="clip" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="mix" label="Pawerewrameter 2" type="float" min="0" max="100" default="100"/>
  <parameter id="level" label="Pawerewrameter 2" type="float" min="-12" max="12" default="0"/>
</Parameters>)";

    const char* layoutDocument = R"(<Components>
  <background id="transp" image="SnaplineBG.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="attack" parameter="" x="90" y="97.5" w="73" h="74.5" image="knobtransred.png"/>
  <knob id="attacktime" parameter="" x="58" y="210.5" w="47" h="49" image="knobtransred.png"/>
  <knob id="attackshape" parameter="" x="146.5" y="210.5" w="47" h="49" image="knobtransred.png"/>
  <knob id="attackhp" parameter="" x="19" y="150" w="34" h="34" text="hz" image="knobtransred.png"/>
  <knob id="attacklp" parameter="" x="193.5" y="150" w="34" h="34" text="hz" image="knobtransred.png"/>
  <toggle id="attack2x" parameter="" x="9.5" y="78.5" w="34" h="33" image="transbutton.png"/>
  <knob id="sustain" parameter="" x="90" y="322.5" w="73" h="74.5" image="knobtransblue.png"/>
  <knob id="sustaintime" parameter="" x="58" y="436.5" w="47" h="49" image="knobtransblue.png"/>
  <knob id="sustainshape" parameter="" x="146.5" y="436.5" w="47" h="49" image="knobtransblue.png"/>
  <knob id="sustainhp" parameter="" x="19" y="375" w="34" h="34" text="hz" image="knobtransblue.png"/>
  <knob id="sustainlp" parameter="" x="193.5" y="375" w="34" h="34" text="hz" image="knobtransblue.png"/>
  <toggle id="sustain2x" parameter="" x="9.5" y="309" w="34" h="33" image="transbutton.png"/>
  <knob id="level" parameter="" x="30.5" y="544.5" w="47" h="49" text="db" image="knobtranswhite.png"/>
  <knob id="mix" parameter="" x="170.5" y="544.5" w="47" h="49" text="%" image="knobtranswhite.png"/>
  <toggle id="clip" parameter="" x="113.5" y="558.5" w="34" h="33" image="transbutton.png"/>
</Components>)";

    // The skew puts the normalised midpoint 0.5 on centre, so a knob of 5 gives exactly centre.
    juce::NormalisableRange<float> skewedRange (float start, float end, float centre)
    {
        juce::NormalisableRange<float> range (start, end);
        range.setSkewForCentre (centre);
        return range;
    }

    double atTenth (const juce::NormalisableRange<float>& range, float knob) noexcept
    {
        // The 0 … 10 knob maps to 0 … 1 and is clamped first: a knob of 12 reads as the end of the
        // range, and a knob of -1 as its start.
        return (double) range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, knob / 10.0f));
    }

    const juce::NormalisableRange<float>& shapeRange()
    {
        // Built once, on first use, and shared by both shape maps.
        static const auto range = skewedRange (0.6f, 1.999f, 1.0f);
        return range;
    }
} // namespace

//==============================================================================
double SnaplineRanges::attackTime (float knob) noexcept
{
    // Knob 0 gives 0.08, knob 5 gives 0.8 and knob 10 gives 8.0.
    static const auto range = skewedRange (0.08f, 8.0f, 0.8f);
    return atTenth (range, knob);
}

double SnaplineRanges::sustainTime (float knob) noexcept
{
    // Knob 0 gives 110, knob 5 gives 333.3 and knob 10 gives 3333.3.
    static const auto range = skewedRange (110.0f, 3333.3f, 333.3f);
    return atTenth (range, knob);
}

double SnaplineRanges::attackShape (float knob) noexcept
{
    // The value is inverted, so higher knobs give smaller exponents: knob 5 gives 1, knob 10 gives
    // 1 / 1.999 ≈ 0.5 and knob 0 gives 1 / 0.6 ≈ 1.67. The range never reaches zero, so the
    // division is always defined.
    return 1.0 / atTenth (shapeRange(), knob);
}

double SnaplineRanges::sustainShape (float knob) noexcept
{
    return 1.0 / atTenth (shapeRange(), knob);
}

//==============================================================================
SnaplineMono::SnaplineMono()
{
    // Lets the strip process at the design rate with default settings before any prepare.
    prepare (designRate, {});
}

void SnaplineMono::prepare (double sampleRate, const SnaplineSettings& settings) noexcept
{
    attack.reset (sampleRate);
    sustain.reset (sampleRate);
    // bands is true here, so a reset strip always has its band filters designed.
    applyStages (settings, true);
    clip = settings.clip;

    mix.reset (sampleRate, rampSeconds);
    level.reset (sampleRate, rampSeconds);
    // Current and target are both set, so a prepare starts with no ramp.
    mix.setCurrentAndTargetValue (settings.mix);
    level.setCurrentAndTargetValue (settings.level);
}

void SnaplineMono::apply (const SnaplineSettings& settings, bool bands) noexcept
{
    applyStages (settings, bands);
    clip = settings.clip;
    // Only the targets move; process then ramps to them over rampSeconds.
    mix.setTargetValue (settings.mix);
    level.setTargetValue (settings.level);
}

void SnaplineMono::applyStages (const SnaplineSettings& settings, bool bands) noexcept
{
    // The same settings go to both stages; the band is set only when bands is true, so a plain
    // settings change keeps the filters' design.
    auto set = [bands] (ModellingDSP::ZentrivoDSP::TransientDSP& stage, const SnaplineSettings::Stage& s)
    {
        stage.setAmount (s.amount);
        stage.setShape (s.shape);
        stage.setDouble2x (s.double2x);
        if (s.time != stage.getFastTime())
            stage.setFastTime (s.time);
        if (bands)
            stage.setBand (s.highPass, s.lowPass);
    };

    set (attack, settings.attack);
    set (sustain, settings.sustain);

    // Leaving the shared key, the sustain key filters continue from the history they would
    // have had: the attack band's, the same filters on the same input.
    const bool alike = sustain.hasSameBandAs (attack);
    // sharedKey still holds the state from the previous apply, so the history is handed over only
    // on the change from alike to different; it is then refreshed for process.
    if (sharedKey && ! alike)
        sustain.takeKeyHistoryFromBand (attack);
    sharedKey = alike;
}

//==============================================================================
void SnaplineStereo::prepare (double sampleRate, const SnaplineSettings& settings) noexcept
{
    left.prepare (sampleRate, settings);
    right.prepare (sampleRate, settings);
}

void SnaplineStereo::apply (const SnaplineSettings& settings, bool bands) noexcept
{
    left.apply (settings, bands);
    right.apply (settings, bands);
}

void SnaplineStereo::process (juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto n = block.getNumSamples();
    // With zero channels there is nothing to do; with more than two, only the first two are
    // processed.
    if (block.getNumChannels() == 0)
        return;

    auto* l = block.getChannelPointer (0);
    if (block.getNumChannels() == 1)
    {
        // Mono runs the left strip only, and the right strip keeps its state.
        for (size_t i = 0; i < n; ++i)
            l[i] = left.process (l[i]);
        return;
    }

    // Both channels in one loop: their independent chains overlap in the processor.
    auto* r = block.getChannelPointer (1);
    for (size_t i = 0; i < n; ++i)
    {
        l[i] = left.process (l[i]);
        r[i] = right.process (r[i]);
    }
}

//==============================================================================
SnaplineProcessor::SnaplineProcessor()
    : RackModule ({ ModuleIds::snapline, "Snapline", parameterDocument, layoutDocument,
                    ModuleDescription::noOversampling, false })
{
    announceEveryParameter();

    // Prepares at the design rate, so the module can process before the host prepares it.
    prepareToPlay (juce::dsp::ProcessSpec { designRate, 512, 2 });
}

SnaplineSettings SnaplineProcessor::settingsFor (const std::array<float, parameterCount>& v) noexcept
{
    SnaplineSettings s;

    // An amount of -10 … 10 becomes -1 … 1, so a knob of 5 gives 0.5.
    s.attack.amount = v[attackAmount] / 10.0;
    s.attack.time = SnaplineRanges::attackTime (v[attackTime]);
    s.attack.shape = SnaplineRanges::attackShape (v[attackShape]);
    // A toggle counts as on only at exactly 1.
    s.attack.double2x = v[attack2x] == 1.0f;
    s.attack.highPass = v[attackHighPass];
    s.attack.lowPass = v[attackLowPass];

    s.sustain.amount = v[sustainAmount] / 10.0;
    s.sustain.time = SnaplineRanges::sustainTime (v[sustainTime]);
    s.sustain.shape = SnaplineRanges::sustainShape (v[sustainShape]);
    s.sustain.double2x = v[sustain2x] == 1.0f;
    s.sustain.highPass = v[sustainHighPass];
    s.sustain.lowPass = v[sustainLowPass];

    s.clip = v[clip] == 1.0f;
    // Percent becomes a proportion and is clamped: 100 gives 1, 40 gives 0.4.
    s.mix = juce::jlimit (0.0f, 1.0f, v[mix] / 100.0f);
    // Decibels become linear gain: 0 dB gives 1, +6 dB about 2 and -12 dB about 0.25.
    s.level = juce::Decibels::decibelsToGain (v[level], -100.0f);
    return s;
}

SnaplineSettings SnaplineProcessor::currentSettings() const noexcept
{
    // Each atomic is loaded once, so one build sees a single value per parameter even while they
    // change.
    std::array<float, parameterCount> v {};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = values[i].load (std::memory_order_relaxed);
    return settingsFor (v);
}

void SnaplineProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    // Linear search over the ids; an unknown id such as power matches nothing and marks nothing.
    for (size_t i = 0; i < values.size(); ++i)
        if (id == parameterIds[i])
        {
            values[i].store (value, std::memory_order_relaxed);
            // Only band corner changes raise bandsChanged, and only that flag lets apply redesign
            // the stage filters.
            const bool band = i == attackHighPass || i == attackLowPass || i == sustainHighPass || i == sustainLowPass;
            pending.mark (band ? (settingsChanged | bandsChanged) : settingsChanged);
        }
}

void SnaplineProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : designRate;
    // prepare reads every current value, so any pending flags are already covered.
    pending.clear();
    strips.prepare (sampleRate, currentSettings());
}

void SnaplineProcessor::applyPendingChanges() noexcept
{
    const auto flags = pending.take();
    // Any flag rebuilds the whole settings from all values; bandsChanged alone decides whether the
    // filters are redesigned.
    if (flags != 0)
        strips.apply (currentSettings(), (flags & bandsChanged) != 0);
}

void SnaplineProcessor::processModule (Context context) noexcept
{
    // The output block is processed in place, with no dry copy, because each strip applies mix
    // itself.
    auto block = context.getOutputBlock();
    strips.process (block);
}

} // namespace ViduZuvodari2
