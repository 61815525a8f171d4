/*
 * Runs the Densica compressor. Knob positions 0 to 10 become decibels, milliseconds and a feedback
 * amount through skewed ranges, and the ratio index picks a row of compressor settings that is
 * sent as one set. Parameter callbacks only store atomics and mark changes; applyPendingChanges
 * and prepareModule pass the marks to applyChanges, which re-tunes the gains, the blend and the
 * compressor pair. prepareModule sizes the dry and key buffers for the largest factor, while
 * prepareSection and processSection run per factor inside the section the constructor registers.
 * The panel side supplies the menu, the parameter and layout documents, the hot-spot click rules
 * and the LED meter reading.
 */
#include "modules/dynamics/DensicaProcessor.h"

#include "dsp/InputOutput.h"
#include "modules/ModuleIds.h"
#include "modules/preamp/PreampProcessor.h"

#include <cmath>

namespace ViduZuvodari2
{

namespace
{
    using Parameter = ModellingDSP::ZentrivoDSP::AnalogCompressorV2::Parameter;
    using FilterType = ModellingDSP::ZentrivoDSP::FilterDesign::FilterType;

    // Builds a range whose 0.5 position lands on `centre`. For example, releaseRange turns knob 5
    // into 180 ms, which matches the release in modelSettings.
    juce::NormalisableRange<float> skewedRange (float start, float end, float centre)
    {
        juce::NormalisableRange<float> range (start, end);
        range.setSkewForCentre (centre);
        return range;
    }

    // Built when the program loads, never on the audio thread that reads them.
    const juce::NormalisableRange<float> releaseRange = skewedRange (1.0f, 2000.0f, 180.0f);
    // With these skews, knob 5 gives -21.94 dB of input gain and 33.5 dB of output gain. The
    // output default, knob 6, lands above 33.5.
    const juce::NormalisableRange<float> inputRange = skewedRange (-50.0f, 0.0f, -21.94f);
    const juce::NormalisableRange<float> outputRange = skewedRange (3.31f, 45.5f, 33.5f);

    /** Knob 0 ... 10 as a position 0 ... 1 (a value that is not a number reads as the middle). */
    float position (float knob) noexcept
    {
        // The self-comparison is false only for NaN. Out-of-range knobs clamp: knob 12 reads as 1
        // and knob -3 reads as 0.
        return knob == knob ? juce::jlimit (0.0f, 1.0f, knob / 10.0f) : 0.5f;
    }

    int usableRatio (int index) noexcept
    {
        // Every ratio index used to read ratioSettings or makeUp passes through here, so a bad
        // index can never read past the seven rows.
        return juce::jlimit (0, DensicaProcessor::numRatios - 1, index);
    }

    // An id and value pair sent once through parameterChanged in the constructor. The ids must
    // match the names the receiving unit knows.
    struct FixedSetting
    {
        const char* id;
        float value;
    };

