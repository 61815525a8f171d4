/*
 * Runs a noise gate driven by a key signal: either the mean of its own channels or an external
 * side-chain. The key passes through high- and low-pass filters, and the gate's output goes
 * through a level and dry/wet mix. Parameter callbacks store into the `values` array and mark
 * change groups in `pending`. The audio thread takes those groups and applies each group's
 * settings to the gate, its key filters or the output stage. The key and side-chain switches mark
 * nothing, because `processModule` reads them directly on every block. Key listening replaces the
 * audio with the filtered key and skips the mix and the meter.
 */
#include "modules/dynamics/GateProcessor.h"

#include "modules/ModuleIds.h"

#include <algorithm>
#include <cmath>

namespace ViduZuvodari2
{

namespace
{
    // Used as the constructor's preparation rate and as the fallback when the host reports no
    // sample rate.
    constexpr double designRate = 44100.0;
    // Casting `0.7f` keeps the Q at the float's value rather than at the exact double 0.7.
    constexpr double keyFilterQ = static_cast<double> (0.7f);

    // In the order of GateProcessor::Parameter.
    constexpr const char* parameterIds[] = { "threshold", "attack", "release", "hold", "hp",
                                             "lp",        "key",    "level",   "mix",  "qxsidechain" };
    // The position of each id must match its `Parameter` index, because `values`, `marks` and this
    // array are all walked with the same index.
    static_assert (std::size (parameterIds) == GateProcessor::parameterCount);

    const char* parameterDocument = R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="threshold" label="Pawerewrameter 2" type="float" min="-100" max="0" default="-35" centre="-35"/>
  <parameter id="attack" label="Pawerewrameter 2" type="float" min="0.1" max="200" default="1" centre="10"/>
  <parameter id="release" label="Pawerewrameter 2" type="float" min="2" max="2000" default="200" centre="200"/>
  <parameter id="hold" label="Pawerewrameter 2" type="float" min="0" max="2000" default="0" centre="200"/>
  <parameter id="hp" label="Pawerewrameter 2" type="float" min="22" max="22000" default="22" centre="1000"/>
  <parameter id="lp" label="Pawerewrameter 2" type="float" min="22" max="22000" default="22000" centre="1000"/>
  <parameter id="key" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
  <parameter id="level" label="Pawerewrameter 2" type="float" min="-100" max="24" default="0" centre="0"/>
  <parameter id="mix" label="Pawerewrameter 2" type="float" min="0" max="100" default="100"/>
  <parameter id="qxsidechain" label="Pawerewrameter 2" type="int" min="0" max="1" default="0"/>
</Parameters>)";

    const char* layoutDocument = R"(<Components>
  <background id="transp" image="gate212.png" x="0" y="0" w="248.5" h="649.0"/>
  <knob id="hp" parameter="" x="22" y="115" w="35.5" h="35.5" text="hz" image="knobtransred.png"/>
  <knob id="lp" parameter="" x="191.5" y="114.5" w="35.5" h="35.5" text="hz" image="knobtransred.png"/>
  <knob id="threshold" parameter="" x="84" y="193.5" w="77" h="79" text="db" image="knobtransblue.png"/>
  <knob id="attack" parameter="" x="20" y="319" w="48.5" h="50.5" text="ms" image="knobtransblue.png"/>
  <knob id="release" parameter="" x="179" y="318.5" w="48.5" h="50.5" text="ms" image="knobtransblue.png"/>
  <knob id="level" parameter="" x="45" y="544.5" w="48.5" h="50.5" text="db" image="knobtranswhite.png"/>
  <knob id="mix" parameter="" x="152.5" y="544.5" w="48.5" h="50.5" text="%" image="knobtranswhite.png"/>
  <knob id="hold" parameter="" x="100" y="380.5" w="48.5" h="50.5" text="ms" image="knobtransblue.png"/>
  <toggle id="key" parameter="" x="111.5" y="89.5" w="34" h="33" image="transbuttonkey.png"/>
  <vu id="vu" image="myled2.png" frames="61" x="110.5" y="137" w="26" h="28"/>
</Components>)";

    using ModellingDSP::ZentrivoDSP::FilterDesign::FilterType;
    using GateParameter = ModellingDSP::ZentrivoDSP::SimpleGate::Parameter;
} // namespace

