// A small module built on the modules' base with an oversampled section: its
// "qxoversampling" parameter, prepare and process callbacks, power, getLatency and the
// "Oversampling" section of its menu.

#include "dsp/AnalogOversampler.h"
#include "modules/RackModule.h"
#include "support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace
{
using ModellingDSP::ZentrivoDSP::AnalogOversampler;
using Context = ViduZuvodari2::GearProcessor::Context;

/** A hard clipper run inside the oversampled section, built on the modules' base. */
class OversampledClipperProcessor : public ViduZuvodari2::RackModule
{
public:
    // The maximum index is handed to the base as the top of the module's oversampling range; the
    // menu tests expect one oversampling item for each index from 0 up to it. The constructor's
    // body then installs the section's two callbacks.
    explicit OversampledClipperProcessor (int maximumIndex)
        : RackModule ({ "OversampledClipper",
                        "Clipper",
                        R"(<Parameters>
  <parameter id="power" label="Pawerewrameter 2" type="int" min="0" max="1" default="1"/>
  <parameter id="ceiling" label="Ceiling" min="0.1" max="1" default="0.5"/>
</Parameters>)",
                        {},
                        maximumIndex,
                        false,
                        false,
                        "Clipper" })
    {
        // The first callback runs when the section is prepared and keeps the spec it gets. The
        // tests read sectionSpec.sampleRate to see which factor took effect, for example 8 * 44100
        // once index 3 is in use.
        getSection()->setSection ([this] (juce::dsp::ProcessSpec spec) { sectionSpec = spec; },
                                  [this] (Context context)
                                  {
                                      auto& block = context.getOutputBlock();
                                      // The ceiling is read once per block, so a change made from
                                      // another thread applies from the next block on. The atomic
                                      // lets that write and this read happen on different threads.
                                      const float c = ceiling.load (std::memory_order_relaxed);
                                      for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
                                      {
                                          auto* s = block.getChannelPointer (ch);
                                          // Each sample is clamped to [-c, c]. With the default c
                                          // of 0.5, a 0.25 impulse passes through unchanged, so
                                          // the latency tests see a linear path.
                                          for (size_t i = 0; i < block.getNumSamples(); ++i)
                                              s[i] = juce::jlimit (-c, c, s[i]);
                                      }
                                  });
    }

    // Looks the parameter up by id in the base's state. The tests use it for host-style normalised
    // writes and for the host index of "qxoversampling".
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *parameters.state.getParameter (id); }
    // Returns the plain, unnormalised value. For example, "qxoversampling" reads 3.0 after the 8x
    // item is chosen.
    float value (const juce::String& id) { return parameters.state.getRawParameterValue (id)->load(); }

    // Stays zero-initialised until the section's prepare callback has run.
    juce::dsp::ProcessSpec sectionSpec {};

private:
    // Hands the whole host-rate block to the section, which processes it through the clipper at
    // its own rate.
    void processModule (Context context) noexcept override { getSection()->process (context); }
    // Stores a new ceiling for the audio callback; this override does nothing with any other id.
    void moduleParameterChanged (const juce::String& id, float v) override
    {
        if (id == "ceiling")
            ceiling.store (v, std::memory_order_relaxed);
    }

    // Starts at the same 0.5 as the XML default, so the clipper matches the parameter before any
    // notification arrives.
    std::atomic<float> ceiling { 0.5f };
    // Declared after ceiling, so it is constructed after the atomic and destroyed before it.
    ParameterListening listening { *this };
};

/** Sets a parameter the way a host would (normalised, notifying). */
void setFromHost (OversampledClipperProcessor& m, const juce::String& id, float plainValue)
{
    // convertTo0to1 maps the plain value through the parameter's range. setValueNotifyingHost then
    // informs the listeners as a host change would.
    auto& p = m.parameter (id);
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
}

// Takes x by value and processes the copy in place, block by block. The last block is shorter:
// 44100 samples at 512 give 86 full blocks and one of 68.
std::vector<float> render (OversampledClipperProcessor& m, std::vector<float> x, int blockSize = 512)
{
    for (size_t start = 0; start < x.size(); start += (size_t) blockSize)
    {
        float* ch[] = { x.data() + start };
        juce::dsp::AudioBlock<float> block (ch, 1, std::min ((size_t) blockSize, x.size() - start));
        m.process (Context (block));
    }
    return x;
}