    constexpr FixedSetting transformerSettings[] = {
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

    // The compressor unit: a -6 dB dip at 4 kHz ahead of the pair (restored after it), a
    // bass-heavy log-domain detector, a second envelope multiplied in, programme release.
    constexpr FixedSetting modelSettings[] = {
        { "B1Freq", 80.0f },
        { "B1Q", 0.7f },
        { "B1Gain", 0.0f },
        { "B2Freq", 600.0f },
        { "B2Q", 0.7f },
        { "B2Gain", 0.0f },
        { "B3Freq", 4000.0f },
        { "B3Q", 0.7f },
        { "B3Gain", -6.0f },
        { "HSFreq", 10000.0f },
        { "HSQ", 0.7f },
        { "HSGain", 0.0f },
        { "threshold", -40.0f },
        { "ratio", 6.0f },
        { "attack", 2.0f },
        { "release", 180.0f },
        { "hold", 0.0f },
        { "knee", 1.0f },
        { "model", 1.0f },
        { "tcm", 0.0f },
        { "pdm", 0.0f },
        { "filter", 74.51f },
        { "attackcurve", 1.0f },
        { "gainCurve", 1.4f },
        { "env2Enabled", 1.0f },
        { "env2Attack", 2000.0f },
        { "env2Release", 2000.0f },
        { "env2TCM", 0.0f },
        { "env2PDM", 0.0f },
        { "env2Curve", 1.0f },
        { "env2Mix", 0.53f },
        { "fgain", 0.0f },
        { "isRelcast", 1.0f },
        { "relcastAmount", 0.2f },
        { "isAuto", 0.0f },
        { "autoMax", 1.0f },
        { "classicFeedback", 0.8f },
        { "isDumb", 1.0f },
        { "isProgram", 1.0f },
        { "dLowLimitdB", -90.0f },
        { "dHighLimitdB", -18.0f },
        { "dAmount", 800.0f },
        { "dCurve", 1.0f },
    };

    // One ratio position: the compressor's ratio, knee, gain curve and threshold, plus the
    // programme amount that sendCompressorSet sends.
    struct RatioSetting
    {
        float ratio, knee, gainCurve, threshold, amount;
    };

    // Rows are in ratio-index order and must stay numRatios long, matching the panel's seven-frame
    // ratio switch and the makeUp table.
    constexpr std::array<RatioSetting, DensicaProcessor::numRatios> ratioSettings { {
        { 2.8f, 28.0f, 1.0f, -42.0f, 800.0f },
        { 3.6f, 14.0f, 1.1f, -42.0f, 800.0f },
        { 5.5f, 12.0f, 1.2f, -42.0f, 800.0f },
        { 6.0f, 1.0f, 1.3f, -42.0f, 800.0f },
        { 16.0f, 1.0f, 1.3f, -46.0f, 1809.0f },
        { 26.0f, 1.0f, 1.3f, -44.0f, 1367.85f },
        { 26.0f, 1.0f, 1.3f, -48.0f, 1367.85f },
    } };

    // The settled condition both compressors start from after a prepare.
    constexpr float settledEnv1 = 0.93703604f;
    constexpr float settledEnv2 = 0.99867594f;
    constexpr float settledPreviousOutput = -3.2792279e-21f;
    constexpr float settledGainReduction = 0.059952635f;
    constexpr float settledPreviousGain = 1.1895180e-7f;

} // namespace

// Clamped knob 0 to 10, mapped to -50 ... 0 dB with -21.94 dB at knob 5.
float DensicaProcessor::inputDb (float knob) noexcept
{
    return inputRange.convertFrom0to1 (position (knob));
}

float DensicaProcessor::outputDb (float knob) noexcept
{
    return outputRange.convertFrom0to1 (position (knob));
}

// Gives 1 ms at knob 0, 180 ms at knob 5 and 2000 ms at knob 10.
float DensicaProcessor::releaseMs (float knob) noexcept
{
    return releaseRange.convertFrom0to1 (position (knob));
}

// This is a piecewise map with two continuous pieces that meet at 2 ms at knob 5. Knob 10 gives
// 2.5 ms, knob 2 gives 0.8 ms, and anything under knob 0.1 drops to a 0.04 ms floor.
float DensicaProcessor::attackMs (float knob) noexcept
{
    const float c = position (knob);
    if (c < 0.01f)
        return 0.04f;
    if (c <= 0.5f)
        return 4.0f * c;
    return c + 1.5f;
}

// Stays at zero for the lower half of the attack knob, then rises linearly: knob 7.5 gives 0.4 and
// knob 10 gives 0.8.
float DensicaProcessor::feedbackGain (float knob) noexcept
{
    const float c = position (knob);
    return c < 0.5f ? 0.0f : (juce::jmin (c, 1.0f) - 0.5f) * 2.0f * 0.8f;
}

void DensicaProcessor::sendCompressorSet (ModellingDSP::ZentrivoDSP::StereoCompressorModelling& compressor, int ratio,
                                          float attack, float release) noexcept
{
    // The index is clamped first, so the ratio == 4 and ratio == 6 checks below compare against
    // the index actually used.
    ratio = usableRatio (ratio);
    const auto& r = ratioSettings[(size_t) ratio];

    // All sets go between beginChanges and endChanges, so the pair receives ratio, knee,
    // threshold, attack and release together, never half of a set.
    compressor.beginChanges();
    // These three are rewritten on every call, so an override made for index 4 or index 6 does not
    // carry over when another ratio is chosen.
    compressor.setParameter (Parameter::programmeHighLimit, -18.0f);
    compressor.setParameter (Parameter::programmeCurve, 1.0f);
    compressor.setParameter (Parameter::env2Mix, 0.53f);
    compressor.setParameter (Parameter::ratio, r.ratio);
    compressor.setParameter (Parameter::knee, r.knee);
    compressor.setParameter (Parameter::gainCurve, r.gainCurve);
    compressor.setParameter (Parameter::threshold, r.threshold);
    compressor.setParameter (Parameter::programmeAmount, r.amount);

    // Index 4 alone raises the programme high limit to 0.
    if (ratio == 4)
        compressor.setParameter (Parameter::programmeHighLimit, 0.0f);

    // Index 6 shares ratio 26 with index 5 but gets its own programme amount and curve, and drops
    // the second envelope from the mix.
    if (ratio == 6)
    {
        compressor.setParameter (Parameter::programmeAmount, 424.59836f);
        compressor.setParameter (Parameter::programmeCurve, 7.42629f);
        compressor.setParameter (Parameter::env2Mix, 0.0f);
    }

    // The attack knob drives both the attack time and the feedback gain. Release comes only from
    // its own knob.
    compressor.setParameter (Parameter::attack, attackMs (attack));
    compressor.setParameter (Parameter::feedbackGain, feedbackGain (attack));
    compressor.setParameter (Parameter::release, releaseMs (release));
    compressor.endChanges();
}

float DensicaProcessor::ledForGainReduction (float gainReduction, int ratio) noexcept
{
    // NaN fails the self-comparison, so a NaN reading lights nothing.
    if (! (gainReduction == gainReduction))
        return 0.0f;

    // Turns the reduction into the remaining gain in dB. For example, 0.5 gives about -6.02 dB,
    // and full reduction (g = 0) is treated as -1000 before the clamp to -26.
    const float g = 1.0f - juce::jlimit (0.0f, 1.0f, gainReduction);
    float d = g > 0.0f ? 20.0f * std::log10 (g) : -1000.0f;
    // Below index 4 the reading is lifted by 4 dB. At 0.5 reduction this gives -2.02 dB, so e = 2
    // and the first LED (1/11). At index 4 or above the same reduction gives e = 6, which is
    // nearest step 7, lighting 3/11.
    if (ratio < 4)
        d += 4.0f;
    d = juce::jmax (d, -26.0f);

    // Less than 1 dB of reduction lights nothing. The largest reading, 26 dB, is nearest the last
    // step, giving 10/11, which matches the eleven frames of the vu in the layout.
    if (d > -1.0f)
        return 0.0f;

    static constexpr int steps[] = { 1, 4, 7, 10, 13, 16, 19, 22, 25, 26 };
    const int e = (int) std::abs (d);
    int best = 0;
    for (int k = 1; k < 10; ++k)
        if (std::abs (e - steps[k]) < std::abs (e - steps[best])) // ties stay with the lower step
            best = k;

    return (float) (best + 1) / 11.0f;
}

int DensicaProcessor::valueAfterClick (HotSpotSwitch which, int value, int spot) noexcept
{
    // Detector value is a 3-bit set. Spot 0 steps 0 ... 7 and wraps, while spots 1 to 3 toggle bit
    // 0, 1 or 2; for example, value 5 with spot 2 gives 7. Any other spot leaves the value
    // unchanged.
    if (which == HotSpotSwitch::detector)
    {
        value = juce::jlimit (0, 7, value);
        if (spot == 0)
            return value < 7 ? value + 1 : 0;
        if (spot >= 1 && spot <= 3)
            return value ^ (1 << (spot - 1));
        return value;
    }

    // Audio value: bit 0 is the low cut, and 2/3 and 4/5 are the atan and tanh characters. Spots 2
    // and 3 switch their character on or off while keeping the low cut; for example, value 3 with
    // spot 3 gives 5.
    value = juce::jlimit (0, 5, value);
    const int lowCut = value & 1;
    switch (spot)
    {
    case 0: return value < 5 ? value + 1 : 0;
    case 1: return value ^ 1;
    case 2: return (value == 2 || value == 3) ? lowCut : 2 + lowCut;
    case 3: return (value == 4 || value == 5) ? lowCut : 4 + lowCut;
    default: return value;
    }
}

const char* DensicaProcessor::hotSpotRects (HotSpotSwitch which) noexcept
{
    // Each string holds four rectangles of x,y,w,h separated by semicolons. Their order is the
    // spot index that valueAfterClick receives.
    return which == HotSpotSwitch::detector ? "23,151,132,70;126,16,32,32;126,56,32,32;126,100,32,32"
                                            : "12,139,132,70;111,3,32,32;111,43,32,32;111,87,32,32";
}

const char* DensicaProcessor::parameterDocument()
{
    // The ids here are the ones moduleParameterChanged matches, and the defaults must agree with
    // the atomics' initial values in the header and with the constructor's sendCompressorSet call.
    return R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="clip" label="Pawerewrameter 2" type="int" min="0" max="2" default="0"/>
  <parameter id="filter" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="input" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="output" label="Pawerewrameter 2" type="float" min="0" max="10" default="6"/>
  <parameter id="mix" label="Pawerewrameter 2" type="float" min="0" max="100" default="100"/>
  <parameter id="ratio" label="Pawerewrameter 2" type="int" min="0" max="6" default="3"/>
  <parameter id="attack" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="release" label="Pawerewrameter 2" type="float" min="0" max="10" default="5"/>
  <parameter id="detector" label="Pawerewrameter 2" type="int" min="0" max="7" default="0"/>
  <parameter id="audio" label="Pawerewrameter 2" type="int" min="0" max="5" default="0"/>
  <parameter id="is1to1" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
</Parameters>)";
}

// The frame counts tie the artwork to the code: 11 vu frames for ledForGainReduction, 7 ratio
// frames for numRatios, 8 detector frames for values 0 ... 7, and 6 audio frames for 0 ... 5.
const char* DensicaProcessor::layoutDocument()
{
    // "mix" sits at y 594 so that it ends on the panel's bottom edge (649).
    return R"(<Components>
  <background id="FX Panel" image="DensicaBG.png" x="0" y="0" w="248.5" h="649.0"/>
  <vu id="vu" image="DensicaMeter.png" x="26.5" y="32.5" w="196" h="28" frames="11" wantsOffset="false"/>
  <knob id="input" parameter="" x="17" y="74.5" w="97" h="100" image="DensicaKnob.png"/>
  <knob id="output" parameter="" x="134" y="74.5" w="97" h="100" image="DensicaKnob.png"/>
  <knob id="attack" parameter="" x="16.5" y="198" w="97" h="100" image="DensicaKnob.png"/>
  <knob id="release" parameter="" x="134" y="198" w="97" h="100" image="DensicaKnob.png"/>
  <switch3 id="ratio" parameter="" x="1.5" y="334" w="241" h="75" frames="7" x2="163.5" y2="33.5" w2="71.5" h2="33.5" image="DensicaSwitchRatio.png"/>
  <switch3 id="detector" parameter="" x="25" y="438" w="86" h="114" frames="8" text="specialConvert" image="DensicaSwitchDetector.png"/>
  <switch3 id="audio" parameter="" x="142" y="444" w="78" h="105" frames="6" text="specialConvert" image="DensicaSwitchAudio.png"/>
  <knob id="mix" parameter="" x="102" y="594" w="54" h="55" image="OptoraMix.png"/>
  <hotspot id="ratio" parameter="" x="1.5" y="334" w="241" h="75" image="DensicaSwitchRatio.png" hotspots="0,0,66,66;65,0,66,66;131,0,66,66;195,0,66,66;256,0,66,66;322,0,66,66;398,0,66,66"/>
</Components>)";
}