GateProcessor::GateProcessor()
    : RackModule ({ ModuleIds::gate, "Gate", parameterDocument, layoutDocument, ModuleDescription::noOversampling, true,
                    true, "Gate" })
{
    // All parameters are announced before preparing, so `values` holds the defaults when
    // `prepareToPlay` applies everything.
    announceEveryParameter();

    // Preparing at 44100 Hz with a 512-sample block leaves the gate usable before the host
    // prepares it.
    prepareToPlay (juce::dsp::ProcessSpec { designRate, 512, 2 });
}

void GateProcessor::moduleParameterChanged (const juce::String& id, float v)
{
    // Maps each parameter index to its change group. The four timing parameters share one group,
    // and a 0 entry means the value is only stored.
    static constexpr std::uint32_t marks[] = { timingChanged,
                                               timingChanged,
                                               timingChanged,
                                               timingChanged,
                                               highPassChanged,
                                               lowPassChanged,
                                               0,
                                               levelChanged,
                                               mixChanged,
                                               0 };
    static_assert (std::size (marks) == parameterCount);

    // The loop has no break, but each id appears once in `parameterIds`, so at most one slot is
    // written.
    for (size_t i = 0; i < values.size(); ++i)
        if (id == parameterIds[i])
        {
            values[i].store (v, std::memory_order_relaxed);
            if (marks[i] != 0)
                pending.mark (marks[i]);
        }
}

void GateProcessor::apply (std::uint32_t changes) noexcept
{
    // All four timing settings are resent even if only one of them changed.
    if ((changes & timingChanged) != 0)
    {
        gate.setParameter (GateParameter::attack, value (attack));
        gate.setParameter (GateParameter::release, value (release));
        gate.setParameter (GateParameter::hold, value (hold));
        gate.setParameter (GateParameter::threshold, value (threshold));
    }

    // Filters 0 and 2 are the high-pass pair, 1 and 3 the low-pass pair.
    if ((changes & highPassChanged) != 0)
        for (const size_t i : { size_t (0), size_t (2) })
            gate.keyFilters[i].calc_filter_coeffs (FilterType::highPass, value (highPass), sampleRate, keyFilterQ, 0.0);

    if ((changes & lowPassChanged) != 0)
        for (const size_t i : { size_t (1), size_t (3) })
            gate.keyFilters[i].calc_filter_coeffs (FilterType::lowPass, value (lowPass), sampleRate, keyFilterQ, 0.0);

    if ((changes & levelChanged) != 0)
        output.setLevelDecibels (value (level));

    if ((changes & mixChanged) != 0)
        output.setMixPercent (value (mix));
}

void GateProcessor::prepareModule (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : designRate;
    const auto maximumBlock = juce::jmax<juce::uint32> (1, spec.maximumBlockSize);

    // Pending marks are dropped because `apply (everything)` re-applies every group anyway.
    pending.clear();
    gate.reset ((float) sampleRate);
    meter.reset ((float) sampleRate);

    // One channel is enough because the key is mono. The final `true` asks the buffer to reuse its
    // memory rather than reallocate. `processModule` relies on blocks never being longer than this
    // prepared maximum.
    keyScratch.setSize (1, (int) maximumBlock, false, false, true);
    output.prepare (sampleRate, maximumBlock);

    apply (everything);
    // The level and mix start at their targets instead of ramping to them.
    output.jumpToTargets();
}

void GateProcessor::applyPendingChanges() noexcept
{
    if (const auto changes = pending.take(); changes != 0)
        apply (changes);
}

