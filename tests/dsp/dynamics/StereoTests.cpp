// The stereo pair (linking, external key, published gain reduction) and the compressor unit
// with its pre- and de-emphasis equalisers.

#include "DynamicsTestSupport.h"
#include "support/AudioHelpers.h"

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace
{
using namespace calderwyn::test::dynamics;
using P = AnalogCompressorV2::Parameter;

using Buffer = juce::AudioBuffer<float>;

// Builds a buffer with one channel per vector, in list order. The list must hold at least one
// vector, and every vector at least as many samples as the first, because each channel copies
// exactly that many floats.
Buffer makeBuffer (std::initializer_list<std::vector<float>> channels)
{
    // The first vector sets the length of every channel.
    const int n = (int) channels.begin()->size();
    Buffer b ((int) channels.size(), n);
    int ch = 0;
    for (const auto& c : channels)
        std::memcpy (b.getWritePointer (ch++), c.data(), sizeof (float) * (size_t) n);
    return b;
}

/** Runs a buffer through in blocks, with an optional key buffer read at the same positions
    (`keyLength` samples of it per block at most). */
template <typename Processor>
void run (Processor&& process, Buffer& main, Buffer* key = nullptr, int blockSize = 512, int keyLength = -1)
{
    // Steps through the buffer in blocks of `blockSize`; the last block takes whatever is left.
    // For example, 9000 samples in blocks of 512 give 17 full blocks and a final one of 296.
    for (int start = 0; start < main.getNumSamples(); start += blockSize)
    {
        const int len = std::min (blockSize, main.getNumSamples() - start);
        // The AudioBlock wraps the buffer's own memory, so a replacing process writes its result
        // straight back into `main`.
        juce::dsp::AudioBlock<float> all (main);
        auto sub = all.getSubBlock ((size_t) start, (size_t) len);
        juce::dsp::ProcessContextReplacing<float> context (sub);

        // Without a key the processor gets a null key context, and the next block starts at once.
        if (key == nullptr)
        {
            process (context, nullptr);
            continue;
        }

        juce::dsp::AudioBlock<float> keyAll (*key);
        // The key sub-block starts at the same sample as the main one. When `keyLength` is set it
        // is cut to at most that many samples, so the processor can see a key shorter than its
        // main block. The key buffer must be at least as long as `main`.
        auto keySub = keyAll.getSubBlock ((size_t) start, (size_t) (keyLength < 0 ? len : std::min (len, keyLength)));
        juce::dsp::ProcessContextReplacing<float> keyContext (keySub);
        process (context, &keyContext);
    }
}

// Adapts the pair's processBlock to the processor signature that run expects. It captures the pair
// by reference, so the pair must outlive the lambda.
auto stereoProcess (StereoCompressorModelling& s)
{
    return [&s] (auto& context, juce::dsp::ProcessContextReplacing<float>* key) { s.processBlock (context, key); };
}

// Gives every compressor in the pair the same plain settings at the given rate and model. Linking
// and the key are left to the caller.
void configure (StereoCompressorModelling& s, float rate, int model = 0)
{
    for (auto* c : s.compressors)
        makePlain (*c, model, rate,
                   { { P::threshold, -30.0f },
                     { P::ratio, 6.0f },
                     { P::knee, 4.0f },
                     { P::attack, 0.5f },
                     { P::release, 80.0f } });
}

// Compares raw bytes, so two buffers match only when every sample is bit for bit equal. It uses
// the sample count of `a` and expects both buffers to have at least `channels` channels.
bool identical (const Buffer& a, const Buffer& b, int channels)
{
    for (int ch = 0; ch < channels; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples())
            != 0)
            return false;
    return true;
}

// The signal length shared by most tests below.
const int n = 9000;