DensicaProcessor::DensicaProcessor()
    : RackModule ({ ModuleIds::densica, "Densica", parameterDocument(), layoutDocument(), maximumOversamplingIndex,
                    true, true, "Densica" })
{
    for (const auto& s : transformerSettings)
        transformer.parameterChanged (s.id, s.value);
    for (const auto& s : modelSettings)
        model.parameterChanged (s.id, s.value);

    // Each cascade gets two filters of five numbers each, in the order IIRCascade::addFilters
    // reads them.
    lowCutCascade.addFilters ({ 10.0f, 49.373f, 0.62954301f, 0.0f, 1.0f, 10.0f, 22.831f, 0.63845527f, 0.0f, 1.0f });
    toneCascade.addFilters ({ 7.0f, 31.871f, 0.48610765f, -6.9458675f, 1.0f, 6.0f, 136.374f, 0.5f, 1.0374806f, 1.0f });

    for (int ch = 0; ch < 2; ++ch)
    {
        // The key filters are designed here at 44100. prepareSection later calls reset with the
        // running rate.
        keyFilters[(size_t) ch].calc_filter_coeffs (FilterType::highPass, 30.0, 44100.0, 0.7, 0.0);
        keyFilters[(size_t) ch + 2].calc_filter_coeffs (FilterType::peak, 8000.0, 44100.0, 0.3, 6.0);
    }

    for (auto* gain : { &inputGain, &outputGain })
        gain->setRampDurationSeconds (gainRampSeconds);

    // Registers the per-factor prepare and process callbacks with the section, so that
    // prepareSection and processSection are what run at the oversampled rate.
    getSection()->setSection ([this] (juce::dsp::ProcessSpec spec) { prepareSection (spec); },
                              [this] (Context context) { processSection (context); });

    // Matches the defaults: ratio index 3 with attack and release at knob 5.
    sendCompressorSet (model.stereoCompressor, 3, 5.0f, 5.0f);

    // Every value, defaults included, reaches the chain now: a fresh module, or one restored
    // with input and output at their defaults, is never silent.
    announceEveryParameter();
    // Taking pending here clears any marks raised while the parameters were announced, so the same
    // changes are not applied a second time on the first block.
    applyChanges (pending.take() | inputChanged | outputChanged | mixChanged | compressorChanged);
}

void DensicaProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // The message thread sizes everything for the largest factor, so that a factor change on
    // the audio thread only re-tunes and resets.
    const int samples = (int) juce::jmax<juce::uint32> (1, spec.maximumBlockSize) * maximumFactor;
    dryBuffer.setSize (2, samples, false, true, true);
    keyBuffer.setSize (2, samples, false, true, true);

    // After the targets are set, the resets make the gains and the blend start at them instead of
    // ramping from old values.
    applyChanges (pending.take() | inputChanged | outputChanged | mixChanged | compressorChanged);
    inputGain.reset();
    outputGain.reset();
    mixer.reset();
}

void DensicaProcessor::prepareSection (const juce::dsp::ProcessSpec& spec) noexcept
{
    // A non-positive rate falls back to 44100, so the gains, cascades and key filters never get a
    // zero rate.
    const double rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    const juce::dsp::ProcessSpec gainSpec { rate, juce::jmax<juce::uint32> (1, spec.maximumBlockSize), 2 };

    // model.prepare must come first. The emphasis pair copies the coefficients of the model's
    // third band, which are designed at this rate.
    model.prepare (spec);
    preEmphasis.setCoefficients (0, PreampProcessor::sectionOf (model.preEq.band3[0].getCoefficients()));
    deEmphasis.setCoefficients (0, PreampProcessor::sectionOf (model.postEq.band3[0].getCoefficients()));
    preEmphasis.clear();
    deEmphasis.clear();

    // The gains always work on two channels at the section's rate, with at least one sample per
    // block.
    for (auto* gain : { &inputGain, &outputGain })
    {
        gain->prepare (gainSpec);
        gain->setRampDurationSeconds (gainRampSeconds);
    }
    // Gains are set straight from the knobs and then reset, so after a factor change they sit at
    // their targets with no ramp.
    inputGain.setGainDecibels (inputDb (inputKnob.load()));
    outputGain.setGainDecibels (outputDb (outputKnob.load()));
    inputGain.reset();
    outputGain.reset();

    lowCutCascade.prepare ((float) rate);
    toneCascade.prepare ((float) rate);
    mixer.prepare (rate);
    transformer.prepare (spec);

    for (auto& f : keyFilters)
    {
        f.clear();
        f.reset (rate);
    }

    // Writes the same starting values into each compressor of the pair. Because model.prepare has
    // already run, these values replace whatever it left.
    for (auto* c : model.stereoCompressor.compressors)
    {
        c->env1.state = settledEnv1;
        c->env2.state = settledEnv2;
        c->previousOutput = settledPreviousOutput;
        c->gainReduction = settledGainReduction;
        c->previousGain = settledPreviousGain;
    }
}

void DensicaProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    // A non-finite value changes nothing, so no atomic and no mark ever holds NaN or infinity.
    if (! std::isfinite (value))
        return;

    // Switch values are only stored, never marked, because the audio thread reads them at every
    // block. The int casts truncate, so 2.7 becomes 2, and the bool switches are on only at
    // exactly 1.
    if (id == "is1to1")
        is1to1.store (value == 1.0f);
    if (id == "detector")
        detector.store (juce::jlimit (0, 7, (int) value));
    if (id == "audio")
        audio.store (juce::jlimit (0, 5, (int) value));
    if (id == "clip")
        clip.store (juce::jlimit (0, 2, (int) value));
    if (id == "filter")
        filter.store (value == 1.0f);

    if (id == "input")
    {
        inputKnob.store (value);
        pending.mark (inputChanged);
    }
    if (id == "output")
    {
        outputKnob.store (value);
        pending.mark (outputChanged);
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
    if (id == "ratio")
    {
        // Stored already clamped, so getVU and applyChanges never see an index outside 0 ... 6.
        ratioIndex.store (usableRatio ((int) value));
        pending.mark (compressorChanged);
    }
    if (id == "mix")
    {
        mixPercent.store (juce::jlimit (0.0f, 100.0f, value));
        pending.mark (mixChanged);
    }
}

