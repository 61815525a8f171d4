/*
 * Runs a fixed-threshold peak compressor whose ratio buttons, attack and release knobs and
 * input/output link become one set of compressor parameters. Parameter callbacks store atomics and
 * mark change bits in `pending`. The audio thread takes those bits in `applyPendingChanges` and
 * turns them into gains, mix and a compressor set. `processModule` then runs input gain and the
 * pre-cascade, hands off to the oversampled `processSection`, scales the result and blends it with
 * the delayed dry signal. A 30 Hz timer carries link requests from other threads onto the message
 * thread.
 */
#include "modules/dynamics/FetlineProcessor.h"

#include "dsp/InputOutput.h"
#include "modules/ModuleIds.h"
#include "modules/dynamics/RackCompressorProcessor.h"

#include <cmath>

namespace ViduZuvodari2
{

namespace
{
    using Parameter = ModellingDSP::ZentrivoDSP::AnalogCompressorV2::Parameter;

    // Builds a range whose middle knob position lands on `centre` rather than on the arithmetic
    // midpoint.
    juce::NormalisableRange<float> skewedRange (float start, float end, float centre)
    {
        juce::NormalisableRange<float> range (start, end);
        range.setSkewForCentre (centre);
        return range;
    }

    // The knob (1 ... 7) and the time ranges it maps onto, reversed (7 is fastest). Built when
    // the program loads, never on the audio thread that reads them.
    const juce::NormalisableRange<float> knobRange (1.0f, 7.0f);
    const juce::NormalisableRange<float> attackRange = skewedRange (0.03f, 1.0f, 0.8f);
    const juce::NormalisableRange<float> releaseRange = skewedRange (30.0f, 5000.0f, 200.0f);

    float knobPosition (float knob) noexcept
    {
        // `knob == knob` is false only for NaN, which falls back to the middle knob (4 maps to
        // 0.5). The clamp keeps out-of-range knobs such as 9 at 1.
        const float e = knobRange.convertTo0to1 (knob == knob ? knob : 4.0f);
        return juce::jlimit (0.0f, 1.0f, e);
    }

    int usableRatio (int index) noexcept
    {
        // Any button index outside 0 to 4 is clamped to the nearest end, so the table can be
        // indexed without a bounds check.
        return juce::jlimit (0, FetlineProcessor::numRatios - 1, index);
    }