// Linking must feed both detectors exactly what an external key holding the mean of the two
// channels would feed them.
TEST (DynamicsStereo, LinkedIsTheSameAsAnExternalMidKey)
{
    for (int model : { 0, 1 })
    {
        const auto l = noise (n, 0.8f, 1u);
        const auto r = sine (220.0, 48000.0, 0.05f, n);
        std::vector<float> mid ((size_t) n);
        for (size_t i = 0; i < mid.size(); ++i)
            mid[i] = (l[i] + r[i]) * 0.5f;

        StereoCompressorModelling linked;
        configure (linked, 48000.0f, model);
        linked.linked = true;
        auto a = makeBuffer ({ l, r });
        run (stereoProcess (linked), a);

        StereoCompressorModelling keyed;
        configure (keyed, 48000.0f, model);
        auto b = makeBuffer ({ l, r });
        auto key = makeBuffer ({ mid, mid });
        run (stereoProcess (keyed), b, &key);

        EXPECT_TRUE (identical (a, b, 2)) << "model " << model;

        // Both channels get the same gain: the quiet right channel is pulled down with the left.
        for (int i = 100; i < n; i += 97)
        {
            // Samples where the right channel is near zero are skipped, so the gain ratio is not
            // taken from a division by a tiny value.
            if (std::abs (r[(size_t) i]) > 1.0e-3f)
            {
                // Output divided by input is the applied gain. Equal ratios on both channels show
                // one shared gain.
                EXPECT_NEAR (a.getSample (1, i) / r[(size_t) i], a.getSample (0, i) / l[(size_t) i], 1.0e-4f);
            }
        }
        // Only the second half is measured, so the detector has settled.
        EXPECT_LT (rms (a.getReadPointer (1, n / 2), n / 2), 0.5 * rms (r.data() + n / 2, n / 2));
    }
}

/** One compressor setting change, applied to both compressors before block `atBlock`. */
struct Change
{
    // A block number counted in 4096-sample units. The test loop turns it into a block index for
    // the block size under test.
    int atBlock;
    // Parameter index handed to the pair's setParameter.
    int index;
    float value;
};

// One scenario: the model and settings used at the start, then the changes made while running.
struct SharedPathCase
{
    const char* name;
    int model;
    Settings settings;
    std::vector<Change> changes;
};

/** Noise bursts and silence on the left, a louder, slower sine on the right: the mid crosses
    the knee both ways, attacks and releases, and one channel at a time falls silent (each
    channel's meter ignores its own silence). */
Buffer sharedPathInput (int length)
{
    // The seed is fixed, so two calls give identical buffers.
    auto l = noise (length, 0.9f, 3u);
    const auto r = sine (97.0, 48000.0, 1.2f, length);
    for (int i = 0; i < length; ++i)
        l[(size_t) i] *= std::array<float, 3> { 1.0f, 0.05f, 0.0f }[(size_t) ((i / 4000) % 3)]; // bursts, silence
    return makeBuffer ({ l, r });
}

/** How the pair is fed: both channels linked, each channel on its own, or a mono block. */
struct Layout
{
    // Label used in the failure messages.
    const char* name;
    // How many of the buffer's channels the pair is handed.
    int channels;
    // Value written to the pair's linked flag.
    bool linked;
};

