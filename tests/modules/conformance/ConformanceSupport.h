#pragma once

// What the module conformance tests share: the walk over the registry (every built row
// becomes one test instance, so a module is covered the moment its row gets a factory),
// a module driven the way a rack slot drives it, parameters in their own units.

#include "dsp/TimeBased.h"
#include "rack/GearRegistry.h"
#include "support/AllocationTrap.h"
#include "support/AudioHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace calderwyn::test::conformance
{

using ViduZuvodari2::GearProcessor;
using ViduZuvodari2::GearRegistry;
using ViduZuvodari2::GearRegistryEntry;

//==============================================================================
/** Rows of modules that exist only in a test program (registered there before main), so the
    suite can check what the module base gives every module. */
inline std::vector<GearRegistryEntry>& testOnlyRows()
{
    static std::vector<GearRegistryEntry> rows;
    return rows;
}

/** The ids of every built row, in table order, then the test program's own rows. */
inline std::vector<std::string> builtModuleIds()
{
    std::vector<std::string> ids;
    for (const auto* row : GearRegistry::builtEntries())
        ids.emplace_back (row->id);
    for (const auto& row : testOnlyRows())
        ids.emplace_back (row.id);
    return ids;
}

/** A test name part from a registry id ("G-EQ" becomes "G_EQ"). */
inline std::string idToTestName (const ::testing::TestParamInfo<std::string>& info)
{
    std::string name;
    for (const char c : info.param)
        name += std::isalnum ((unsigned char) c) ? c : '_';
    return name;
}

/** Instantiates a parametrised suite once per built module of the registry. */
#define CALDERWYN_FOR_EVERY_BUILT_MODULE(Suite)                                                                        \
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (Suite);                                                             \
    INSTANTIATE_TEST_SUITE_P (Registry, Suite, ::testing::ValuesIn (::calderwyn::test::conformance::builtModuleIds()), \
                              ::calderwyn::test::conformance::idToTestName)

inline const GearRegistryEntry& rowFor (const std::string& id)
{
    if (const auto* row = GearRegistry::find (id))
        return *row;
    for (const auto& row : testOnlyRows())
        if (id == row.id)
            return row;
    throw std::runtime_error ("no registry row " + id);
}

/** Modules that the slot mixes at unity: they declare "power" but no "qx" parameter. */
inline bool mixesThroughSlotParameters (const GearRegistryEntry& row)
{
    return std::string (row.id) != "Snapline";
}

/** Settings under which a lone impulse after silence comes through a module whole enough to
    find its peak. A gate at its defaults opens over a millisecond, so it would pass only a
    few per cent of the impulse's first sample: it is measured fully open instead. */
inline std::vector<std::pair<juce::String, float>> impulseMeasuringSettings (const GearRegistryEntry& row)
{
    if (std::string (row.id) == "Gate")
        return { { "attack", 0.1f }, { "threshold", -100.0f } };
    return {};
}

//==============================================================================
inline bool isAutomationId (const juce::String& id)
{
    return id.startsWith ("Automation");
}

/** A declared parameter of the module (automation parameters excluded), with its range. */
struct ParameterInfo
{
    juce::String id;
    juce::RangedAudioParameter* parameter = nullptr;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
};

inline std::vector<ParameterInfo> ownParameters (ZentrivoGUI::ParameterManager& pm)
{
    std::vector<ParameterInfo> list;

    for (int i = 0; i < pm.ids.size(); ++i)
    {
        const auto& id = pm.ids[i];
        if (isAutomationId (id))
            continue;

        auto* p = pm.state.getParameter (id);
        if (p == nullptr)
            continue; // listed but of no parameter type

        const auto& range = p->getNormalisableRange();
        list.push_back ({ id, p, range.start, range.end, p->convertFrom0to1 (p->getDefaultValue()) });
    }

    return list;
}

/** Sets a parameter in its own units the way a control or host automation does. */
inline void setParameter (const ParameterInfo& info, float value)
{
    info.parameter->setValueNotifyingHost (info.parameter->convertTo0to1 (value));
}

inline float currentValue (const ParameterInfo& info)
{
    return info.parameter->convertFrom0to1 (info.parameter->getValue());
}

//==============================================================================
/** A module from the registry, prepared and processed as a rack slot does it. */
class ModuleDriver
{
public:
    explicit ModuleDriver (const std::string& id)
        : module (GearRegistry::create (id))
    {
        parameters = module->getParameterManager();
    }

    void prepare (double rate, int maximumBlock, int channels = 2)
    {
        sampleRate = rate;
        module->setRateAndBufferSizeDetails (rate, maximumBlock);
        module->prepareToPlay (juce::dsp::ProcessSpec { rate, (juce::uint32) maximumBlock, (juce::uint32) channels });
    }

    /** Runs `n` samples of channels [0, channels) of `buffer` from `start`, in place. */
    void process (juce::AudioBuffer<float>& buffer, int channels, int start, int n)
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) start,
                                            (size_t) n);
        module->process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    std::unique_ptr<GearProcessor> module;
    ZentrivoGUI::ParameterManager* parameters = nullptr;
    double sampleRate = 48000.0;
};

//==============================================================================
/** Lets exactly a delay line's documented growth allocate while a trap is armed (a tap that
    passes its line, or a longer line after a tempo change), counting growths and bytes. */
class AllowDelayGrowth : public ModellingDSP::ZentrivoDSP::DelayGrowth::Observer
{
public:
    AllowDelayGrowth() { ModellingDSP::ZentrivoDSP::DelayGrowth::setObserver (this); }
    ~AllowDelayGrowth() override { ModellingDSP::ZentrivoDSP::DelayGrowth::setObserver (nullptr); }

    void growthBegins (std::size_t newBytes) noexcept override
    {
        allowance.emplace();
        bytes += newBytes;
        largest = std::max (largest, newBytes);
    }
    void growthEnds() noexcept override
    {
        allowance.reset();
        ++growths;
    }

    int growths = 0;
    std::size_t bytes = 0, largest = 0;

private:
    std::optional<AllocationTrap::Allow> allowance;
};

/** Delay-line growths a module may make after one settings change on the audio thread: a
    tempo-synced delay's tap set to a note longer than its line grows that line once, in each
    of its two channels; every other module never grows (Delay's taps stay within its 1500 ms). */
inline int allowedDelayGrowthsPerChange (const GearRegistryEntry& row)
{
    return std::string (row.id) == "DelayTS" ? 2 * 3 : 0;
}

//==============================================================================
inline bool isFinite (float x)
{
    return std::isfinite (x);
}

/** Index of the first non-finite sample of channels [0, channels) in [from, to), or -1. */
inline int firstNonFinite (const juce::AudioBuffer<float>& buffer, int channels, int from, int to)
{
    for (int i = from; i < to; ++i)
        for (int ch = 0; ch < channels; ++ch)
            if (! isFinite (buffer.getSample (ch, i)))
                return i;
    return -1;
}

} // namespace calderwyn::test::conformance