/** Delay of y against x from their cross-correlation: peak lag refined by the phase at 50 Hz. */
double measureDelay (const std::vector<float>& x, const std::vector<float>& y, int maximumLag, double sampleRate)
{
    // r[lag] is the sum of y[n] * x[n - lag], so only delays from 0 to maximumLag can be found.
    std::vector<double> r ((size_t) maximumLag + 1, 0.0);
    for (int lag = 0; lag <= maximumLag; ++lag)
        for (size_t n = (size_t) lag; n < y.size(); ++n)
            r[(size_t) lag] += (double) y[n] * (double) x[n - (size_t) lag];

    // The peak is chosen by absolute value, so a response with inverted polarity still gives its
    // lag.
    const auto peak = (int) std::distance (
        r.begin(),
        std::max_element (r.begin(), r.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); }));
    // For a linear-phase path, the correlation's spectrum around the peak has phase -w * (delay -
    // peak), so the return value adds back the fraction. For example, a delay of 72.4 gives a peak
    // of 72 and a phase of -0.4 w, so 72.4 is returned.
    const double w = juce::MathConstants<double>::twoPi * 50.0 / sampleRate;
    std::complex<double> s;
    for (int lag = 0; lag <= maximumLag; ++lag)
        s += r[(size_t) lag] * std::polar (1.0, -w * (lag - peak));
    return peak - std::arg (s) / w;
}

struct MenuEntry
{
    juce::String text;
    bool header, separator, ticked;
    int id;
};

// Flattens the menu's items, in order, into plain records so the tests can index them.
std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back ({ item.text, item.isSectionHeader, item.isSeparator, item.isTicked, item.itemID });
    }
    return out;
}

// Headers are skipped, so "Oversampling" can never match an item. The pointer refers into the menu
// and is valid only while that menu lives unchanged.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && ! it.getItem().isSectionHeader)
            return &it.getItem();
    return nullptr;
}

/** Records the host-side calls a parameter change makes, in order. */
struct HostRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        // The value is formatted to three decimals so the test can compare the calls as strings;
        // the expected list is formatted the same way.
        calls.push_back ("change " + juce::String (index) + " " + juce::String (value, 3));
    }
    // Not recorded: the test checks only the parameter and gesture calls.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        calls.push_back ("begin " + juce::String (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        calls.push_back ("end " + juce::String (index));
    }

    std::vector<juce::String> calls;
};

//==============================================================================
class OversamplerModuleMenu : public ::testing::TestWithParam<int>
{
};

// The expected layout is the module's header "Clipper", a separator, the "Oversampling" header,
// and then one item per index. That gives 7 entries for maximum index 3 and 9 for maximum index 5.
TEST_P (OversamplerModuleMenu, OversamplingSectionFollowsTheModuleHeader)
{
    const int maximumIndex = GetParam();
    OversampledClipperProcessor m (maximumIndex);
    ASSERT_TRUE (m.hasCalderwynMenu());

    juce::PopupMenu menu;
    m.makeCalderwynMenu (menu);
    const auto e = entries (menu);

    const char* names[] = { "No Oversampling", "2x Linear Phase",  "4x Linear Phase",
                            "8x Linear Phase", "16x Linear Phase", "32x Linear Phase" };

    ASSERT_EQ (e.size(), 3u + (size_t) maximumIndex + 1);
    EXPECT_TRUE (e[0].header);
    EXPECT_EQ (e[0].text, "Clipper");
    EXPECT_TRUE (e[1].separator);
    EXPECT_TRUE (e[2].header);
    EXPECT_EQ (e[2].text, "Oversampling");

    std::set<int> ids;
    for (int index = 0; index <= maximumIndex; ++index)
    {
        const auto& item = e[3 + (size_t) index];
        EXPECT_EQ (item.text, names[index]);
        EXPECT_FALSE (item.header);
        // On a fresh module the index is 0, so "No Oversampling" is the only ticked item.
        EXPECT_EQ (item.ticked, index == 0) << names[index];
        EXPECT_NE (item.id, 0) << "an item with id 0 cannot be chosen";
        ids.insert (item.id);
    }
    // The set is as large as the item count only if every id differs, so each item leads to its
    // own choice.
    EXPECT_EQ (ids.size(), (size_t) maximumIndex + 1);
}