void GateProcessor::processModule (Context context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto n = block.getNumSamples();
    // Only the first two channels are processed, and an empty block does nothing.
    const auto channels = juce::jmin<size_t> (2, block.getNumChannels());
    if (channels == 0 || n == 0)
        return;

    auto audio = block.getSubsetChannelBlock (0, channels);
    output.keepDry (audio);

    // The external key: the side-chain's first channel or the mean of its first two; samples
    // past the end of a shorter key block read as 0.
    const float* key0 = nullptr;
    const float* key1 = nullptr;
    size_t keyLength = 0;
    // The external key is used only when the side-chain switch is exactly 1 and a key context is
    // present.
    if (value (sidechain) == 1.0f && keyContext != nullptr)
    {
        const auto& keyBlock = keyContext->getInputBlock();
        if (keyBlock.getNumChannels() > 0)
        {
            key0 = keyBlock.getChannelPointer (0);
            key1 = keyBlock.getNumChannels() >= 2 ? keyBlock.getChannelPointer (1) : nullptr;
            keyLength = juce::jmin (n, keyBlock.getNumSamples());
        }
    }
    const bool external = key0 != nullptr;

    auto* l = audio.getChannelPointer (0);
    auto* r = channels >= 2 ? audio.getChannelPointer (1) : nullptr;
    auto& f = gate.keyFilters;
    const auto& keyListen = values[key];

    // The key of every sample first, in one plain loop.
    float* k = keyScratch.getWritePointer (0);
    if (external)
    {
        if (key1 != nullptr)
            for (size_t i = 0; i < keyLength; ++i)
                k[i] = (key0[i] + key1[i]) * 0.5f;
        else
            std::copy (key0, key0 + keyLength, k);
        // If the key block is shorter, the rest reads as silence. For example, with n = 512 and a
        // 256-sample key, samples 256 to 511 are 0.
        std::fill (k + keyLength, k + n, 0.0f);
    }
    else if (r != nullptr)
    {
        for (size_t i = 0; i < n; ++i)
            k[i] = (l[i] + r[i]) * 0.5f;
    }
    else
    {
        std::copy (l, l + n, k);
    }

    // The key-listen flag is read on every sample, so switching it takes effect at that sample
    // rather than at the next block.
    for (size_t i = 0; i < n; ++i)
    {
        if (keyListen.load (std::memory_order_relaxed) != 1.0f)
        {
            // One gain from the mono key is applied to both channels, which keeps the stereo
            // balance.
            const float g = gate.getGain (k[i]);
            l[i] *= g;
            if (r != nullptr)
                r[i] *= g;
            continue;
        }

        // Key listening: what the gate hears instead of the audio.
        if (external)
        {
            const double k0 = i < keyLength ? key0[i] : 0.0;
            l[i] = (float) f[1].filter (f[0].filter (k0));
            if (r != nullptr)
                r[i] = key1 != nullptr ? (float) f[3].filter (f[2].filter (i < keyLength ? key1[i] : 0.0)) : l[i];
        }
        else
        {
            l[i] = (float) f[1].filter (f[0].filter (l[i]));
            if (r != nullptr)
                r[i] = (float) f[3].filter (f[2].filter (r[i]));
        }
    }

    // While listening, the filtered key is output as it is, without the level, the mix or a meter
    // update.
    if (keyListen.load (std::memory_order_relaxed) == 1.0f)
        return;

    output.finish (audio);
    meter.getGain (audio, true, false);
}

float GateProcessor::needleForPeak (float peak) noexcept
{
    // Negative peaks read as 0 and peaks above 1 are held at 1. A peak of 0.25, for example, gives
    // about 0.56.
    return juce::jlimit (0.0f, 1.0f, std::pow (juce::jmax (0.0f, peak), 0.41666666f));
}

float GateProcessor::getVU (int)
{
    // Only the left channel's output level drives the needle.
    return needleForPeak (meter.outLeft.load (std::memory_order_relaxed));
}

void GateProcessor::makeCalderwynMenu (juce::PopupMenu& menu)
{
    RackModule::makeCalderwynMenu (menu);

    auto* p = parameters.state.getParameter ("qxsidechain");
    // Without the side-chain parameter no section is added.
    if (p == nullptr)
        return;

    menu.addSectionHeader ("SideChain");
    const bool externalKey = value (sidechain) == 1.0f;
    // The items get ids 1 and 2. The tick marks whichever item matches the current switch.
    int itemId = 1;
    for (const auto& [text, setting] : { std::pair { "Internal Sidechain", 0.0f }, { "External Sidechain", 1.0f } })
    {
        juce::PopupMenu::Item item (text);
        item.itemID = itemId++;
        item.setTicked (externalKey == (setting == 1.0f));
        item.setAction (
            [p, v = setting]
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost (p->convertTo0to1 (v));
                p->endChangeGesture();
            });
        menu.addItem (std::move (item));
    }
}

} // namespace ViduZuvodari2