void DensicaProcessor::applyPendingChanges() noexcept
{
    // Nothing is applied when no change has been marked.
    if (const auto changes = pending.take(); changes != 0)
        applyChanges (changes);
}

// Each bit re-tunes only its own part. Attack, release and ratio share one bit, so any of them
// resends the whole compressor set.
void DensicaProcessor::applyChanges (std::uint32_t changes) noexcept
{
    if ((changes & inputChanged) != 0)
        inputGain.setGainDecibels (inputDb (inputKnob.load()));
    if ((changes & outputChanged) != 0)
        outputGain.setGainDecibels (outputDb (outputKnob.load()));
    if ((changes & mixChanged) != 0)
        mixer.setWetProportion (mixPercent.load() / 100.0f);
    if ((changes & compressorChanged) != 0)
    {
        // The ratio actually sent is latched here, so the make-up in processSection always matches
        // the set the compressors hold, even if ratioIndex changes before the next take.
        runningRatio = ratioIndex.load();
        sendCompressorSet (model.stereoCompressor, runningRatio, attackKnob.load(), releaseKnob.load());
    }
}

void DensicaProcessor::processModule (Context context) noexcept
{
    getSection()->process (context);
}

void DensicaProcessor::processKey (juce::dsp::AudioBlock<float>& key, int bits) noexcept
{
    // Only the first two channels are filtered. The link needs both, so a mono key is never
    // linked.
    const auto channels = juce::jmin<size_t> (2, key.getNumChannels());
    const auto n = key.getNumSamples();

    for (size_t ch = 0; ch < channels; ++ch)
    {
        auto* x = key.getChannelPointer (ch);
        // Bit 1 adds the high-pass and bit 2 the peak, in that order. For example, detector 5
        // gives high-pass plus link, with no peak.
        if ((bits & 1) != 0)
            for (size_t i = 0; i < n; ++i)
                x[i] = (float) keyFilters[ch].filter (x[i]);
        if ((bits & 2) != 0)
            for (size_t i = 0; i < n; ++i)
                x[i] = (float) keyFilters[ch + 2].filter (x[i]);
    }

    if ((bits & 4) != 0 && channels == 2)
    {
        auto* l = key.getChannelPointer (0);
        auto* r = key.getChannelPointer (1);
        // Both channels get the average, so each compressor in the pair is keyed by the same
        // signal.
        for (size_t i = 0; i < n; ++i)
            l[i] = r[i] = (l[i] + r[i]) * 0.5f;
    }
}

