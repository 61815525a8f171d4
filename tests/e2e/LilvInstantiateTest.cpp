// The built bundle through lilv, the library most Linux hosts load plug-ins with.
#include "e2e/LilvHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using calderwyn::test::LilvHost;

namespace
{
constexpr const char* uri = "urn:zentrivo:calderwyn";

// Uniform noise in [-0.5, 0.5). The same seed always gives the same vector, which is why outputs
// can later be compared exactly with noise(total, 1) and noise(total, 2).
std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (gen);
    return v;
}

struct Render
{
    std::vector<float> left, right;
};

/** Renders `total` samples of noise in blocks of `block`, side-chain connected or not. */
Render render (int block, size_t total, bool connectSideChain, double rate = 48000.0,
               const std::vector<std::pair<std::string, float>>& sets = {})
{
    // The requested block is also the host's maximum and nominal block length.
    LilvHost host (uri, rate, block);
    EXPECT_TRUE (host.ok());
    // Returns an empty Render when the host did not instantiate, so a caller's size check fails.
    if (! host.ok())
        return {};

    const auto inL = noise (total, 1), inR = noise (total, 2), key = noise (total, 3);
    Render out { std::vector<float> (total), std::vector<float> (total) };
    // The port buffers are one block long and never reallocate, so the connected addresses stay
    // valid for every run.
    std::vector<float> bufL (block), bufR (block), keyL (block), keyR (block), outL (block), outR (block);

    host.connectControlsAndAtoms();
    host.connectAudio ("audio_in_1", bufL.data());
    host.connectAudio ("audio_in_2", bufR.data());
    if (connectSideChain)
    {
        host.connectAudio ("audio_in_3", keyL.data());
        host.connectAudio ("audio_in_4", keyR.data());
    }
    host.connectAudio ("audio_out_1", outL.data());
    host.connectAudio ("audio_out_2", outR.data());
    host.activate();
    // Parameters are queued after activation, so the first run call carries every patch:Set.
    for (const auto& [property, value] : sets)
        host.setParameter (property, value);

    // The last block may be shorter. For example, 24000 frames in blocks of 512 give 46 full
    // blocks and one of 448 frames.
    for (size_t start = 0; start < total; start += (size_t) block)
    {
        const auto n = std::min ((size_t) block, total - start);
        std::copy_n (inL.begin() + (long) start, n, bufL.begin());
        std::copy_n (inR.begin() + (long) start, n, bufR.begin());
        // Both side-chain channels get the same key noise. It is copied even when those ports are
        // left unconnected.
        std::copy_n (key.begin() + (long) start, n, keyL.begin());
        std::copy_n (key.begin() + (long) start, n, keyR.begin());
        host.run ((uint32_t) n);
        std::copy_n (outL.begin(), n, out.left.begin() + (long) start);
        std::copy_n (outR.begin(), n, out.right.begin() + (long) start);
    }
    // The latency port is read after the final block and must be 0 for every render made here.
    EXPECT_EQ (host.control ("latency"), 0.0f);
    return out;
}
} // namespace