TEST (DynamicsStereo, PlainPathMatchesTheSampleBySamplePath)
{
    // The block-at-a-time plain path must give bit for bit what running the compressors
    // sample by sample gives: output, published gain reduction and every state the next
    // block starts from (shown by continuing in the other path after the changes below).
    const std::vector<SharedPathCase> cases = {
        { "linear domain",
          0,
          { { P::threshold, -30.0f },
            { P::ratio, 6.0f },
            { P::knee, 4.0f },
            { P::attack, 0.5f },
            { P::release, 80.0f } },
          {} },
        { "log domain",
          1,
          { { P::threshold, -30.0f },
            { P::ratio, 6.0f },
            { P::knee, 4.0f },
            { P::attack, 0.5f },
            { P::release, 80.0f } },
          {} },
        { "hold, hard knee",
          0,
          { { P::threshold, -12.0f }, { P::ratio, 20.0f }, { P::knee, 0.0f }, { P::hold, 15.0f } },
          {} },
        { "log domain with hold",
          1,
          { { P::threshold, -12.0f }, { P::ratio, 3.0f }, { P::knee, 12.0f }, { P::hold, 15.0f } },
          {} },
        { "limiting ratio, deep reduction",
          1,
          { { P::threshold, -40.0f }, { P::ratio, 24.0f }, { P::attack, 0.1f } },
          {} },
        { "half mix", 0, { { P::threshold, -20.0f }, { P::mix, 0.5f } }, {} },
        { "ratio 1", 0, { { P::threshold, -40.0f }, { P::ratio, 1.0f } }, {} },
        { "attack curve, limiting ratio, half mix",
          0,
          { { P::threshold, -30.0f },
            { P::ratio, -24.0f },
            { P::knee, 1.0f },
            { P::attack, 20.0f },
            { P::release, 59.01f },
            { P::timeConstant, 1.0f },
            { P::attackCurve, 0.95f },
            { P::mix, 0.5f } },
          {} },
        { "attack curve in the log domain", 1, { { P::threshold, -30.0f }, { P::attackCurve, 0.95f } }, {} },
        { "attack curve set and back",
          0,
          { { P::threshold, -25.0f } },
          { { 3, P::attackCurve, 0.8f }, { 6, P::attackCurve, 1.0f } } },
        { "settings change between blocks",
          0,
          { { P::threshold, -10.0f } },
          { { 3, P::threshold, -35.0f }, { 5, P::ratio, 2.0f }, { 7, P::release, 1000.0f }, { 9, P::attack, 30.0f } } },
        { "mix moves, then settles", 1, { { P::threshold, -25.0f } }, { { 2, P::mix, 0.25f }, { 8, P::mix, 1.0f } } },
        { "second envelope switched on and off",
          0,
          { { P::threshold, -25.0f } },
          { { 2, P::env2Enabled, 1.0f }, { 2, P::env2Mix, 0.5f }, { 5, P::env2Enabled, 0.0f } } },
        { "model changes", 0, { { P::threshold, -25.0f } }, { { 3, P::model, 1.0f }, { 6, P::model, 0.0f } } },
        { "detector shelf engaged, then off",
          1,
          { { P::threshold, -25.0f } },
          { { 2, P::filter, 24.0f }, { 4, P::filter, 0.0f } } },
    };

    // The mono layout still sets linked, so a one-channel block in linked mode is also checked.
    const std::vector<Layout> layouts = { { "linked", 2, true }, { "unlinked", 2, false }, { "mono", 1, true } };
    const int length = 48000;

    for (const auto& layout : layouts)
    {
        for (const auto& c : cases)
        {
            // Block size 1 forces sample-by-sample processing. Size 67 puts block edges and change
            // points off any power-of-two grid.
            for (int blockSize : { 1, 67, 512 })
            {
                const auto where =
                    std::string (layout.name) + ", " + c.name + ", blocks of " + std::to_string (blockSize);
                // Two identically set pairs. Only the reference is barred from the plain path, so
                // any difference comes from the path taken.
                StereoCompressorModelling plain, reference;
                for (auto* s : { &plain, &reference })
                {
                    for (auto* comp : s->compressors)
                        makePlain (*comp, c.model, 48000.0f, c.settings);
                    s->linked = layout.linked;
                }
                // Switched off before any block runs, so the reference never takes the plain path.
                reference.plainPathAllowed = false;

                // Two fresh copies of the same input, one for each pair.
                auto a = sharedPathInput (length);
                auto b = sharedPathInput (length);
                bool meterSame = true;
                float deepest = 0.0f;

                for (int start = 0, block = 0; start < length; start += blockSize, ++block)
                {
                    // A change lands before block atBlock * 4096 / blockSize. For atBlock 3 and
                    // blocks of 67 that is 12288 / 67 = 183, the block starting at sample 12261.
                    // Changes sharing a block are applied in list order, and the start > 0 test
                    // keeps any change off the first block.
                    for (const auto& change : c.changes)
                        if (change.atBlock * 4096 / blockSize == block && start > 0)
                            for (auto* s : { &plain, &reference })
                                s->setParameter (change.index, change.value);

                    const int len = std::min (blockSize, length - start);
                    // Each block re-wraps the buffers and keeps only the layout's channels. In the
                    // mono layout channel 1 is never processed and stays equal in both buffers.
                    juce::dsp::AudioBlock<float> blockA (a), blockB (b);
                    auto subA = blockA.getSubsetChannelBlock (0, (size_t) layout.channels)
                                    .getSubBlock ((size_t) start, (size_t) len);
                    auto subB = blockB.getSubsetChannelBlock (0, (size_t) layout.channels)
                                    .getSubBlock ((size_t) start, (size_t) len);
                    plain.processBlock (juce::dsp::ProcessContextReplacing<float> (subA), nullptr);
                    reference.processBlock (juce::dsp::ProcessContextReplacing<float> (subB), nullptr);
                    // The published meter is compared exactly after every block, not only at the
                    // end.
                    meterSame = meterSame && plain.gainReductionValue.load() == reference.gainReductionValue.load();
                    // The deepest reduction seen by the plain pair shows whether the case
                    // compresses at all.
                    deepest = std::max (deepest, plain.gainReductionValue.load());
                }

                EXPECT_TRUE (identical (a, b, 2)) << where;
                EXPECT_TRUE (meterSame) << where;
                // Ratio 1 applies no gain change, so that case is exempt from the compression
                // check.
                if (std::string (c.name) != "ratio 1")
                {
                    EXPECT_GT (deepest, 0.1f) << where << ": the case should compress";
                }
            }
        }
    }
}

