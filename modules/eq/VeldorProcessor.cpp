/*
 * Builds one channel's passive-style equaliser from measured tables and switch arrays, runs it per
 * sample on one or two channels, and wraps it with a transformer stage as a rack module. Parameter
 * changes scale a knob from 0 ... 10 to 0 ... 1, or store a switch position, and then raise the
 * redesign flag. At the next block boundary, applyPendingChanges lets each band recompute its
 * filters in calc() and publish them as one set. In beginBlock() the audio thread takes that set,
 * clearing histories after a reset, and runs the equaliser before the oversampled transformer
 * section.
 */
#include "modules/eq/VeldorProcessor.h"

#include "modules/ModuleIds.h"

namespace ViduZuvodari2
{

namespace FilterDesign = ModellingDSP::ZentrivoDSP::FilterDesign;
using FilterDesign::FilterType;

// clang-format off
const VeldorLowBand::Table VeldorLowBand::lowBoostFrequency { 8759.37f, 8759.37f, 5138.28f, 2122.76f, 962.69f, 558.87f, 384.17f, 308.47f, 259.80f, 248.32f, 234.79f };
// interp() reads each eleven-entry table with a knob value 0 ... 1, so entry i belongs to knob
// 0.1·i. A knob at 0.35 lands about halfway between entries 3 and 4, giving a low boost gain near
// (2.07 + 4.62) / 2 ≈ 3.35.
const VeldorLowBand::Table VeldorLowBand::lowBoostQ { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.49f, 0.485f, 0.48f, 0.46f, 0.45f, 0.45f };
const VeldorLowBand::Table VeldorLowBand::lowBoostGain { 0.0f, 0.19f, 0.79f, 2.07f, 4.62f, 7.79f, 10.88f, 13.27f, 15.11f, 16.0f, 16.56f };
const VeldorLowBand::Table VeldorLowBand::lowCutFrequency { 11061.51f, 11061.51f, 8190.07f, 3922.36f, 1962.59f, 1154.0f, 818.15f, 641.71f, 522.29f, 459.19f, 432.23f };
const VeldorLowBand::Table VeldorLowBand::lowCutQ { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.49f, 0.47f, 0.46f, 0.44f, 0.43f, 0.43f };
const VeldorLowBand::Table VeldorLowBand::lowCutGain { 0.0f, -0.34f, -1.1f, -2.62f, -5.41f, -9.03f, -12.22f, -15.09f, -17.67f, -19.51f, -20.32f };
// clang-format on
const std::array<float, 4> VeldorLowBand::lowFrequencyFactor { 0.14f, 0.33f, 0.66f, 1.0f };
// The kcs switch picks one of these seven peak frequencies. The as switch picks one of the three
// shelf frequencies below, and cps picks one of the four factors above, which scale both low shelf
// frequencies.
const std::array<float, 7> VeldorLowBand::highFrequency { 2918.78f, 4048.09f,  5040.19f, 7994.11f,
                                                          9972.09f, 11825.35f, 15207.0f };
const std::array<float, 3> VeldorLowBand::attenuationFrequency { 1705.76f, 3422.0f, 6342.4f };

namespace
{
    // Positions in filters, states and Set::designs: low boost shelf, low cut shelf, high peak,
    // attenuation shelf, output shelf.
    constexpr int f0 = 0, f1 = 1, f2 = 2, f3 = 3, f4 = 4;
} // namespace

VeldorLowBand::VeldorLowBand() noexcept
{
    // These match the cps, kcs and as defaults in parameterDocument() (2, 0, 1), so the first
    // design agrees with the parameters' initial positions.
    switches[lowFrequencyIndex].store (2, std::memory_order_relaxed);
    switches[highFrequencyIndex].store (0, std::memory_order_relaxed);
    switches[attenuationIndex].store (1, std::memory_order_relaxed);

    // Every filter is designed here at the member rate before calc() runs. calc() never redesigns
    // F4, so its settings come only from this line and from its own reset in reset().
    filters[f0].calc_filter_coeffs (FilterType::lowShelf, 1000.0, sampleRate, 0.5, 0.0);
    filters[f1].calc_filter_coeffs (FilterType::lowShelf, 1000.0, sampleRate, 0.5, 0.0);
    filters[f2].calc_filter_coeffs (FilterType::peak, 1000.0, sampleRate, 0.7, 0.0);
    filters[f3].calc_filter_coeffs (FilterType::highShelf, 1000.0, sampleRate, 0.5, 0.0);
    filters[f4].calc_filter_coeffs (FilterType::highShelf, 10000.0, sampleRate, 0.5, (double) -0.6f);

    // The switches' defaults apply from the start, not from the first parameter change.
    calc();
}

void VeldorLowBand::calc() noexcept
{
    // setKnob has already clamped these into 0 ... 1, the range interp() expects.
    const float boost = getKnob (lowBoost), cut = getKnob (lowCut);
    // The one factor scales both low shelves. With cps at 2 the factor is 0.66, so a full low
    // boost puts the shelf at 234.79 × 0.66 ≈ 155.
    const float factor = entry (lowFrequencyFactor, getSwitch (lowFrequencyIndex));

    filters[f0].calc_filter_coeffs (FilterType::lowShelf, (double) (interp (lowBoostFrequency, boost) * factor),
                                    sampleRate, (double) interp (lowBoostQ, boost),
                                    (double) interp (lowBoostGain, boost));
    filters[f1].calc_filter_coeffs (FilterType::lowShelf, (double) (interp (lowCutFrequency, cut) * factor), sampleRate,
                                    (double) interp (lowCutQ, cut), (double) interp (lowCutGain, cut));

    // The 0.415 power makes b rise fast near 0: a bandwidth knob of 0.5 gives b ≈ 0.75.
    const float b = std::pow (juce::jlimit (0.0f, 1.0f, getKnob (bandwidth)), 0.415f);
    const float h = 0.5f + 0.5f * getKnob (highBoost);
    const float attenuation = getKnob (highCut);
    // With all three knobs at 0: b = 0 and h = 0.5, so peakGain = 0.5 × 20 = 10 and peakQ = 0.81 ×
    // 0.5 × 1.0 = 0.405. With bandwidth at 1 they become 5.43 and 0.38 × 0.5 × 1.2 = 0.228.
    const float peakGain = h * (10.86f * b + (20.0f + 10.0f * attenuation) * (1.0f - b));
    const float peakQ = (0.38f * b + 0.81f * (1.0f - b)) * h * (1.2f * b + (1.0f + 1.24f * attenuation) * (1.0f - b));

    filters[f2].calc_filter_coeffs (FilterType::peak, (double) entry (highFrequency, getSwitch (highFrequencyIndex)),
                                    sampleRate, (double) peakQ, (double) peakGain);
    // The shelf gain is -18.16 times the high cut knob: 0 at knob 0, -18.16 at knob 1.
    filters[f3].calc_filter_coeffs (FilterType::highShelf,
                                    (double) entry (attenuationFrequency, getSwitch (attenuationIndex)), sampleRate,
                                    (double) 0.45f, (double) (-18.16f * attenuation));

    // Runs last, after all four redesigns, so the set carries the untouched F4 coefficients
    // alongside the new ones.
    publish();
}

void VeldorLowBand::reset (double newSampleRate) noexcept
{
    // A rate that is zero, negative or NaN falls back to 44100, so no design ever gets a
    // non-positive rate.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    filters[f4].reset (sampleRate);
    // The count is raised before calc() publishes, so the new-rate designs and the request to
    // clear arrive in the same set.
    ++drafted.clearCount;
    calc();
}

void VeldorLowBand::publish() noexcept
{
    for (size_t k = 0; k < (size_t) numFilters; ++k)
        drafted.designs[k] = filters[k].getCoefficients();

    // The high-boost amount is captured here rather than read live in runBand, so it changes only
    // together with F2's design.
    drafted.highBoost = (double) getKnob (highBoost);
    handover.publish (drafted);
}

void VeldorLowBand::beginBlock() noexcept
{
    // Histories are cleared only when a newly taken set carries a clear count not yet seen.
    // Ordinary knob redesigns keep the filter states running.
    if (handover.refresh() && handover.current().clearCount != clearsSeen)
    {
        clearsSeen = handover.current().clearCount;
        for (auto& s : states)
            s.clear();
    }
}

namespace
{
    using States = std::array<ModellingDSP::ZentrivoDSP::DirectBiquadState, VeldorLowBand::numFilters>;

