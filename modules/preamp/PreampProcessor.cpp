/*
 * Builds a family of preamp rack modules that share one signal path: input meter, a fixed
 * colouring filter network, a nonlinear section run through the oversampler, output meter, then a
 * ramped output trim. Each flavour bundles an id, names, panel images, knob and LED placement and
 * the network's filter groups; the base class turns it into parameter and layout documents and a
 * designed network. Two subclasses plug either a tube model or a transformer model into the
 * section and route "gain" to it. "trim" crosses threads as an atomic dB value with a pending flag
 * that applyPendingChanges takes at the start of the next block.
 */
#include "modules/preamp/PreampProcessor.h"

#include "modules/ModuleIds.h"

#include <cmath>

namespace ViduZuvodari2
{

namespace
{
    using Flavour = PreampProcessor::Flavour;

    // Type codes of the network filters.
    constexpr float highPass = 1, allPass = 5, peak = 6, lowShelf = 7, highShelf = 8, stateVariableHighPass = 10;

    // Network groups are five values each: type, frequency, Q, gain dB, enabled; here a 7.5 Hz
    // high-pass followed by a 60 Hz all-pass.
    const Flavour tolvane {
        ModuleIds::tolvane,
        "Tolvane",
        "Tolvane",
        "Tolvane",
        "TolvaneBG.png",
        { 55.5f, 114.5f, 136.0f, 134.0f, "TolvaneKnobGain.png" },
        { 86.5f, 383.0f, 78.0f, 76.0f, "TolvaneKnobTrim.png" },
        55.0f,
        95.0f,
        false,
        { highPass, 7.5f, 0.5f, 0.0f, 1.0f, allPass, 60.0f, 0.8f, 0.0f, 1.0f },
    };

    // A transformer flavour (see CorvelProcessor) with four network groups, all enabled.
    const Flavour corvel {
        ModuleIds::corvel,
        "Corvel",
        "CORVEL",
        "CORVEL",
        "CorvelBG.png",
        { 133.0f, 131.5f, 91.0f, 98.0f, "CorvelKnobGain.png" },
        { 134.5f, 365.0f, 86.0f, 86.0f, "CorvelKnobTrim.png" },
        130.0f,
        110.0f,
        false,
        { highShelf, 4001.039f, 0.475032f, 0.29f, 1.0f, peak,     70.265f, 1.43479f, 0.32f, 1.0f,
          allPass,   5.0f,      0.7f,      0.0f,  1.0f, lowShelf, 10.0f,   0.64941f, 1.0f,  1.0f },
    };

    const Flavour trenna {
        ModuleIds::trenna,
        "Trenna",
        "TRENNA",
        "Trenna",
        "TrennaBG.png",
        { 65.0f, 120.5f, 118.0f, 132.0f, "TrennaKnobGain.png" },
        { 79.5f, 378.0f, 89.0f, 93.0f, "TrennaKnobTrim.png" },
        55.0f,
        100.0f,
        true,
        { highPass, 10.172f, 0.5f, 0.0f, 1.0f, peak, 1547.876f, 0.1f, 0.23548f, 1.0f, highShelf, 17876.266f, 0.5f,
          -0.85924f, 1.0f },
    };

    // Both network filters are state-variable high-passes, so sectionOf converts them before they
    // run.
    const Flavour norrick {
        ModuleIds::norrick,
        "Norrick",
        "NORRICK",
        "Norrick",
        "NorrickBG.png",
        { 83.5f, 157.5f, 85.0f, 88.0f, "NorrickKnobGain.png" },
        { 82.0f, 397.5f, 84.0f, 85.0f, "NorrickKnobTrim.png" },
        65.0f,
        140.0f,
        false,
        { stateVariableHighPass, 17.494f, 0.65848f, 0.0f, 1.0f, stateVariableHighPass, 3.249f, 0.46234f, 0.0f, 1.0f },
    };

    juce::String number (float v)
    {
        // Whole values print with no decimals and others with one, so 248.0 gives "248" and 55.5
        // stays "55.5"; finer fractions are rounded.
        return juce::String (v, v == std::floor (v) ? 0 : 1);
    }