TEST_P (OversamplerModuleMenu, ChoosingAnItemSetsTheParameterThroughTheHostAndChangesTheLatency)
{
    const int maximumIndex = GetParam();
    OversampledClipperProcessor m (maximumIndex);
    m.prepareToPlay ({ 44100.0, 512, 1 });
    // At index 0 there is no oversampling and no latency.
    ASSERT_EQ (m.getLatency(), 0);

    HostRecorder host;
    m.addListener (&host);

    juce::PopupMenu menu;
    m.makeCalderwynMenu (menu);
    const auto* eight = findItem (menu, "8x Linear Phase");
    ASSERT_NE (eight, nullptr);
    ASSERT_TRUE (eight->action != nullptr);
    // Calls the item's action directly, as a click on it would.
    eight->action();
    m.removeListener (&host);

    const int index = m.parameter ("qxoversampling").getParameterIndex();
    // Index 3 normalised over the range 0 ... maximumIndex is 1.0 for maximum 3 and 0.6 for
    // maximum 5.
    const float normalised = 3.0f / (float) maximumIndex;
    const std::vector<juce::String> expected {
        "begin " + juce::String (index),
        "change " + juce::String (index) + " " + juce::String (normalised, 3),
        "end " + juce::String (index),
    };
    // The change must arrive wrapped in a begin and an end gesture, in that order, with nothing
    // else in between.
    EXPECT_EQ (host.calls, expected);
    EXPECT_EQ (m.value ("qxoversampling"), 3.0f);

    // The change takes effect on the audio side after the fade out.
    EXPECT_EQ (m.getLatency(), 0);
    // The constant input drives the audio side through the pending change. After that, the
    // section's spec shows 8 times the host rate.
    render (m, std::vector<float> (44100, 0.1f));
    EXPECT_EQ (m.sectionSpec.sampleRate, 8 * 44100.0);

    // getLatency is the delay an impulse takes through the module, in whole samples (after
    // the constant above has left the filters).
    render (m, std::vector<float> (2048, 0.0f));
    const std::vector<float> x = []
    {
        std::vector<float> v (4096, 0.0f);
        // The impulse sits at 50, well inside the 4096 samples, and the 1024 lags easily cover a
        // delay of 72.
        v[50] = 0.25f; // below the ceiling: the clipper stays linear
        return v;
    }();
    const double measured = measureDelay (x, render (m, x), 1024, 44100.0);
    // The small offset makes a measurement a hair under a whole number, such as 71.99995, still
    // floor to 72.
    EXPECT_EQ (m.getLatency(), (int) std::floor (measured + 1.0e-4));
    EXPECT_EQ (m.getLatency(), 72);

    // Powered off, the module keeps that delay, fraction included.
    setFromHost (m, "power", 0.0f);
    // The bypass path must reproduce the measured delay, fraction included, to within 1e-3
    // samples.
    EXPECT_NEAR (measureDelay (x, render (m, x), 1024, 44100.0), measured, 1.0e-3);

    // The menu now ticks 8x alone.
    juce::PopupMenu again;
    // A menu built afresh reads the current parameter, so its tick moves to the new index.
    m.makeCalderwynMenu (again);
    for (const auto& item : entries (again))
    {
        if (! item.header && ! item.separator)
        {
            EXPECT_EQ (item.ticked, item.text == "8x Linear Phase") << item.text;
        }
    }
}

// The names come out as UpTo8x and UpTo32x for maximum indices 3 and 5.
INSTANTIATE_TEST_SUITE_P (Ranges, OversamplerModuleMenu, ::testing::Values (3, 5),
                          [] (const auto& info) { return "UpTo" + std::to_string (1 << info.param) + "x"; });