    /** The transformer's fixed settings (both channels). */
    constexpr std::pair<const char*, float> transformerSettings[] = {
        { "attack", 1.0f },
        { "release", 10.0f },
        { "gain", 0.2616f },
        { "bias", 1.0824f },
        { "mixShape", 1.0f },
        { "isTransient", 0.0f },
        { "isTransientMultiply", 1.0f },
        { "feedbackGain", 0.0f },
        { "feedbackBias", 0.51f },
        { "feedbackBiasEnabled", 1.0f },
    };
} // namespace

// Each row holds one compressor parameter and its five per-button values. The order of the rows is
// the order `sendCompressorSet` applies them in.
const std::array<FetlineProcessor::RatioRow, 23>& FetlineProcessor::ratioTable()
{
    static const std::array<RatioRow, 23> table { {
        { Parameter::threshold, { -48.0f, -48.0f, -48.0f, -48.0f, -55.0f } },
        { Parameter::ratio, { 3.5f, 7.5f, 14.0f, 22.0f, 12.0f } },
        { Parameter::hold, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { Parameter::knee, { 3.0f, 3.0f, 3.0f, 3.0f, 1.0f } },
        { Parameter::model, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { Parameter::timeConstant, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { Parameter::detectionMode, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { Parameter::filter, { 20.0f, 20.0f, 20.0f, 20.0f, 20.0f } },
        { Parameter::attackCurve, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } },
        { Parameter::gainCurve, { 1.0f, 1.0f, 1.0f, 1.05f, 1.1f } },
        { Parameter::env2Enabled, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } },
        { Parameter::env2Attack, { 60.0f, 60.0f, 60.0f, 120.0f, 5000.0f } },
        { Parameter::env2Release, { 1000.0f, 1000.0f, 1000.0f, 1000.0f, 1000.0f } },
        { Parameter::env2TimeConstant, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { Parameter::env2DetectionMode, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { Parameter::env2Curve, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } },
        { Parameter::env2Mix, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { Parameter::feedbackGain, { 0.0f, 0.2f, 0.1f, 0.2f, -2.39f } },
        { Parameter::isRelcast, { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f } },
        { Parameter::relcastAmount, { -0.2f, -0.2f, -0.2f, -0.22f, -1.01f } },
        { Parameter::isAuto, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } },
        { Parameter::autoMax, { 0.61f, 0.61f, 0.61f, 0.61f, 0.21f } },
        { Parameter::classicFeedback, { 0.2f, 0.2f, 0.2f, 0.57f, 1.0f } },
    } };
    return table;
}

// The knob is reversed before mapping, so 7 gives 0.03 ms, 1 gives 1 ms and 4 gives the 0.8 ms
// centre. Button 4 stretches the time by 2.5, so 0.8 ms becomes 2 ms.
float FetlineProcessor::attackMs (float knob, int ratio) noexcept
{
    const float ms = attackRange.convertFrom0to1 (1.0f - knobPosition (knob));
    return usableRatio (ratio) == 4 ? ms * 2.5f : ms;
}

// Works the same way as the attack map: knob 7 gives 30 ms, knob 4 gives 200 ms and knob 1 gives
// 5000 ms. Button 4 shortens it to 0.35 of that, so 200 ms becomes 70 ms.
float FetlineProcessor::releaseMs (float knob, int ratio) noexcept
{
    const float ms = releaseRange.convertFrom0to1 (1.0f - knobPosition (knob));
    return usableRatio (ratio) == 4 ? ms * 0.35f : ms;
}

float FetlineProcessor::autoMax (float releaseKnob, int ratio) noexcept
{
    // Only release knobs above the middle lower the ceiling. Knob 4 or below gives `l = 0`, and
    // knob 7 gives `(1 - 0.5) * 0.2 = 0.1`.
    const float l = (juce::jlimit (0.5f, 1.0f, knobPosition (releaseKnob)) - 0.5f) * 0.2f;
    const float ceiling = usableRatio (ratio) == 4 ? 0.21f : 0.61f;
    // With button 0 at knob 7 this gives 0.61 - 0.061 = 0.549, and button 4 gives 0.21 - 0.021 =
    // 0.189.
    return ceiling - ceiling * l;
}

float FetlineProcessor::linkedOutputDb (float inputDb) noexcept
{
    // An input of -35 dB gives (1 - 0.7) * -25 = -7.5 dB. The range ends map to -25 dB for an
    // input of 0 and 0 dB for an input of -50.
    return (1.0f - std::abs (inputDb / 50.0f)) * -25.0f;
}

void FetlineProcessor::sendCompressorSet (ModellingDSP::ZentrivoDSP::StereoCompressorModelling& compressor, int ratio,
                                          float attackKnob, float releaseKnob) noexcept
{
    // The index is clamped once here, so both the table lookup and the knob maps see the same
    // button.
    ratio = usableRatio (ratio);
    // The begin/end bracket makes the whole row and both knobs reach the compressors as one set.
    compressor.beginChanges();
    for (const auto& row : ratioTable())
        compressor.setParameter (row.parameter, row.values[(size_t) ratio]);
    // These three values are sent after the table rows. The computed `autoMax` therefore replaces
    // the table's `autoMax` column for the same button.
    compressor.setParameter (Parameter::release, releaseMs (releaseKnob, ratio));
    compressor.setParameter (Parameter::autoMax, autoMax (releaseKnob, ratio));
    compressor.setParameter (Parameter::attack, attackMs (attackKnob, ratio));
    compressor.endChanges();
}

const char* FetlineProcessor::parameterDocument()
{
    return R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="link" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="input" label="Pawerewrameter 2" type="float" min="-50" max="0" default="-35" centre="-24"/>
  <parameter id="output" label="Pawerewrameter 2" type="float" min="-50" max="0" default="-12" centre="-24"/>
  <parameter id="mix" label="Pawerewrameter 2" type="float" min="0" max="100" default="100"/>
  <parameter id="ratio" label="Pawerewrameter 2" type="int" min="0" max="4" default="0"/>
  <parameter id="attack" label="Pawerewrameter 2" type="float" min="1" max="7" default="4" centre="4"/>
  <parameter id="release" label="Pawerewrameter 2" type="float" min="1" max="7" default="4" centre="4"/>
</Parameters>)";
}

const char* FetlineProcessor::layoutDocument()
{
    return R"(<Components>
  <background id="FX Panel" image="FetlineBG.png" x="0" y="0" w="248.5" h="649.0"/>
  <hotspot id="ratio" parameter="" x="7" y="556.5" w="228" h="56" image="FetlineButtonRatio.png" hotspots="24,28,77,63;107,28,77,63;193,28,77,63;278,28,77,63;361,28,77,63"/>
  <knob id="attack" parameter="" x="25.5" y="474" w="70" h="68" image="FetlineKnobAttack.png"/>
  <knob id="release" parameter="" x="152.5" y="474" w="70" h="68" image="FetlineKnobAttack.png"/>
  <knob id="input" parameter="" x="66.5" y="199" w="114" h="115" image="FetlineKnobInput.png"/>
  <knob id="output" parameter="" x="67.5" y="345.5" w="114" h="115" image="FetlineKnobInput.png"/>
  <knob id="mix" parameter="" x="96" y="478.5" w="54" h="55" image="FetlineKnobMix.png"/>
  <vu id="vu" image="FetlineVU.png" x="11" y="25" w="225" h="138"/>
</Components>)";
}

FetlineProcessor::FetlineProcessor()
    : RackModule ({ ModuleIds::fetline, "Fetline", parameterDocument(), layoutDocument(), maximumOversamplingIndex,
                    true, true, "Fetline" })
{
    // The transformer's settings are fixed, so they are sent once here and never again.
    for (const auto& [id, value] : transformerSettings)
        transformer.parameterChanged (id, value);

    model.parameterChanged ("mix", 1.0f);
    model.parameterChanged ("linked", 1.0f);

    // All-pass at 1 Hz before the section; high-pass at 8.776 Hz and a +0.23 dB peak at 20 Hz after the compressor.
    preCascade.addFilters ({ 5.0f, 1.0f, 0.7f, 0.0f, 1.0f });
    postCascade.addFilters ({ 10.0f, 8.776f, 0.71f, 0.0f, 1.0f, 6.0f, 20.0f, 0.7f, 0.22955908f, 1.0f });

    for (auto* gain : { &inputGain, &outputGain })
        gain->setRampDurationSeconds (gainRampSeconds);
    inputGain.setGainDecibels (inputDb.load());
    outputGain.setGainDecibels (outputDb.load());

    // The first lambda prepares the stages that run inside the oversampled section at that
    // section's rate. The second runs them on each block.
    getSection()->setSection (
        [this] (juce::dsp::ProcessSpec spec)
        {
            model.prepare (spec);
            // The output gain is prepared inside the section because it is applied at the
            // oversampled rate, after the post-cascade.
            outputGain.prepare ({ spec.sampleRate, juce::jmax<juce::uint32> (1, spec.maximumBlockSize), 2 });
            outputGain.setRampDurationSeconds (gainRampSeconds);
            postCascade.prepare ((float) spec.sampleRate);
            transformer.prepare (spec);
        },
        [this] (Context context) { processSection (context); });

    // Gives the compressors the default button and middle knobs before any parameter callback
    // arrives.
    sendCompressorSet (model.stereoCompressor, 0, 4.0f, 4.0f);
    announceEveryParameter();
    // Arming the link only now keeps the announced default input of -35 dB from pushing the output
    // to -7.5 dB instead of its -12 dB default.
    linkArmed.store (true);

    // Without a message manager no timer runs, so link requests made from other threads are left
    // unserviced.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimerHz (30);
}

FetlineProcessor::~FetlineProcessor()
{
    // The timer is stopped first so `timerCallback` cannot reach the parameters while the object
    // is being destroyed.
    stopTimer();
}

void FetlineProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // A sample rate of zero or below falls back to 44100, and a block size of zero is raised to 1.
    const double rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    const auto block = juce::jmax<juce::uint32> (1, spec.maximumBlockSize);

    inputGain.prepare ({ rate, block, 2 });
    inputGain.setRampDurationSeconds (gainRampSeconds);
    preCascade.prepare ((float) rate);
    // The dry path is given the oversampler's latency so the dry and wet signals line up when they
    // are blended.
    dryMix.prepare (rate, block, getSection()->getOversampler().getLatencyInSamples());

    // Everything starts at its setting rather than ramping to it.
    applyChanges (pending.take() | inputChanged | outputChanged | mixChanged | compressorChanged);
    // The gains and mix are reset after their targets are set, so they start at those targets
    // rather than ramping to them.
    inputGain.reset();
    outputGain.reset();
    dryMix.jumpToTarget();
}

void FetlineProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    if (id == "input")
    {
        inputDb.store (value);
        pending.mark (inputChanged);

        // The link is skipped while a state is being restored, so a restored output value is kept
        // rather than recomputed from the input.
        if (linkArmed.load() && link.load() && ! parameters.isRestoring())
        {
            const float target = linkedOutputDb (value);
            // Only the message thread may change the host parameter directly. Other threads store
            // the target first and then raise the flag with release ordering, so the timer's
            // acquire sees that target.
            if (juce::MessageManager::existsAndIsCurrentThread())
            {
                setOutputThroughHost (target);
            }
            else
            {
                linkedOutput.store (target);
                linkRequested.store (true, std::memory_order_release);
            }
        }
    }

