#include "modules/preamp/FerrowProcessor.h"

#include "modules/ModuleIds.h"
#include "modules/preamp/PreampProcessor.h"

#include <cmath>
#include <initializer_list>

namespace ViduZuvodari2
{

namespace
{
    // Type codes of the network filters.
    constexpr float lowPass = 0, allPass = 5, peak = 6, stateVariableHighPass = 10;

    // The reproduce curves, one per speed: groups of type, frequency, Q, gain dB, enabled. The
    // head bump moves up and shrinks with the speed, and so does the subsonic high-pass.
    // clang-format off
    const std::initializer_list<float> curves[FerrowProcessor::numSpeeds] {
        { allPass, 50.0f, 0.8f, 0.0f, 1.0f },
        { allPass, 50.0f, 0.8f, 0.0f, 1.0f,
          peak, 16.0f, 0.66723f, 3.871502f, 1.0f,
          stateVariableHighPass, 4.0f, 0.7f, 0.0f, 1.0f,
          peak, 82.386f, 0.711603f, -0.672423f, 1.0f,
          peak, 2248.18f, 0.7f, -0.259358f, 1.0f,
          lowPass, 14718.762f, 0.7f, 0.0f, 1.0f,
          peak, 7692.482f, 0.7f, 0.7f, 1.0f },
        { allPass, 50.0f, 0.8f, 0.0f, 1.0f,
          peak, 31.062f, 0.66723f, 3.388505f, 1.0f,
          stateVariableHighPass, 8.324f, 0.7f, 0.0f, 1.0f,
          peak, 92.103f, 0.514995f, -0.402531f, 1.0f,
          peak, 407.923f, 1.002646f, 0.408651f, 1.0f,
          lowPass, 14718.762f, 0.7f, 0.0f, 0.0f,
          peak, 5578.77f, 0.7f, -0.358987f, 1.0f },
        { allPass, 50.0f, 0.8f, 0.0f, 1.0f,
          peak, 55.401f, 0.66723f, 2.9f, 1.0f,
          stateVariableHighPass, 16.834f, 0.7f, 0.0f, 1.0f,
          peak, 228.941f, 0.514995f, -0.65035f, 1.0f,
          peak, 2312.248f, 0.614842f, -0.341329f, 1.0f,
          lowPass, 21132.862f, 0.5f, 0.0f, 1.0f,
          peak, 831.556f, 1.0f, 0.155113f, 1.0f },
    };
    // clang-format on

    struct Setting
    {
        const char* id;
        float value;
    };

    // The tube model's own settings: the highs reach the tubes 12 dB down and the
    // post-equaliser restores them; bias and grid glide on their ramps.
    constexpr Setting tubeSettings[] {
        { "B1Freq", 26.7f },    { "B1Q", 0.3f },        { "B1Gain", -2.0f },      { "B2Freq", 600.0f },
        { "B2Q", 0.7f },        { "B2Gain", 0.0f },     { "B3Freq", 3999.9998f }, { "B3Q", 0.7f },
        { "B3Gain", 0.0f },     { "HSFreq", 6409.07f }, { "HSQ", 0.5f },          { "HSGain", -12.0f },
        { "bias", 0.02f },      { "grid", 1.5f },       { "tubegain", 1.0f },     { "clippos", 4.0f },
        { "clipneg", -3.8f },   { "dcOff1", 10.0f },    { "dcOff2", 5.0f },       { "dcBlock", 3.0f },
        { "smoothBias", 1.0f },
    };
} // namespace

//==============================================================================
const char* FerrowProcessor::parameterDocument()
{
    return R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="gain" label="Pawerewrameter 2" type="float" min="0" max="32" default="0"/>
  <parameter id="trim" label="Pawerewrameter 2" type="float" min="-24" max="24" default="0"/>
  <parameter id="bias" label="Pawerewrameter 2" type="float" min="0" max="1" default="0"/>
  <parameter id="ips" label="Pawerewrameter 2" type="int" min="0" max="3" default="2"/>
</Parameters>)";
}

const char* FerrowProcessor::layoutDocument()
{
    return R"(<Components>
  <background id="FXPanel" image="FerowBG.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="gain" parameter="" x="87.5" y="146.5" w="74" h="78" image="FerrowKnobGain.png"/>
  <knob id="trim" parameter="" x="88" y="269.5" w="74" h="78" image="FerrowKnobGain.png"/>
  <knob id="bias" parameter="" x="88" y="515" w="74" h="78" image="FerrowKnobGain.png"/>
  <knob id="ips" parameter="" x="79.5" y="396" w="84" h="78" frames="5" image="FerrowKnobIPS.png"/>
  <vu id="vu" parameter="" x="180" y="175" w="26" h="28" frames="61" image="myled.png"/>
</Components>)";
}

FerrowProcessor::FerrowProcessor()
    : RackModule ({ ModuleIds::ferrowTape, "Ferrow Tape", parameterDocument(), layoutDocument(),
                    maximumOversamplingIndex, true, true, "Ferrow Tape" })
{
    for (size_t k = 0; k < networks.size(); ++k)
        networks[k].addFilters (juce::Array<float> (curves[k].begin(), (int) curves[k].size()));

    inputMeter.reset (44100.0f);
    outputMeter.reset (44100.0f);

    preamp.prepare ({ 44100.0, 512, 1 });
    for (const auto& s : tubeSettings)
        preamp.parameterChanged (s.id, s.value);

    trimGain.setGainLinear (1.0f);
    trimGain.setRampDurationSeconds (trimRampSeconds);

    getSection()->setSection ([this] (juce::dsp::ProcessSpec spec) { preamp.prepare (spec); },
                              [this] (Context context) { preamp.process (context); });

    announceEveryParameter();
}

void FerrowProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    const double rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;

    for (size_t k = 0; k < networks.size(); ++k)
    {
        auto& network = networks[k];
        network.prepare ((float) rate);
        for (int s = 0; s < maximumSections; ++s)
        {
            const bool used = s < network.getNumFilters() && network.left.getUnchecked (s)->enabled.load();
            running[k].setCoefficients (
                s,
                used ? PreampProcessor::sectionOf (network.left.getUnchecked (s)->getCoefficients())
                     : ModellingDSP::ZentrivoDSP::FilterDesign::Biquad {});
        }
        running[k].clear();
    }

    inputMeter.reset ((float) rate);
    outputMeter.reset ((float) rate);

    // The first block takes the requested speed at once, at full level.
    speedSwitch.prepare (rate);
    started = false;

    trimPending.store (false, std::memory_order_relaxed);
    trimGain.setGainDecibels (trimDb.load (std::memory_order_relaxed));
    trimGain.setRampDurationSeconds (trimRampSeconds);
    trimGain.prepare (
        { rate, juce::jmax<juce::uint32> (1, spec.maximumBlockSize), juce::jmax<juce::uint32> (2, spec.numChannels) });
}

void FerrowProcessor::moduleParameterChanged (const juce::String& id, float value)
{
    if (id == "gain")
        preamp.setInputGainDecibels (0.75f * value);

    if (id == "trim")
    {
        trimDb.store (value, std::memory_order_relaxed);
        trimPending.store (true, std::memory_order_release);
    }

    // Straight to both tube stages (what the model's "bias" and "grid" ids do), with no
    // string built on a thread that may be the audio thread.
    if (id == "bias" && std::isfinite (value))
        for (auto* tube : { &preamp.tubes.left, &preamp.tubes.right })
        {
            tube->setBias (7.98f * value + 0.02f);
            tube->setGrid (std::abs (1.3f * value - 1.5f));
        }

    if (id == "ips")
    {
        const int index = std::isfinite (value) ? juce::jlimit (0, numSpeeds - 1, (int) value) : defaultSpeed;
        requestedIndex.store (index, std::memory_order_release);
    }
}

void FerrowProcessor::setStateCalled()
{
    takeRequestAtOnce.store (true, std::memory_order_release);
}

void FerrowProcessor::changeNetwork (int index) noexcept
{
    if (index == currentIndex)
        return;

    currentIndex = index;
    running[(size_t) index].clear();
}

void FerrowProcessor::applyPendingChanges() noexcept
{
    if (trimPending.exchange (false, std::memory_order_acquire))
        trimGain.setGainDecibels (trimDb.load (std::memory_order_relaxed)); // 0 at -100 dB and below

    // A restored state, or no audio yet: the requested speed applies at once, without a fade.
    if (takeRequestAtOnce.exchange (false, std::memory_order_acquire) || ! started)
    {
        started = true;
        changeNetwork (requestedIndex.load (std::memory_order_acquire));
        speedSwitch.settle();
    }
}

int FerrowProcessor::getSwitchHoldSamples() noexcept
{
    const float latency = getSection()->getOversampler().getLatencyInSamples();
    return latency > 0.0f ? (int) std::ceil (latency) : 0;
}

void FerrowProcessor::runNetwork (juce::dsp::AudioBlock<float>& block, size_t from, size_t to) noexcept
{
    if (to <= from)
        return;

    auto part = block.getSubBlock (from, to - from);
    running[(size_t) currentIndex].process (Context (part));
}

void FerrowProcessor::processModule (Context context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numSamples = block.getNumSamples();
    const int hold = getSwitchHoldSamples();

    inputMeter.getGain (context, true, false);

    // A new speed: silent already (holding at the bottom of a change), change now and hold
    // again; else fade out, unless a fade out is under way (its silent sample takes the
    // newest request).
    if (requestedIndex.load (std::memory_order_acquire) != currentIndex)
    {
        if (speedSwitch.isSilent())
        {
            changeNetwork (requestedIndex.load (std::memory_order_acquire));
            speedSwitch.fadeInAfter (hold);
        }
        else
        {
            speedSwitch.fadeOut();
        }
    }

    // The network changes right after the silent sample.
    const int silent = speedSwitch.silentSampleWithin (numSamples);
    if (silent < 0)
    {
        runNetwork (block, 0, numSamples);
    }
    else
    {
        const auto cut = (size_t) silent + 1;
        runNetwork (block, 0, cut);
        changeNetwork (requestedIndex.load (std::memory_order_acquire));
        runNetwork (block, cut, numSamples);
    }

    getSection()->process (context);
    outputMeter.getGain (context, true, false);
    ModellingDSP::ZentrivoDSP::processGain (trimGain, block);
    speedSwitch.process (block, hold);
}

float FerrowProcessor::getVU (int)
{
    if (! isPowered())
        return 0.0f;

    // 0 for a silent input and for anything not finite.
    return PreampProcessor::ledForPeaks (inputMeter.outLeft.load (std::memory_order_relaxed),
                                         outputMeter.outLeft.load (std::memory_order_relaxed));
}

} // namespace ViduZuvodari2