TEST (DynamicsStereo, UnlinkedChannelsAreIndependent)
{
    const auto l = noise (n, 0.8f, 2u);
    // A peak of 0.01 is -40 dB, below the -32 dB lower edge of the 4 dB knee around -30 dB, so the
    // right channel should pass unchanged.
    const auto r = sine (220.0, 48000.0, 0.01f, n);

    StereoCompressorModelling s;
    configure (s, 48000.0f);
    auto a = makeBuffer ({ l, r });
    run (stereoProcess (s), a);

    AnalogCompressorV2 lone;
    makePlain (lone, 0, 48000.0f,
               { { P::threshold, -30.0f },
                 { P::ratio, 6.0f },
                 { P::knee, 4.0f },
                 { P::attack, 0.5f },
                 { P::release, 80.0f } });
    // The left output must equal, sample for sample and exactly, a lone compressor with the same
    // settings fed only the left signal. ASSERT stops at the first mismatch and reports its index.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (a.getSample (0, i), lone.process (l[(size_t) i])) << i;

    // The quiet right channel is below the threshold: untouched.
    EXPECT_EQ (std::memcmp (a.getReadPointer (1), r.data(), sizeof (float) * (size_t) n), 0);
}

TEST (DynamicsStereo, OneChannelKeyServesBothCompressors)
{
    // A key block with fewer channels than the main block: the right compressor reads key
    // channel 0 instead of past the end of the key block.
    const auto l = noise (n, 0.3f, 3u);
    const auto r = noise (n, 0.3f, 4u);
    const auto k = noise (n, 0.9f, 5u);

    StereoCompressorModelling monoKeyed, stereoKeyed;
    configure (monoKeyed, 48000.0f);
    configure (stereoKeyed, 48000.0f);

    auto a = makeBuffer ({ l, r });
    auto monoKey = makeBuffer ({ k });
    // The key buffer has one channel against a two-channel main buffer. It must behave like the
    // two-channel key below, which holds the same signal twice.
    run (stereoProcess (monoKeyed), a, &monoKey);

    auto b = makeBuffer ({ l, r });
    auto stereoKey = makeBuffer ({ k, k });
    run (stereoProcess (stereoKeyed), b, &stereoKey);

    EXPECT_TRUE (identical (a, b, 2));
}

TEST (DynamicsStereo, ShortKeyBlockReadsZeroPastItsEnd)
{
    const auto l = noise (n, 0.3f, 6u);
    const auto k = noise (n, 0.9f, 7u);
    // Builds the key that a 300-sample key per 512 block amounts to: samples 300 to 511 of each
    // block are zeroed.
    std::vector<float> padded = k;
    for (int start = 0; start < n; start += 512)
        for (int i = start + 300; i < std::min (n, start + 512); ++i)
            padded[(size_t) i] = 0.0f;

    StereoCompressorModelling shortKey, paddedKey;
    configure (shortKey, 48000.0f);
    configure (paddedKey, 48000.0f);

    auto a = makeBuffer ({ l, l });
    auto key = makeBuffer ({ k, k });
    // Each 512-sample block gets only 300 key samples. The final 296-sample block is shorter than
    // 300, so it gets its whole key.
    run (stereoProcess (shortKey), a, &key, 512, 300);

    auto b = makeBuffer ({ l, l });
    auto keyPadded = makeBuffer ({ padded, padded });
    run (stereoProcess (paddedKey), b, &keyPadded);

    EXPECT_TRUE (identical (a, b, 2));
}