void DensicaProcessor::processSection (Context context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto channels = juce::jmin<size_t> (block.getNumChannels(), 2);
    // Never processes more samples than the dry and key buffers hold. An empty block returns
    // before anything is copied.
    const auto n = juce::jmin<size_t> (block.getNumSamples(), (size_t) dryBuffer.getNumSamples());

    if (channels == 0 || n == 0)
        return;

    auto audioBlock = block.getSubsetChannelBlock (0, channels).getSubBlock (0, n);
    auto dry = juce::dsp::AudioBlock<float> (dryBuffer).getSubsetChannelBlock (0, channels).getSubBlock (0, n);
    auto key = juce::dsp::AudioBlock<float> (keyBuffer).getSubsetChannelBlock (0, channels).getSubBlock (0, n);
    Context section (audioBlock);

    const int characterMode = audio.load (std::memory_order_relaxed);
    const int clipMode = clip.load (std::memory_order_relaxed);

    // The dry copy is taken before the input gain, so the blend uses the untouched input. The key
    // is copied after the input gain but before the tone cascade, so the detector follows the
    // input knob but not the filter.
    dry.copyFrom (audioBlock);
    ModellingDSP::ZentrivoDSP::processGain (inputGain, audioBlock);
    key.copyFrom (audioBlock);
    processKey (key, detector.load (std::memory_order_relaxed));

    if (filter.load (std::memory_order_relaxed))
        toneCascade.process (section);

    if (is1to1.load (std::memory_order_relaxed))
    {
        // 1:1 mode skips the emphasis, the compressor and the make-up, and applies a fixed 0.22
        // instead.
        audioBlock.multiplyBy (0.22f);
    }
    else
    {
        Context keyContext (key);
        // The input is dipped at 4 kHz before the pair and restored after it, so the detection
        // sees less of that band while the output keeps its spectrum.
        preEmphasis.process (section);
        model.stereoCompressor.processBlock (section, &keyContext);
        deEmphasis.process (section);
        // The make-up is indexed by the latched runningRatio; index 6, for example, gives 2.7.
        audioBlock.multiplyBy (makeUp[(size_t) usableRatio (runningRatio)]);
    }

    ModellingDSP::ZentrivoDSP::processGain (outputGain, audioBlock);

    if ((characterMode & 1) != 0)
        lowCutCascade.process (section);

    transformer.process (section);

    for (size_t ch = 0; ch < channels; ++ch)
    {
        auto* x = audioBlock.getChannelPointer (ch);

        // Clip mode 1 scales by 0.26, clamps, and scales back by the reciprocal 3.846154, so it
        // clips at about ±1.538 and leaves the level unchanged.
        if (clipMode == 1)
            for (size_t i = 0; i < n; ++i)
                x[i] = juce::jlimit (-0.4f, 0.4f, x[i] * 0.26f) * 3.846154f;

        // Both characters have a small-signal slope of 1.55: 0.3 + 0.65/0.52 for atan, and 0.3 +
        // 0.91/0.728 for tanh.
        if (characterMode == 2 || characterMode == 3)
            for (size_t i = 0; i < n; ++i)
                x[i] = atanCharacter (x[i]);
        else if (characterMode == 4 || characterMode == 5)
            for (size_t i = 0; i < n; ++i)
                x[i] = tanhCharacter (x[i]);

        juce::FloatVectorOperations::multiply (x, 0.26f, (int) n);

        // Mode 0 clips after the fixed 0.26 scaling, which corresponds to ±1.538 before it. Mode 2
        // does not clip.
        if (clipMode == 0)
            juce::FloatVectorOperations::clip (x, x, -0.4f, 0.4f, (int) n);
    }

    // Blends the untouched dry copy with the processed block at the proportion set from the mix
    // knob.
    mixer.mix (dry, audioBlock);
}