TEST (LilvHost, DescribesItsPortsAsHostsExpect)
{
    LilvHost host (uri, 48000.0, 512);
    ASSERT_TRUE (host.ok()) << "the bundle must be found by URI and instantiate";

    struct Port
    {
        const char* symbol;
        const char* cls;
        bool optional;
    };
    // Only the side-chain inputs 3 and 4 may be left unconnected; the main inputs and outputs may
    // not.
    const Port ports[] = {
        { "audio_in_1", LILV_URI_INPUT_PORT, false },   { "audio_in_2", LILV_URI_INPUT_PORT, false },
        { "audio_in_3", LILV_URI_INPUT_PORT, true },    { "audio_in_4", LILV_URI_INPUT_PORT, true },
        { "audio_out_1", LILV_URI_OUTPUT_PORT, false }, { "audio_out_2", LILV_URI_OUTPUT_PORT, false },
    };
    LilvNode* optional = lilv_new_uri (host.world, "http://lv2plug.in/ns/lv2core#connectionOptional");
    LilvNode* audio = lilv_new_uri (host.world, LILV_URI_AUDIO_PORT);
    for (const auto& p : ports)
    {
        const auto index = host.portIndex (p.symbol);
        ASSERT_NE (index, UINT32_MAX) << p.symbol;
        const LilvPort* port = lilv_plugin_get_port_by_index (host.plugin, index);
        LilvNode* cls = lilv_new_uri (host.world, p.cls);
        EXPECT_TRUE (lilv_port_is_a (host.plugin, port, cls)) << p.symbol;
        EXPECT_TRUE (lilv_port_is_a (host.plugin, port, audio)) << p.symbol;
        EXPECT_EQ (lilv_port_has_property (host.plugin, port, optional), p.optional) << p.symbol;
        lilv_node_free (cls);
    }
    lilv_node_free (optional);
    lilv_node_free (audio);
    EXPECT_TRUE (lilv_plugin_has_latency (host.plugin));
    // The port with the symbol "latency" must be the one lilv reports as the latency port.
    EXPECT_EQ (host.portIndex ("latency"), lilv_plugin_get_latency_port_index (host.plugin));

    LilvNode* name = lilv_plugin_get_name (host.plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Calderwyn");
    lilv_node_free (name);
}

TEST (LilvHost, DeclaresTheParametersWithTheirRangesAndDefaults)
{
    LilvHost host (uri, 48000.0, 512);
    ASSERT_TRUE (host.ok());
    LilvNode* writable = lilv_new_uri (host.world, LV2_PATCH__writable);
    LilvNodes* params = lilv_world_find_nodes (host.world, lilv_plugin_get_uri (host.plugin), writable, nullptr);
    // Exactly 21 writable parameters are declared, and the five below are checked for range and
    // default.
    EXPECT_EQ (lilv_nodes_size (params), 21u);

    struct Expect
    {
        const char* id;
        float min, max, def;
    };
    const Expect expected[] = {
        { "inVolume", -70, 26, 0 }, { "outVolume", -70, 16, 0 }, { "power", 0, 1, 1 },
        { "Automation1", 0, 1, 0 }, { "Automation18", 0, 1, 0 },
    };
    LilvNode* minimum = lilv_new_uri (host.world, LV2_CORE__minimum);
    LilvNode* maximum = lilv_new_uri (host.world, LV2_CORE__maximum);
    LilvNode* deflt = lilv_new_uri (host.world, LV2_CORE__default);
    for (const auto& e : expected)
    {
        // Each parameter URI is the plug-in URI, a colon and the id, for example
        // "urn:zentrivo:calderwyn:inVolume".
        LilvNode* param = lilv_new_uri (host.world, (std::string (uri) + ":" + e.id).c_str());
        EXPECT_TRUE (lilv_nodes_contains (params, param)) << e.id;
        auto number = [&] (LilvNode* predicate)
        {
            LilvNode* v = lilv_world_get (host.world, param, predicate, nullptr);
            // A missing property gives NaN, which makes the float comparison below fail.
            const float f = v != nullptr ? lilv_node_as_float (v) : NAN;
            lilv_node_free (v);
            return f;
        };
        EXPECT_FLOAT_EQ (number (minimum), e.min) << e.id;
        EXPECT_FLOAT_EQ (number (maximum), e.max) << e.id;
        EXPECT_FLOAT_EQ (number (deflt), e.def) << e.id;
        lilv_node_free (param);
    }
    lilv_node_free (minimum);
    lilv_node_free (maximum);
    lilv_node_free (deflt);
    lilv_nodes_free (params);
    lilv_node_free (writable);
}

TEST (LilvHost, EmptyRackPassesAudioWithTheSideChainConnectedOrNot)
{
    // Two block sizes times side-chain on and off gives four renders. Each must pass the noise
    // through unchanged, bit for bit.
    for (int block : { 64, 512 })
    {
        for (bool sideChain : { false, true })
        {
            // 24000 frames are 375 exact blocks of 64, but end with a partial block of 448 for a
            // block size of 512.
            const size_t total = 48000 / 2;
            const auto out = render (block, total, sideChain);
            ASSERT_EQ (out.left.size(), total);
            EXPECT_EQ (out.left, noise (total, 1)) << "block " << block << " side-chain " << sideChain;
            EXPECT_EQ (out.right, noise (total, 2));
        }
    }
}

TEST (LilvHost, InputVolumeSetThroughPatchSetScalesTheSignal)
{
    const size_t total = 48000;
    // The -6 dB input volume arrives as a patch:Set in the first block of a one-second render.
    const auto out = render (256, total, false, 48000.0, { { std::string (uri) + ":inVolume", -6.0f } });
    const auto in = noise (total, 1);
    // After the 0.2 s ramp the gain is exactly 10^(-6/20).
    double sumOut = 0, sumIn = 0;
    // Only the second half, from 0.5 s onward, is measured. The left channel's power ratio must
    // lie within 0.01 dB of -6.
    for (size_t i = total / 2; i < total; ++i)
    {
        sumOut += (double) out.left[i] * out.left[i];
        sumIn += (double) in[i] * in[i];
    }
    EXPECT_NEAR (10.0 * std::log10 (sumOut / sumIn), -6.0, 0.01);
}