    // One sample through the chain in double precision; each filter's contribution is rounded to
    // float before it is combined.
    inline float runBand (const VeldorLowBand::Set& set, States& states, float input) noexcept
    {
        const double x = (double) input;

        // The boost adds its difference, the cut removes its own; both see the input.
        const double boosted = states[f0].tick (set.designs[f0], x);
        const double cut = states[f1].tick (set.designs[f1], x);
        // Both shelves run in parallel on x. If boosted = x + 0.2 and cut = x − 0.1, then y1 = x +
        // 0.2 − 0.1.
        const double y1 = x + (double) (float) (boosted - x) - (double) (float) (x - cut);

        // The high boost's effect is scaled by its own knob, so at 0 it is absent.
        const double y2 = y1 + set.highBoost * (double) (float) (states[f2].tick (set.designs[f2], y1) - y1);
        // F3 and F4 run in series on y2. F2's state ticks every sample even when the high boost is
        // 0.
        const double y3 = (double) (float) states[f3].tick (set.designs[f3], y2);
        return (float) states[f4].tick (set.designs[f4], y3);
    }
} // namespace

// The single-sample path works on the member states and the set taken by the last beginBlock().
float VeldorLowBand::process (float input) noexcept
{
    return runBand (handover.current(), states, input);
}

void VeldorLowBand::processBlock (float* data, size_t numSamples) noexcept
{
    const Set& set = handover.current();
    // The final write-back is what carries the filter histories into the next block; without it
    // each block would restart from the old states.
    auto s = states; // kept in registers through the loop
    for (size_t i = 0; i < numSamples; ++i)
        data[i] = runBand (set, s, data[i]);
    states = s;
}

void VeldorLowBand::processPair (VeldorLowBand& left, float* l, VeldorLowBand& right, float* r,
                                 size_t numSamples) noexcept
{
    // Each channel keeps its own set and state copy, so interleaving the two never mixes their
    // histories.
    const Set& setL = left.handover.current();
    const Set& setR = right.handover.current();
    auto sL = left.states, sR = right.states;
    for (size_t i = 0; i < numSamples; ++i)
    {
        l[i] = runBand (setL, sL, l[i]);
        r[i] = runBand (setR, sR, r[i]);
    }
    left.states = sL;
    right.states = sR;
}

void VeldorEQStereo::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    // With no channels, not even beginBlock() runs; a published set waits for the next non-empty
    // block.
    if (numChannels == 0)
        return;