    if (id == "attack")
    {
        attackKnob.store (value);
        pending.mark (compressorChanged);
    }

    if (id == "release")
    {
        releaseKnob.store (value);
        pending.mark (compressorChanged);
    }

    if (id == "output")
    {
        outputDb.store (value);
        pending.mark (outputChanged);
    }

    if (id == "ratio")
    {
        // The button value is truncated and clamped before it is stored, so `runningRatio` never
        // indexes past `makeUp`.
        ratioIndex.store (usableRatio ((int) value));
        pending.mark (compressorChanged);
    }

    if (id == "mix")
    {
        mixPercent.store (value);
        pending.mark (mixChanged);
    }

    if (id == "link")
        link.store (value == 1.0f);
}

void FetlineProcessor::setOutputThroughHost (float dB)
{
    if (auto* p = parameters.state.getParameter ("output"))
    {
        // Wrapping the change in a gesture lets the host record it as one user edit. If there is
        // no "output" parameter, nothing happens.
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (dB));
        p->endChangeGesture();
    }
}

void FetlineProcessor::timerCallback()
{
    // `exchange` clears the flag as it reads it. Several requests before one tick therefore
    // collapse into one, which uses the latest stored target.
    if (linkRequested.exchange (false, std::memory_order_acquire))
        setOutputThroughHost (linkedOutput.load());
}

