// Damaged or hand-edited stored state: stored values that are not finite, slot documents
// with entries missing, and a restore before playback.
#include "rack/GearRegistry.h"
#include "support/ProcessorFixture.h"

#include <cmath>
#include <limits>

using namespace calderwyn::test;
using ViduZuvodari2::GearRegistry;

namespace
{
/** Renders `blocks` blocks of a stereo sine through a processor that is already prepared. */
juce::AudioBuffer<float> render (ViduZuvodari2AudioProcessor& p, int blocks, int blockSize = 512)
{
    // out holds every block back to back; block is refilled and processed in place on each pass,
    // since processBlock writes its output into it.
    juce::AudioBuffer<float> out (2, blocks * blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    // n counts samples across blocks, so the sine continues without a jump between blocks; the
    // channel index shifts the phase so that left and right differ.
    int n = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++n)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.25f * std::sin (0.031f * (float) n + (float) ch));
        p.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }
    return out;
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

// Serialises a tree in the framework's binary form, the form the tests below hand to
// setStateInformation.
juce::MemoryBlock chunkOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

/** The stored forms of damaged numbers: as text (module documents) and as numbers (the stream). */
std::vector<std::pair<juce::var, const char*>> nonFiniteValues()
{
    // The empty text is listed alongside the non-finite values because it also holds no usable
    // number, and the tests expect it to fall back to the default.
    const auto inf = std::numeric_limits<double>::infinity();
    return { { juce::var ("nan"), "text nan" },   { juce::var ("inf"), "text inf" },
             { juce::var ("-inf"), "text -inf" }, { juce::var (std::nan ("")), "number nan" },
             { juce::var (inf), "number +inf" },  { juce::var (-inf), "number -inf" },
             { juce::var (""), "empty text" } };
}
} // namespace

class DamagedState : public ProcessorFixture
{
};

TEST_F (DamagedState, EveryModuleParameterStoredNonFiniteTakesItsDefaultAndHugeIsClamped)
{
    // Each built module is created alone to learn its ids, defaults and ranges; every damaged case
    // is then loaded into a fresh processor's first slot.
    for (const auto* row : GearRegistry::builtEntries())
    {
        auto reference = GearRegistry::create (row->id);
        auto* referencePm = reference->getParameterManager();
        if (referencePm == nullptr)
            continue;
        const auto defaults = referencePm->state.copyState();

        for (const auto& id : referencePm->ids)
        {
            auto* parameter = referencePm->state.getParameter (id);
            // getDefaultValue is normalised to 0..1, so it is mapped back into the parameter's own
            // range before the comparison.
            const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
            const auto& range = parameter->getNormalisableRange();

            auto cases = nonFiniteValues();
            // 1e308 is finite but far outside any range, so these two cases check clamping: the
            // number should end at range.end and the text -1e308 at range.start.
            cases.push_back ({ juce::var (1.0e308), "1e308" });
            cases.push_back ({ juce::var ("-1e308"), "text -1e308" });
            for (const auto& [stored, label] : cases)
            {
                // A slot document is text: a non-finite number can only reach it as a word,
                // which the text cases cover (and the framework's own text conversion of a NaN
                // double is undefined).
                if (stored.isDouble() && ! std::isfinite ((double) stored))
                    continue;

                auto document = defaults.createCopy();
                // Only the value of the entry with this id is replaced; every other entry keeps
                // its default.
                document.getChildWithProperty ("id", id).setProperty ("value", stored, nullptr);

                // A new processor for each case keeps one damaged load from affecting the next.
                ViduZuvodari2AudioProcessor p;
                p.prepareToPlay (48000.0, 512);
                auto& slot = *p.getRack()[0];
                slot.setState (document.toXmlString());
                auto* pm = slot.getParameterManager();
                ASSERT_NE (pm, nullptr) << row->id;

                const auto value = pm->state.getRawParameterValue (id)->load();
                const std::string what = (juce::String (row->id) + " " + id + " " + label).toStdString();
                ASSERT_TRUE (std::isfinite (value)) << what;
                // Both huge cases contain "1e308" in their label, and only the text one carries a
                // minus sign, which picks the expected end of the range.
                if (juce::String (label).contains ("1e308"))
                    EXPECT_FLOAT_EQ (value, juce::String (label).contains ("-") ? range.start : range.end) << what;
                else
                    EXPECT_FLOAT_EQ (value, defaultValue) << what;

                // Twelve 512-sample blocks run through the slot and must all be finite.
                const auto out = render (p, 12);
                EXPECT_TRUE (allFinite (out)) << what;

                // Saved back with a finite value.
                auto saved = juce::parseXML (slot.getState());
                ASSERT_NE (saved, nullptr);
                // The saved entry must be non-empty text that parses to a finite number.
                const auto savedValue = saved->getChildByAttribute ("id", id)->getStringAttribute ("value");
                EXPECT_TRUE (savedValue.isNotEmpty() && std::isfinite (savedValue.getDoubleValue())) << what;
            }
        }
    }
}