    auto& left = bands[0];
    auto& right = bands[1];
    float* l = block.getChannelPointer (0);
    left.beginBlock();

    // A mono block uses the left band only. The right band skips beginBlock() and takes the newest
    // set once stereo resumes. Channels past the second are never touched.
    if (numChannels == 1)
    {
        left.processBlock (l, numSamples);
        return;
    }

    // Both channels in one loop: their two independent chains overlap in the pipeline.
    float* r = block.getChannelPointer (1);
    right.beginBlock();
    VeldorLowBand::processPair (left, l, right, r, numSamples);
}

//==============================================================================
namespace
{
    // switchInfo must follow the Switch enum's order: switchFor() turns an array index into a
    // Switch, and switchText() indexes the array by it.
    struct SwitchInfo
    {
        const char* id;
        std::initializer_list<const char*> texts;
        const char* suffix;
    };

    const SwitchInfo switchInfo[] {
        { "cps", { "20", "30", "60", "100" }, " CPS" },
        { "kcs", { "3", "4", "5", "8", "10", "12", "16" }, " KCS" },
        { "as", { "5", "10", "20" }, " KCS" },
    };

    struct KnobInfo
    {
        const char* id;
        VeldorLowBand::Knob knob;
    };

    // Maps each knob parameter id to the knob that setKnob updates.
    const KnobInfo knobInfo[] {
        { "lowboost", VeldorLowBand::lowBoost },   { "lowcut", VeldorLowBand::lowCut },
        { "bandwidth", VeldorLowBand::bandwidth }, { "highboost", VeldorLowBand::highBoost },
        { "highcut", VeldorLowBand::highCut },
    };
} // namespace