//==============================================================================
TEST (OversamplerModuleWiring, PowerOffAtOneTimesIsBitExact)
{
    // The index stays at its default of 0, so the module runs at 1x. The input range of [-2, 2)
    // goes well past the 0.5 ceiling, so any sample that still went through the clipper would show
    // up in the byte comparison.
    OversampledClipperProcessor m (3);
    m.prepareToPlay ({ 48000.0, 256, 1 });
    setFromHost (m, "power", 0.0f);

    juce::Random random (17);
    std::vector<float> x (4096);
    for (auto& s : x)
        s = random.nextFloat() * 4.0f - 2.0f;

    const auto y = render (m, x, 256);
    EXPECT_EQ (std::memcmp (x.data(), y.data(), x.size() * sizeof (float)), 0);
}

TEST (OversamplerModuleWiring, ProcessDoesNotAllocateOnOrOff)
{
    OversampledClipperProcessor m (3);
    // The index is set before prepare, so prepare builds the module for 4x, in stereo.
    setFromHost (m, "qxoversampling", 2.0f);
    m.prepareToPlay ({ 44100.0, 512, 2 });

    std::vector<float> left (512), right (512);
    float* pointers[] = { left.data(), right.data() };
    const juce::String powerId ("power");

    // Everything up to the check runs while the trap exists, including the switch at block 50. The
    // on path and the off path are therefore both covered.
    calderwyn::test::AllocationTrap trap;
    for (int i = 0; i < 100; ++i)
    {
        for (size_t n = 0; n < 512; ++n)
            left[n] = right[n] = std::sin (0.01f * (float) (n + 512 * (size_t) i));

        if (i == 50)
            m.parameterChanged (powerId, 0.0f); // as the listener would, on the audio thread
        juce::dsp::AudioBlock<float> block (pointers, 2, 512);
        m.process (Context (block));
    }
    EXPECT_EQ (trap.count(), 0u);
}

TEST (OversamplerModuleWiring, OutOfRangeRequestsAreClampedToTheModuleRange)
{
    // A listener can be handed any float (automation maps through the range, but a restored
    // state or a direct call need not); the oversampler never goes past the module's range.
    OversampledClipperProcessor m (3);
    // The request of 5.0 lies above the range top of 3 and arrives before prepare. The module is
    // then expected at index 3: 8x and a latency of 72.
    m.parameterChanged ("qxoversampling", 5.0f);
    m.prepareToPlay ({ 44100.0, 512, 1 });
    EXPECT_EQ (m.sectionSpec.sampleRate, 8 * 44100.0);
    EXPECT_EQ (m.getLatency(), 72);
}

TEST (OversamplerModuleWiring, LatencyIsReadableWhileTheAudioThreadRebuilds)
{
    // Another thread polls getLatency while the audio thread switches factors back and forth:
    // every value it reads is one of the latencies the module can have.
    OversampledClipperProcessor m (3);
    m.prepareToPlay ({ 22050.0, 64, 1 });

    std::atomic<bool> done { false };
    std::vector<int> seen;
    // Reserving the capacity up front means push_back never reallocates while the reader runs, and
    // the reader stops adding once the vector is full.
    seen.reserve (1 << 20);
    std::thread reader (
        [&]
        {
            while (! done.load())
                if (seen.size() < seen.capacity())
                    seen.push_back (m.getLatency());
        });

    std::vector<float> x (64, 0.3f);
    // The requests move up and down through the range and end at 3.
    const float requests[] = { 3.0f, 1.0f, 2.0f, 0.0f, 3.0f };
    for (const float request : requests)
    {
        m.parameterChanged ("qxoversampling", request);
        // Each request gets one second of audio at this rate before the next one.
        render (m, std::vector<float> (22050, 0.3f), 64);
    }
    done.store (true);
    reader.join();

    // The allowed set holds the whole-sample latencies this module can have across indices 0 ...
    // 3.
    const std::set<int> allowed { 0, 55, 67, 72 };
    std::set<int> distinct (seen.begin(), seen.end());
    for (const int l : distinct)
        EXPECT_TRUE (allowed.count (l) == 1) << l;
    // After the last request of 3, the latency is the same 72 as at 44100 Hz.
    EXPECT_EQ (m.getLatency(), 72);
}

} // namespace