float DensicaProcessor::getVU (int)
{
    // The meter reads zero when the module is off or in 1:1 mode, since neither runs the
    // compressor.
    if (! isPowered() || is1to1.load (std::memory_order_relaxed))
        return 0.0f;

    // Uses ratioIndex rather than runningRatio, so the 4 dB lift follows the switch position as
    // soon as it is stored.
    return ledForGainReduction (model.stereoCompressor.gainReductionValue.load (std::memory_order_acquire),
                                ratioIndex.load (std::memory_order_relaxed));
}

void DensicaProcessor::setThroughHost (const juce::String& id, float value)
{
    // An unknown id does nothing. A known one is sent in normalised form inside a gesture, so the
    // host records it like a user move.
    if (auto* p = parameters.state.getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        p->endChangeGesture();
    }
}

void DensicaProcessor::makeCalderwynMenu (juce::PopupMenu& menu)
{
    RackModule::makeCalderwynMenu (menu);

    menu.addSeparator();
    menu.addSectionHeader ("Clipping");
    // Item i sets clip mode i: Clip 1 clips after the 0.26 scaling, Clip 2 clips before the
    // characters, and No Clip clips nothing.
    const char* clipNames[] = { "Clip 1", "Clip 2", "No Clip" };
    for (int i = 0; i < 3; ++i)
    {
        juce::PopupMenu::Item item (clipNames[i]);
        item.itemID = clipMenuItemId + i;
        item.setTicked (clip.load() == i);
        item.setAction ([this, i] { setThroughHost ("clip", (float) i); });
        menu.addItem (std::move (item));
    }

    menu.addSeparator();
    menu.addSectionHeader ("Ratio");
    juce::PopupMenu::Item oneToOne ("1:1");
    oneToOne.itemID = oneToOneMenuItemId;
    oneToOne.setTicked (is1to1.load());
    // The 1:1 and filter items send the inverse of their current state, so each click toggles
    // them.
    oneToOne.setAction ([this] { setThroughHost ("is1to1", is1to1.load() ? 0.0f : 1.0f); });
    menu.addItem (std::move (oneToOne));

    menu.addSeparator();
    menu.addSectionHeader ("Filter");
    juce::PopupMenu::Item filterItem ("Filter");
    filterItem.itemID = filterMenuItemId;
    filterItem.setTicked (filter.load());
    filterItem.setAction ([this] { setThroughHost ("filter", filter.load() ? 0.0f : 1.0f); });
    menu.addItem (std::move (filterItem));
}

void DensicaProcessor::specialConvertSlider (juce::Slider* slider)
{
    if (slider == nullptr)
        return;

    const auto id = slider->getComponentID();
    HotSpotSwitch which;
    // Only the detector and audio switches get hot spots; any other slider is left as it is.
    if (id == "detector")
        which = HotSpotSwitch::detector;
    else if (id == "audio")
        which = HotSpotSwitch::audio;
    else
        return;

    // The panel turns these into the switch's click areas; a click sets the switch through
    // the host by the click table.
    auto& properties = slider->getProperties();
    properties.set ("hotspots", hotSpotRects (which));
    properties.set ("hotspotScale", 2.0); // the switches' artwork is drawn at twice the layout's size
    properties.set ("hotspotClicked",
                    juce::var (
                        [this, which, id] (const juce::var::NativeFunctionArgs& args)
                        {
                            // With no argument the spot is -1, which valueAfterClick leaves
                            // unchanged, so the current value is sent again.
                            const int spot = args.numArguments > 0 ? (int) args.arguments[0] : -1;
                            const int current = which == HotSpotSwitch::detector ? detector.load() : audio.load();
                            setThroughHost (id, (float) valueAfterClick (which, current, spot));
                            return juce::var();
                        }));
}

} // namespace ViduZuvodari2