const char* VeldorProcessor::parameterDocument()
{
    return R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="lowboost" label="Pawerewrameter 2" type="float" min="0" max="10" default="0"/>
  <parameter id="lowcut" label="Pawerewrameter 2" type="float" min="0" max="10" default="0"/>
  <parameter id="bandwidth" label="Pawerewrameter 2" type="float" min="0" max="10" default="0"/>
  <parameter id="highboost" label="Pawerewrameter 2" type="float" min="0" max="10" default="0"/>
  <parameter id="highcut" label="Pawerewrameter 2" type="float" min="0" max="10" default="0"/>
  <parameter id="cps" label="Pawerewrameter 2" type="int" min="0" max="3" default="2"/>
  <parameter id="kcs" label="Pawerewrameter 2" type="int" min="0" max="6" default="0"/>
  <parameter id="as" label="Pawerewrameter 2" type="int" min="0" max="2" default="1"/>
</Parameters>)";
}

const char* VeldorProcessor::layoutDocument()
{
    return R"(<Components>
  <background id="FX Panel" image="VeldorA1BG.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="lowboost" parameter="" x="18" y="69.5" w="94" h="94" image="VeldorA1KnobBoost.png"/>
  <knob id="highboost" parameter="" x="136" y="69.5" w="94" h="94" image="VeldorA1KnobBoost.png"/>
  <knob id="lowcut" parameter="" x="18" y="180.5" w="94" h="94" image="VeldorA1KnobBoost.png"/>
  <knob id="highcut" parameter="" x="136" y="180.5" w="94" h="94" image="VeldorA1KnobBoost.png"/>
  <knob id="bandwidth" parameter="" x="136" y="291.5" w="94" h="94" image="VeldorA1KnobBoost.png"/>
  <knob id="cps" parameter="" x="7" y="296" w="123" h="113" frames="4" stepped="true" text="specialConvert" image="VeldorA1LowFreq.png"/>
  <knob id="as" parameter="" x="14" y="463.5" w="99" h="98" frames="3" stepped="true" text="specialConvert" image="VeldorA1KnobAttenSel.png"/>
  <knob id="kcs" parameter="" x="112.5" y="445.5" w="133" h="110" frames="7" stepped="true" text="specialConvert" image="VeldorA1KnobHighFreq.png"/>
</Components>)";
}

VeldorProcessor::VeldorProcessor()
    : RackModule ({ ModuleIds::veldor, "Veldor", parameterDocument(), layoutDocument(), maximumOversamplingIndex, true,
                    false, "Veldor" })
{
    // Fixed transformer settings. moduleParameterChanged only reaches the equaliser, so these
    // values stay as set here.
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "attack", 20.0f },
             { "release", 200.0f },
             { "gain", 0.3122f },
             { "bias", 0.08f },
             { "mixShape", 1.0f },
             { "isTransient", 0.0f },
             { "isTransientMultiply", 1.0f },
             { "feedbackGain", 0.0f },
         })
        transformers.parameterChanged (id, value);

    // The section calls the transformer's prepare and process; processModule runs the section
    // after the equaliser, so the transformer sees the equalised signal.
    getSection()->setSection ([this] (juce::dsp::ProcessSpec spec) { transformers.prepare (spec); },
                              [this] (Context context) { transformers.process (context); });
}

void VeldorProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    // Same fallback as reset(), so a missing rate still yields valid designs.
    equaliser.reset (spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0);
}

void VeldorProcessor::applyPendingChanges() noexcept
{
    // exchange clears the flag before calc() reads the knobs. A change stored during the design
    // sets the flag again and is designed next block. The acquire pairs with the release stores
    // below.
    if (redesign.exchange (false, std::memory_order_acquire))
        equaliser.calc();
}

void VeldorProcessor::processModule (Context context) noexcept
{
    equaliser.process (context);
    getSection()->process (context);
}

void VeldorProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    // Knob parameters span 0 ... 10 in the document; dividing by 10 gives setKnob its 0 ... 1 (3.5
    // → 0.35).
    for (const auto& k : knobInfo)
        if (id == k.id)
        {
            equaliser.setKnob (k.knob, value / 10.0f);
            redesign.store (true, std::memory_order_release);
            return;
        }

    // Ids that are neither a knob nor a switch, such as power, change nothing here.
    const auto s = switchFor (id);
    if (s != VeldorLowBand::numSwitches)
    {
        // The clamp keeps the cast defined for huge values, and NaN becomes 0. entry() clamps
        // again into the table, so on cps 2.7 → 2 → factor 0.66, and on kcs 100 → the last entry.
        equaliser.setSwitch (s, std::isfinite (value) ? (int) juce::jlimit (-1.0f, 100.0f, value) : 0);
        redesign.store (true, std::memory_order_release);
    }
}

VeldorLowBand::Switch VeldorProcessor::switchFor (const juce::String& id) noexcept
{
    for (int s = 0; s < VeldorLowBand::numSwitches; ++s)
        if (id == switchInfo[s].id)
            return (VeldorLowBand::Switch) s;
    return VeldorLowBand::numSwitches;
}

juce::String VeldorProcessor::switchText (VeldorLowBand::Switch s, int index)
{
    if (s < 0 || s >= VeldorLowBand::numSwitches)
        return {};
    const auto& info = switchInfo[s];
    juce::String text;
    // An index outside the texts yields the suffix alone; on cps, -1 gives " CPS".
    if (index >= 0 && index < (int) info.texts.size())
        text = info.texts.begin()[index];
    return text + info.suffix;
}

int VeldorProcessor::switchIndexFromText (VeldorLowBand::Switch s, const juce::String& text)
{
    if (s < 0 || s >= VeldorLowBand::numSwitches)
        return 0;
    // Only the leading digits count: " 10 KCS" gives "10", which matches kcs position 4. Text with
    // no leading digit, or a number not in the list, gives position 0.
    const auto digits = text.trimStart().initialSectionContainingOnly ("0123456789");
    if (digits.isEmpty())
        return 0;
    const auto& info = switchInfo[s];
    for (int i = 0; i < (int) info.texts.size(); ++i)
        if (digits.getLargeIntValue() == juce::String (info.texts.begin()[i]).getLargeIntValue())
            return i;
    return 0;
}

void VeldorProcessor::specialConvertSlider (juce::Slider* slider)
{
    if (slider == nullptr)
        return;
    // Only sliders whose component ID is a switch id get these functions; any other slider is left
    // as it was.
    const auto s = switchFor (slider->getComponentID());
    if (s == VeldorLowBand::numSwitches)
        return;
    // Non-finite values map to -1 so only the suffix shows; the cast truncates, so 2.9 shows
    // position 2.
    slider->textFromValueFunction = [s] (double value)
    { return switchText (s, std::isfinite (value) ? (int) juce::jlimit (-1.0, 100.0, value) : -1); };
    slider->valueFromTextFunction = [s] (const juce::String& text) { return (double) switchIndexFromText (s, text); };
}

} // namespace ViduZuvodari2