TEST (DynamicsStereo, MonoBlockLinkedKeysItselfAndPublishesItsGainReduction)
{
    const auto x = noise (n, 0.8f, 8u);

    // Both pairs see a one-channel block. Only one of them is linked, so the linked output must
    // equal the unlinked one.
    StereoCompressorModelling linked, plain;
    configure (linked, 48000.0f);
    configure (plain, 48000.0f);
    linked.linked = true;

    auto a = makeBuffer ({ x });
    auto b = makeBuffer ({ x });
    run (stereoProcess (linked), a);
    run (stereoProcess (plain), b);

    EXPECT_TRUE (identical (a, b, 1));
    // With one channel the published value must be exactly that channel's own reduction.
    EXPECT_EQ (linked.gainReductionValue.load(), linked.compressors[0]->gainReduction);
    EXPECT_GT (linked.gainReductionValue.load(), 0.1f);
}

TEST (DynamicsStereo, ChannelsPastTheSecondPassAndGainReductionIsTheMean)
{
    const auto l = noise (n, 0.8f, 9u);
    const auto r = noise (n, 0.2f, 10u);
    const auto c = noise (n, 0.9f, 11u);

    StereoCompressorModelling s;
    configure (s, 48000.0f);
    // A third channel is added past the two compressors. It must come out untouched, and the meter
    // must stay the mean of the first two.
    auto a = makeBuffer ({ l, r, c });
    run (stereoProcess (s), a);

    EXPECT_EQ (std::memcmp (a.getReadPointer (2), c.data(), sizeof (float) * (size_t) n), 0);
    const float expected = (s.compressors[0]->gainReduction + s.compressors[1]->gainReduction) * 0.5f;
    EXPECT_EQ (s.gainReductionValue.load(), expected);
    // The left noise is louder, at 0.8 against 0.2, so compressor 0 is expected to reduce more.
    EXPECT_GT (s.compressors[0]->gainReduction, s.compressors[1]->gainReduction);
}

TEST (DynamicsStereo, EmptyBlocksAreHarmless)
{
    StereoCompressorModelling s;
    // `none` has 512 samples and no channels; `empty` has two channels and no samples. With zero
    // samples run's loop never executes, so the direct call below is what hands processBlock a
    // block without channels.
    Buffer none (0, 512), empty (2, 0);
    run (stereoProcess (s), empty);
    juce::dsp::AudioBlock<float> noChannels (none);
    juce::dsp::ProcessContextReplacing<float> context (noChannels);
    s.processBlock (context, nullptr);

    // A key block without channels counts as no key.
    Buffer main = makeBuffer ({ noise (512, 0.5f), noise (512, 0.5f, 3u) });
    Buffer copy (main);
    StereoCompressorModelling a, b;
    configure (a, 48000.0f);
    configure (b, 48000.0f);
    // The key has no channels while the main block has 512 samples. The output must match a run
    // with no key at all.
    run (stereoProcess (a), main, &none);
    run (stereoProcess (b), copy);
    EXPECT_TRUE (identical (main, copy, 2));
}

//==============================================================================
auto modelProcess (AnalogCompressorModel& m)
{
    // Same adaptor as stereoProcess, for the model's process.
    return [&m] (auto& context, juce::dsp::ProcessContextReplacing<float>* key) { m.process (context, key); };
}

// Sets three bands and a high shelf through the model's string ids, the way a parameter listener
// would.
void setEqualisers (AnalogCompressorModel& m)
{
    for (const auto& [id, v] : std::vector<std::pair<const char*, float>> { { "B1Freq", 80.0f },
                                                                            { "B1Q", 0.7f },
                                                                            { "B1Gain", -3.0f },
                                                                            { "B2Freq", 600.0f },
                                                                            { "B2Q", 0.7f },
                                                                            { "B2Gain", 2.0f },
                                                                            { "B3Freq", 4000.0f },
                                                                            { "B3Q", 0.7f },
                                                                            { "B3Gain", -6.0f },
                                                                            { "HSFreq", 7578.95f },
                                                                            { "HSQ", 0.5f },
                                                                            { "HSGain", -8.0f } })
        m.parameterChanged (id, v);
}