TEST_F (DamagedState, NonFiniteRackVolumesTakeTheirDefaults)
{
    prepare();
    for (const auto& [stored, label] : nonFiniteValues())
    {
        for (const char* id : { "inVolume", "outVolume", "power", "Automation3" })
        {
            // Each case starts from the processor's current state, with one rack parameter's value
            // replaced by the damaged one.
            auto tree = juce::ValueTree::readFromData (saveState().getData(), saveState().getSize());
            tree.getChildWithProperty ("id", id).setProperty ("value", stored, nullptr);
            const auto chunk = chunkOf (tree);
            // This chunk is binary, unlike the slot documents, so the number cases reach the
            // restore as real NaN and infinite doubles.
            processor->setStateInformation (chunk.getData(), (int) chunk.getSize());

            auto& pm = processor->getParameters();
            auto* parameter = pm.state.getParameter (id);
            EXPECT_FLOAT_EQ (getValue (pm, id), parameter->convertFrom0to1 (parameter->getDefaultValue()))
                << id << " " << label;

            const auto out = render (*processor, 24); // past the change fade of the emptied slots
            EXPECT_TRUE (allFinite (out)) << id << " " << label;
            // Measured over the last 1024 samples, after the fade, against an input sine of
            // amplitude 0.25.
            EXPECT_GT (out.getMagnitude (0, out.getNumSamples() - 1024, 1024), 0.2f)
                << id << " " << label; // not silenced
        }
    }
}

TEST_F (DamagedState, ADocumentWithOneEntryRestoresEveryOtherAtItsDefault)
{
    for (const auto* row : GearRegistry::builtEntries())
    {
        // defaults keeps the module at its default settings as the reference, while damaged
        // receives each one-entry document in turn.
        ViduZuvodari2AudioProcessor defaults, damaged;
        for (auto* p : { &defaults, &damaged })
            p->prepareToPlay (48000.0, 512);

        defaults.getRack()[0]->setGear (row->id, nullptr, false);
        auto* referencePm = defaults.getRack()[0]->getParameterManager();
        if (referencePm == nullptr)
            continue;

        // Every parameter in turn is the only entry the document keeps.
        for (const auto& kept : referencePm->ids)
        {
            auto document = referencePm->state.copyState();
            // Counting down lets removeChild drop entries without shifting the ones still to be
            // checked.
            for (int i = document.getNumChildren(); --i >= 0;)
                if (document.getChild (i).getProperty ("id").toString() != kept)
                    document.removeChild (i, nullptr);
            ASSERT_EQ (document.getNumChildren(), 1);

            auto& slot = *damaged.getRack()[0];
            slot.setState (document.toXmlString());
            auto* pm = slot.getParameterManager();
            ASSERT_NE (pm, nullptr);
            const std::string what = (juce::String (row->id) + " keeping " + kept).toStdString();

            // Exact equality: a missing entry must yield the very default value, not merely one
            // near it.
            for (const auto& id : pm->ids)
                EXPECT_EQ (pm->state.getRawParameterValue (id)->load(),
                           referencePm->state.getRawParameterValue (id)->load())
                    << what << ": " << id;
            // When the module has a power entry, the slot's powered flag must also be on after the
            // restore.
            if (pm->ids.contains ("power"))
            {
                EXPECT_TRUE (slot.powered.load()) << what;
            }

            // Every entry is saved with its value.
            auto saved = juce::parseXML (slot.getState());
            ASSERT_NE (saved, nullptr);
            for (const auto& id : pm->ids)
            {
                auto* entry = saved->getChildByAttribute ("id", id);
                ASSERT_NE (entry, nullptr) << what << ": " << id;
                EXPECT_TRUE (entry->getStringAttribute ("value").isNotEmpty()) << what << ": " << id;
            }
        }

        // And it sounds like the all-defaults module once both have settled.
        render (defaults, 30);
        // Thirty blocks let both processors settle; the four blocks rendered next must then match
        // sample for sample.
        render (damaged, 30);
        const auto a = render (defaults, 4), b = render (damaged, 4);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << row->id << " sample " << i;
    }
}

TEST_F (DamagedState, ARestoreBeforePlaybackIsHeardFromTheFirstSample)
{
    // The reference: the same rack after every change and fade has settled.
    prepare();
    slot (3).setGear (DelayGainModule::id, nullptr, false);
    setModuleValue (3, "gain", -6.0f);
    settle();
    // The chunk saved after settle is the state that each restore below must reproduce from its
    // first block.
    const auto chunk = saveState();

    // Two paths are checked: a processor that has never played, and one that has played, been
    // released and is prepared again.
    for (const bool activeBefore : { false, true })
    {
        ViduZuvodari2AudioProcessor restored;
        restored.prepareToPlay (48000.0, 512);
        if (activeBefore)
        {
            render (restored, 4);
            restored.releaseResources(); // the host deactivates, restores, activates again
        }
        // The restore happens while no audio runs, between release and prepare, so the first
        // rendered block should already carry the restored delay and gain.
        restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
        restored.prepareToPlay (48000.0, 512);

        // Independent reference: the input delayed by the module's 7 samples, at -6 dB.
        const auto heard = render (restored, 8);
        const auto g = std::pow (10.0f, -6.0f / 20.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < heard.getNumSamples(); ++i)
            {
                // Before sample 7 the delay is still empty, so zero is expected; after that, the
                // output is the input render produced 7 samples earlier. For example, sample 10 on
                // channel ch expects 0.25 * sin(0.031 * 3 + ch) times about 0.501.
                const auto in = i >= 7 ? 0.25f * std::sin (0.031f * (float) (i - 7) + (float) ch) : 0.0f;
                // A tolerance of 1e-5 allows for rounding in the gain, but not for a fade, which
                // would scale the early samples down.
                ASSERT_NEAR (heard.getSample (ch, i), in * g, 1.0e-5f)
                    << "sample " << i << ", active before: " << activeBefore;
            }
    }

    // While audio runs, a restore keeps the silent change fade.
    render (*processor, 2);
    // This restore happens while the processor is already running audio.
    processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
    const auto during = render (*processor, 1);
    // The last sample of the block after the restore must stay below 0.05 against the 0.25 input,
    // which shows the change fade is still under way.
    EXPECT_LT (std::abs (during.getSample (0, 511)), 0.05f);
}