    juce::String knobLine (const char* id, const PreampProcessor::Place& p)
    {
        // The parameter attribute is left empty; position, size and image all come from the place.
        return juce::String ("  <knob id=\"") + id + "\" parameter=\"\" x=\"" + number (p.x) + "\" y=\"" + number (p.y)
            + "\" w=\"" + number (p.w) + "\" h=\"" + number (p.h) + "\" image=\"" + p.image + "\"/>\n";
    }
} // namespace

//==============================================================================
ModellingDSP::ZentrivoDSP::FilterDesign::Biquad PreampProcessor::sectionOf (
    const ModellingDSP::ZentrivoDSP::FilterDesign::FilterCoefficients& c) noexcept
{
    using ModellingDSP::ZentrivoDSP::FilterDesign::FilterPath;
    // Designs already on the biquad path pass through unchanged.
    if (c.path != FilterPath::stateVariable)
        return c.biquad;

    const auto& s = c.stateVariable;
    const double g2 = s.g * s.g;
    // The shared denominator d0 + d1·z⁻¹ + d2·z⁻² comes from g and k alone; for g = 1, k = 1 it is
    // 3 + 0·z⁻¹ + 1·z⁻².
    const double d0 = 1.0 + s.g * s.k + g2, d1 = 2.0 * (g2 - 1.0), d2 = 1.0 - s.g * s.k + g2;

    ModellingDSP::ZentrivoDSP::FilterDesign::Biquad b;
    // m0 weighs the full denominator, m1 a term g(1 − z⁻²) and m2 a term g²(1 + z⁻¹)², so m0 = 1
    // with m1 = m2 = 0 makes numerator equal denominator: a unity section.
    b.b0 = (s.m0 * d0 + s.m1 * s.g + s.m2 * g2) / d0;
    b.b1 = (s.m0 * d1 + 2.0 * s.m2 * g2) / d0;
    b.b2 = (s.m0 * d2 - s.m1 * s.g + s.m2 * g2) / d0;
    // Dividing everything by d0 makes a0 one; the g = 1, k = 1 example gives a1 = 0 and a2 = 1/3.
    b.a1 = d1 / d0;
    b.a2 = d2 / d0;
    return b;
}

//==============================================================================
const char* PreampProcessor::parameterDocument()
{
    // One parameter set for every flavour: power, a 0 to 32 gain and a trim of ±24 dB.
    return R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="gain" label="Pawerewrameter 2" type="float" min="0" max="32" default="0"/>
  <parameter id="trim" label="Pawerewrameter 2" type="float" min="-24" max="24" default="0"/>
</Parameters>)";
}

juce::String PreampProcessor::layoutDocument (const Flavour& f)
{
    juce::String doc ("<Components>\n");
    // The panel is the same size for every flavour; only the image differs.
    doc << "  <background id=\"FXPanel\" image=\"" << f.background << "\" x=\"0\" y=\"0\" w=\"248.5\" h=\"649.0\"/>\n";

    // The flag only decides which knob element is written first; each knob's position comes from
    // its own place.
    if (f.trimFirst)
        doc << knobLine ("trim", f.trim) << knobLine ("gain", f.gain);
    else
        doc << knobLine ("gain", f.gain) << knobLine ("trim", f.trim);

    // The LED strip has 61 frames at a fixed 26 by 28 size; only its position varies by flavour.
    doc << "  <vu id=\"vu\" parameter=\"\" frames=\"61\" image=\"myled.png\" x=\"" << number (f.vuX) << "\" y=\""
        << number (f.vuY) << "\" w=\"26\" h=\"28\"/>\n</Components>";
    return doc;
}

// layoutDocument runs while the base is built, before productName is set, and reads only the
// flavour.
PreampProcessor::PreampProcessor (const Flavour& f)
    : RackModule (
        { f.id, f.name, parameterDocument(), layoutDocument (f), maximumOversamplingIndex, true, true, f.menuHeader }),
      productName (f.productName)
{
    // The flat list of groups is handed over as one float array; addFilters reads it five values
    // at a time.
    network.addFilters (juce::Array<float> (f.network.begin(), (int) f.network.size()));
    trimGain.setGainLinear (1.0f);
    trimGain.setRampDurationSeconds (trimRampSeconds);
}

void PreampProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // A zero or negative rate falls back to 44100 so the designs and meters still get a usable
    // rate.
    const double rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;

    network.prepare ((float) rate);
    // Only the left channel's designs are read; slots past the network's filter count get a
    // default Biquad.
    for (int k = 0; k < maximumNetworkSections; ++k)
        runningNetwork.setCoefficients (k,
                                        k < network.getNumFilters()
                                            ? sectionOf (network.left.getUnchecked (k)->getCoefficients())
                                            : ModellingDSP::ZentrivoDSP::FilterDesign::Biquad {});
    // The history is cleared after the new coefficients so no state from the previous rate carries
    // over.
    runningNetwork.clear();
    inputMeter.reset ((float) rate);
    outputMeter.reset ((float) rate);

    // The stored dB is applied directly here, so any pending flag is dropped rather than applied
    // twice.
    trimPending.store (false, std::memory_order_relaxed);
    trimGain.setGainDecibels (trimDb.load (std::memory_order_relaxed));
    trimGain.setRampDurationSeconds (trimRampSeconds);
    // Block size and channel count are raised to at least 1 and 2 so the gain gets a usable spec.
    trimGain.prepare (
        { rate, juce::jmax<juce::uint32> (1, spec.maximumBlockSize), juce::jmax<juce::uint32> (2, spec.numChannels) });
}

void PreampProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    // The subclass decides where gain goes: the tube model or the transformers.
    if (id == "gain")
        sendGain (value);

    if (id == "trim")
    {
        // The value is stored before the flag is released, so a reader that acquires the flag also
        // sees the value.
        trimDb.store (value, std::memory_order_relaxed);
        trimPending.store (true, std::memory_order_release);
    }
}

void PreampProcessor::applyPendingChanges() noexcept
{
    // exchange clears the flag as it reads it, so each change is applied once, and one made after
    // this point waits for the next block.
    if (trimPending.exchange (false, std::memory_order_acquire))
        trimGain.setGainDecibels (trimDb.load (std::memory_order_relaxed)); // 0 at -100 dB and below
}

void PreampProcessor::processModule (Context context) noexcept
{
    // Input is metered before the network and output after the nonlinear section; getVU compares
    // the two.
    inputMeter.getGain (context, true, false);
    runningNetwork.process (context);
    getSection()->process (context);
    outputMeter.getGain (context, true, false);
    // Trim comes last, after the output meter, so it does not change the LED reading.
    ModellingDSP::ZentrivoDSP::processGain (trimGain, context.getOutputBlock());
}

float PreampProcessor::ledForPeaks (float inputPeak, float outputPeak) noexcept
{
    // Written as a negated greater-than so a NaN input also returns 0, as do zero and negative
    // peaks.
    if (! (inputPeak > 0.0f) || ! std::isfinite (inputPeak))
        return 0.0f;

    // Example: input 1.0 and output 0.6 give r = 0.36 and an LED value of 1 − 0.6 = 0.4; an output
    // at or above input / 0.6 clamps r to 1, giving 0.
    const float r = juce::jlimit (0.0f, 1.0f, 0.6f * outputPeak / inputPeak);
    return std::isfinite (r) ? 1.0f - std::sqrt (r) : 0.0f;
}

float PreampProcessor::getVU (int)
{
    if (! isPowered())
        return 0.0f;

    // Only the left channel's peaks feed the LED.
    return ledForPeaks (inputMeter.outLeft.load (std::memory_order_relaxed),
                        outputMeter.outLeft.load (std::memory_order_relaxed));
}

//==============================================================================
TubePreampProcessor::TubePreampProcessor (const Flavour& f, std::initializer_list<Setting> settings)
    : PreampProcessor (f)
{
    // The tube model is prepared at a fixed spec so the settings can be applied now; the section's
    // prepare call re-prepares it at the host's spec.
    preamp.prepare ({ 44100.0, 512, 1 });
    for (const auto& s : settings)
        preamp.parameterChanged (s.id, s.value);

    // The oversampled section calls back into the owned model for both prepare and process.
    getSection()->setSection ([this] (juce::dsp::ProcessSpec spec) { preamp.prepare (spec); },
                              [this] (Context context) { preamp.process (context); });
}