void FetlineProcessor::applyPendingChanges() noexcept
{
    if (const auto changes = pending.take(); changes != 0)
        applyChanges (changes);
}

void FetlineProcessor::applyChanges (std::uint32_t changes) noexcept
{
    using ModellingDSP::ZentrivoDSP::decibelsToGain;

    if ((changes & inputChanged) != 0)
        inputGain.setGainLinear (decibelsToGain (inputDb.load()));
    if ((changes & outputChanged) != 0)
        outputGain.setGainLinear (decibelsToGain (outputDb.load()));
    if ((changes & mixChanged) != 0)
        dryMix.setMixPercent (mixPercent.load());
    if ((changes & compressorChanged) != 0)
    {
        // `runningRatio` changes together with the set that is sent, so the make-up in
        // `processSection` always matches the compressor row in use.
        runningRatio = ratioIndex.load();
        sendCompressorSet (model.stereoCompressor, runningRatio, attackKnob.load(), releaseKnob.load());
    }
}

void FetlineProcessor::processModule (Context context) noexcept
{
    auto& block = context.getOutputBlock();
    // The dry copy is taken before the input gain, so the mix blends against the untouched input.
    dryMix.keepDry (block);

    ModellingDSP::ZentrivoDSP::processGain (inputGain, block);
    preCascade.process (context);
    getSection()->process (context);
    // A fixed gain of 25, applied at the host rate after the section returns.
    block.multiplyBy (12.5f * 2.0f);

    dryMix.finish (block, getSection()->getOversampler().getLatencyInSamples());
}

void FetlineProcessor::processSection (Context context) noexcept
{
    auto& block = context.getOutputBlock();

    // The model's equalisers are never given a gain: both are identities, so only the pair runs.
    model.stereoCompressor.processBlock (context, nullptr);

    // 175 x make-up, and the 0.08 after the output gain moved ahead of the linear stages.
    block.multiplyBy (175.0f * makeUp[(size_t) runningRatio] * 0.08f);
    postCascade.process (context);
    ModellingDSP::ZentrivoDSP::processGain (outputGain, block);
    transformer.process (context);
}

float FetlineProcessor::getVU (int)
{
    // The needle rests at zero while the module is unpowered, whatever reduction the compressor
    // last reported.
    if (! isPowered())
        return 0.0f;

    return RackCompressorProcessor::needleForGainReduction (
        model.stereoCompressor.gainReductionValue.load (std::memory_order_acquire));
}

void FetlineProcessor::makeCalderwynMenu (juce::PopupMenu& menu)
{
    RackModule::makeCalderwynMenu (menu);

    menu.addSectionHeader ("Tools");
    juce::PopupMenu::Item item ("Input/Output Link");
    item.itemID = linkMenuItemId;
    item.setTicked (link.load());
    // The action reads `link` when the item is clicked, not when the menu is built, and sets the
    // opposite value through the host.
    item.setAction (
        [this]
        {
            if (auto* p = parameters.state.getParameter ("link"))
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost (link.load() ? 0.0f : 1.0f);
                p->endChangeGesture();
            }
        });
    menu.addItem (std::move (item));
}

} // namespace ViduZuvodari2