TEST (DynamicsModel, EqualiserIdsSetBothEqualisersWithMirroredGains)
{
    AnalogCompressorModel m;
    setEqualisers (m);

    const float freq[] = { 80.0f, 600.0f, 4000.0f, 7578.95f };
    const float q[] = { 0.7f, 0.7f, 0.7f, 0.5f };
    const float gain[] = { -3.0f, 2.0f, -6.0f, -8.0f };

    for (int band = 0; band < 4; ++band)
    {
        for (size_t ch = 0; ch < 2; ++ch)
        {
            // Each band holds one filter per channel, indexed by channel.
            const auto& pre = m.preEq.getBand (band)[ch];
            const auto& post = m.postEq.getBand (band)[ch];
            // The three bands share one type code and the shelf has another, in both equalisers.
            EXPECT_EQ (pre.getType(), band < 3 ? 6 : 8);
            EXPECT_EQ (post.getType(), band < 3 ? 6 : 8);
            EXPECT_FLOAT_EQ (pre.getFrequency(), freq[band]);
            EXPECT_FLOAT_EQ (post.getFrequency(), freq[band]);
            EXPECT_FLOAT_EQ (pre.getQ(), q[band]);
            EXPECT_FLOAT_EQ (post.getQ(), q[band]);
            EXPECT_FLOAT_EQ (pre.getGain(), gain[band]);
            // The de-emphasis gain is the negated pre-emphasis gain, so each band mirrors its
            // counterpart.
            EXPECT_FLOAT_EQ (post.getGain(), -gain[band]);
        }
    }

    m.parameterChanged ("linked", 1.0f);
    EXPECT_TRUE (m.stereoCompressor.linked.load());
    // A value of 0.5 is expected to read as not linked.
    m.parameterChanged ("linked", 0.5f);
    EXPECT_FALSE (m.stereoCompressor.linked.load());
    // Setting the bands is expected to leave the equalisers enabled.
    EXPECT_TRUE (m.eqEnabled);
}

TEST (DynamicsModel, EqualisersCancelWithoutCompression)
{
    // Flat equalisers, or the de-emphasis undoing the pre-emphasis, around ratio 1.
    for (bool tilted : { false, true })
    {
        AnalogCompressorModel m;
        if (tilted)
            setEqualisers (m);
        // Ratio 1 stops the compressor from changing the gain, so only the equalisers could alter
        // the signal.
        m.parameterChanged ("ratio", 1.0f);
        // Prepared after the parameters are set, with the block size and channel count run uses.
        m.prepare ({ 48000.0, 512, 2 });

        const auto l = noise (n, 0.5f, 12u);
        const auto r = noise (n, 0.5f, 13u);
        auto a = makeBuffer ({ l, r });
        run (modelProcess (m), a);

        // The tilted case gets a looser bound because pre- and de-emphasis cancel only to
        // rounding.
        EXPECT_LT (calderwyn::test::maxAbsDifference (a.getReadPointer (0), l.data(), n), tilted ? 1.0e-5f : 1.0e-6f);
        EXPECT_LT (calderwyn::test::maxAbsDifference (a.getReadPointer (1), r.data(), n), tilted ? 1.0e-5f : 1.0e-6f);
    }
}