void TubePreampProcessor::sendGain (float value) noexcept
{
    // The 0 to 32 knob maps to 0 to 24 dB of tube input gain.
    preamp.setInputGainDecibels (0.75f * value);
}

TransformerPreampProcessor::TransformerPreampProcessor (const Flavour& f, std::initializer_list<Setting> settings,
                                                        float factor)
    : PreampProcessor (f),
      gainFactor (factor)
{
    // Each setting reaches the transformer model by its string id.
    for (const auto& s : settings)
        transformers.parameterChanged (s.id, s.value);

    getSection()->setSection ([this] (juce::dsp::ProcessSpec spec) { transformers.prepare (spec); },
                              [this] (Context context) { transformers.process (context); });
}

void TransformerPreampProcessor::sendGain (float value) noexcept
{
    // The knob is scaled to dB by the flavour's factor, then made linear: at 32, Corvel's 1.5
    // gives 48 dB and Norrick's 1.02 gives 32.64 dB.
    transformers.setInputGain (ModellingDSP::ZentrivoDSP::decibelsToGain (gainFactor * value));
}

//==============================================================================
TolvaneProcessor::TolvaneProcessor()
    : TubePreampProcessor (
        tolvane,
        {
            { "B1Freq", 22.0f },   { "B1Q", 1.5f },        { "B1Gain", 7.88f },      { "B2Freq", 600.0f },
            { "B2Q", 0.7f },       { "B2Gain", 0.0f },     { "B3Freq", 3999.9998f }, { "B3Q", 0.7f },
            { "B3Gain", 0.0f },    { "HSFreq", 4977.75f }, { "HSQ", 0.7f },          { "HSGain", -8.75f },
            { "bias", 0.02f },     { "grid", 1.7f },       { "tubegain", 1.0f },     { "clippos", 5.0f },
            { "clipneg", -5.07f }, { "dcOff1", 3.0f },     { "dcOff2", 3.0f },       { "dcBlock", 3.0f },
        })
{
}

// A tube flavour whose settings differ from Tolvane's mainly in the band and shelf values and the
// clip levels.
TrennaProcessor::TrennaProcessor()
    : TubePreampProcessor (
        trenna,
        {
            { "B1Freq", 4.41f },  { "B1Q", 0.5f },          { "B1Gain", 2.47f },      { "B2Freq", 600.0f },
            { "B2Q", 0.7f },      { "B2Gain", 0.0f },       { "B3Freq", 3999.9998f }, { "B3Q", 0.7f },
            { "B3Gain", 0.0f },   { "HSFreq", 10000.001f }, { "HSQ", 0.7f },          { "HSGain", -3.0f },
            { "bias", 0.02f },    { "grid", 1.5f },         { "tubegain", 1.0f },     { "clippos", 8.0f },
            { "clipneg", -1.5f }, { "dcOff1", 5.0f },       { "dcOff2", 5.0f },       { "dcBlock", 3.0f },
        })
{
}

// Transformer flavour whose gain knob is scaled by 1.5.
CorvelProcessor::CorvelProcessor()
    : TransformerPreampProcessor (corvel,
                                  {
                                      { "attack", 0.44f },
                                      { "release", 644.46f },
                                      { "gain", 0.1274f },
                                      { "bias", 1.5317f },
                                      { "mixShape", 1.0f },
                                      { "isTransient", 0.0f },
                                      { "isTransientMultiply", 1.31f },
                                      { "feedbackGain", 0.6f },
                                      { "feedbackBias", -0.62f },
                                      { "feedbackBiasEnabled", 1.0f },
                                  },
                                  1.5f)
{
}

// Transformer flavour with a near-unity gain factor of 1.02 and transient mode on.
NorrickProcessor::NorrickProcessor()
    : TransformerPreampProcessor (norrick,
                                  {
                                      { "attack", 10.93f },
                                      { "release", 1000.0f },
                                      { "gain", 0.6096f },
                                      { "bias", 3.4919f },
                                      { "mixShape", 1.0f },
                                      { "isTransient", 1.0f },
                                      { "isTransientMultiply", 1.0f },
                                      { "feedbackGain", -2.16f },
                                      { "feedbackBias", -0.69f },
                                      { "feedbackBiasEnabled", 1.0f },
                                  },
                                  1.02f)
{
}

} // namespace ViduZuvodari2
