// Damaged sessions handed back through the real LV2 state interface of the installed
// bundle: nothing crashes or hangs, a bad length prefix costs no allocation, output stays
// finite and audible, and damaged entries come back as defined.
#include "e2e/LilvHost.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

using calderwyn::test::LilvHost;

namespace
{
const juce::File corpus = juce::File (CALDERWYN_FUZZ_CORPUS).getChildFile ("lv2_state");

std::string corpusText (const char* name)
{
    return corpus.getChildFile (name).loadFileAsString().toStdString();
}

struct Rack
{
    Rack()
    {
        host.connectControlsAndAtoms();
        host.connectAudio ("audio_in_1", inL.data());
        host.connectAudio ("audio_in_2", inR.data());
        host.connectAudio ("audio_out_1", outL.data());
        host.connectAudio ("audio_out_2", outR.data());
        host.activate();
    }

    /** Renders blocks of a sine; returns the largest output magnitude, -1 if anything was not finite. */
    float render (int blocks)
    {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 256; ++i)
                inL[(size_t) i] = inR[(size_t) i] = 0.25f * std::sin (0.05f * (float) (b * 256 + i));
            host.run (256);
            for (int i = 0; i < 256; ++i)
            {
                if (! std::isfinite (outL[(size_t) i]) || ! std::isfinite (outR[(size_t) i]))
                    return -1.0f;
                peak = std::max ({ peak, std::abs (outL[(size_t) i]), std::abs (outR[(size_t) i]) });
            }
        }
        return peak;
    }

    /** The stored rack tree of the current state, through the LV2 save. */
    juce::ValueTree saved()
    {
        juce::MemoryBlock block;
        block.fromBase64Encoding (juce::String (host.saveStateString()));
        return juce::ValueTree::readFromData (block.getData(), block.getSize());
    }

    LilvHost host { "urn:zentrivo:calderwyn", 48000.0, 256 };
    std::array<float, 256> inL {}, inR {}, outL {}, outR {};
};
} // namespace

TEST (DamagedStateE2E, CorruptLengthPrefixesAreRefusedWithoutAllocating)
{
    Rack rack;
    ASSERT_TRUE (rack.host.ok());
    for (const char* text : { "-1.", "2147483647.", "2147483647.AAAA", "12345", "", "4.AAAAA" })
        EXPECT_NE (rack.host.restoreStateString (text, std::strlen (text) + 1), LV2_STATE_SUCCESS) << text;
    EXPECT_GT (rack.render (4), 0.2f); // the empty rack still plays
}

TEST (DamagedStateE2E, DamagedSessionsRestoreToTheirDefinedResult)
{
    struct Case
    {
        const char* file;
        bool slot0Empty;       // the damaged slot document is refused as an empty slot
        const char* hplpCheck; // a parameter of the HPLP in slot 0 that must hold its default
    };
    const Case cases[] = {
        { "invalid-utf8-stray-byte.txt", true, nullptr },
        { "invalid-utf8-truncated-c3.txt", false, nullptr }, // slot 1 damaged, slot 0 empty anyway
        { "invalid-utf8-truncated-f0.txt", false, nullptr },
        { "deep-nesting.txt", false, nullptr },
        { "nan-input-volume.txt", false, nullptr },
        { "inf-input-volume.txt", false, nullptr },
        { "nan-module-values.txt", false, "mix" },
        { "missing-power.txt", false, "power" },
    };

    for (const auto& c : cases)
    {
        Rack rack;
        ASSERT_TRUE (rack.host.ok());
        const auto text = corpusText (c.file);
        ASSERT_FALSE (text.empty()) << c.file;
        EXPECT_EQ (rack.host.restoreStateString (text.c_str(), text.size() + 1), LV2_STATE_SUCCESS) << c.file;

        const auto peak = rack.render (20);
        EXPECT_GE (peak, 0.0f) << c.file << ": output not finite";
        EXPECT_GT (peak, 0.1f) << c.file << ": silenced";

        const auto tree = rack.saved();
        ASSERT_TRUE (tree.isValid()) << c.file;
        for (auto child : tree)
        {
            EXPECT_TRUE (std::isfinite ((double) child["value"])) << c.file << " " << child["id"].toString();
        }
        if (c.slot0Empty)
        {
            EXPECT_EQ (tree["pedal0"].toString(), "") << c.file;
        }
        if (c.hplpCheck != nullptr)
        {
            auto xml = juce::parseXML (tree["pedal0"].toString());
            ASSERT_NE (xml, nullptr) << c.file;
            const auto* entry = xml->getChildByAttribute ("id", c.hplpCheck);
            ASSERT_NE (entry, nullptr) << c.file;
            EXPECT_EQ (entry->getDoubleAttribute ("value"), std::string (c.hplpCheck) == "mix" ? 100.0 : 1.0) << c.file;
        }
    }
}