TEST (DynamicsModel, PreEmphasisChangesWhatTheCompressorHears)
{
    // A 4 kHz tone with the 4 kHz band at -6.02 dB (a factor of exactly 1/2 at the centre,
    // with no phase shift there): the compressor works on half the tone and the de-emphasis
    // doubles the result. The same as a plain compressor on half the tone, times 2.
    const float rate = 48000.0f;
    const int len = 48000;
    const auto x = sine (4000.0, rate, 0.5f, len);

    AnalogCompressorModel m;
    m.parameterChanged ("B3Freq", 4000.0f);
    m.parameterChanged ("B3Q", 0.7f);
    // toDb (0.5) is about -6.02 dB, a factor of exactly one half at the centre.
    m.parameterChanged ("B3Gain", (float) toDb (0.5));
    for (auto* c : m.stereoCompressor.compressors)
        makePlain (*c, 1, rate,
                   { { P::threshold, -30.0f },
                     { P::ratio, 4.0f },
                     { P::knee, 0.0f },
                     { P::detectionMode, 0.0f },
                     { P::attack, 5.0f },
                     { P::release, 200.0f } });
    // Prepared for one channel, matching the one-channel buffer below.
    m.prepare ({ rate, 512, 1 });
    auto a = makeBuffer ({ x });
    run (modelProcess (m), a);

    AnalogCompressorV2 plain;
    makePlain (plain, 1, rate,
               { { P::threshold, -30.0f },
                 { P::ratio, 4.0f },
                 { P::knee, 0.0f },
                 { P::detectionMode, 0.0f },
                 { P::attack, 5.0f },
                 { P::release, 200.0f } });
    std::vector<float> reference;
    // The reference halves the tone, compresses it and doubles the result, which is what the
    // emphasis pair should amount to.
    for (float v : x)
        reference.push_back (2.0f * plain.process (0.5f * v));

    const double modelDb = toDb (rms (a.getReadPointer (0, len / 2), len / 2));
    const double referenceDb = toDb (rms (reference.data() + len / 2, len / 2));
    EXPECT_NEAR (modelDb, referenceDb, 0.05);

    // Without the emphasis the compressor hears the tone 6 dB louder: at ratio 4 its output
    // is 1.5 dB higher than on half the tone, 4.5 dB below the model's.
    AnalogCompressorV2 flat;
    makePlain (flat, 1, rate,
               { { P::threshold, -30.0f },
                 { P::ratio, 4.0f },
                 { P::knee, 0.0f },
                 { P::detectionMode, 0.0f },
                 { P::attack, 5.0f },
                 { P::release, 200.0f } });
    std::vector<float> flatOut;
    for (float v : x)
        flatOut.push_back (flat.process (v));
    // The model's output is the compressor's output on half the tone plus 6 dB. The flat
    // compressor gives that same output plus 1.5 dB, so it sits 6 - 1.5 = 4.5 dB below the model.
    EXPECT_NEAR (toDb (rms (flatOut.data() + len / 2, len / 2)), modelDb - 4.5, 0.1);
}

TEST (DynamicsModel, ConcurrentParameterChangesKeepTheOutputBounded)
{
    // A parameter thread keeps changing ratio, knee, threshold, times and mix while the audio
    // thread runs. Every set the audio thread picks up is whole: the gain never leaves [0, 1]
    // and nothing becomes non-finite.
    AnalogCompressorModel m;
    // The model is prepared before the parameter thread starts, so the first block processed has a
    // prepared state.
    m.prepare ({ 48000.0, 256, 2 });

    std::atomic<bool> done { false };
    std::thread parameters (
        [&]
        {
            const juce::String ids[] = { "ratio", "knee", "threshold", "attack", "release", "mix", "model", "filter" };
            // Each row holds a low and a high value for the id at the same position.
            const float values[][2] = { { 2.0f, 24.0f },   { 0.0f, 12.0f }, { -40.0f, 0.0f }, { 0.1f, 30.0f },
                                        { 10.0f, 500.0f }, { 0.0f, 1.0f },  { 0.0f, 1.0f },   { 0.0f, 40.0f } };
            for (int i = 0; i < 4000; ++i)
                m.parameterChanged (ids[i % 8], values[i % 8][(i / 8) % 2]);
            done = true;
        });

    const auto l = noise (256, 0.7f, 14u);
    bool bounded = true;
    int blocks = 0;
    // Keeps running blocks until the thread has finished and at least 10 blocks are done.
    while (! done.load() || blocks < 10)
    {
        // A fresh buffer each time, because processing replaces the samples in place.
        auto a = makeBuffer ({ l, l });
        run (modelProcess (m), a, nullptr, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                bounded = bounded && std::isfinite (a.getSample (ch, i)) && std::abs (a.getSample (ch, i)) <= 0.71f;
        ++blocks;
    }
    // The thread is joined before the check, so `done` and all parameter calls have completed.
    parameters.join();
    EXPECT_TRUE (bounded);
}

} // namespace
