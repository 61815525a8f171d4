// Latency compensation, checked by running a model plug-in (a pure delay of L frames)
// through the same bookkeeping the host uses: with --align the kept output must be the
// input itself, sample for sample, whatever the block sizes.
#include "render/RenderSpan.h"
#include "render/BlockSizes.h"
#include "render/ChannelMap.h"

#include <gtest/gtest.h>

#include <deque>

using namespace calderwyn::render;

namespace
{
// Imitates a host driving a plug-in that only delays by `latency` frames. Each block takes its
// input frames from RenderSpan, pads the rest with zeros, and keeps only the slice that kept()
// selects. The aligned test passing therefore shows that kept() drops exactly the first `latency`
// frames, and that framesToFeed() feeds enough padding to flush the delay.
std::vector<float> renderThroughDelay (const std::vector<float>& input, std::uint64_t latency, BlockSequence blocks,
                                       bool align)
{
    RenderSpan span (input.size());

    if (align)
        span.setLatency (latency);

    // The line starts full of `latency` zeros, so each pushed sample comes out `latency` pushes
    // later. With latency 0, every sample comes straight back out.
    std::deque<float> delayLine (latency, 0.0f);
    std::vector<float> output;

    for (std::uint64_t fed = 0; fed < span.framesToFeed();)
    {
        // The last block is clamped so the loop never feeds past framesToFeed(), whatever size the
        // sequence offers next.
        const auto n = (std::uint32_t) std::min<std::uint64_t> (blocks.next(), span.framesToFeed() - fed);
        const auto fromInput = span.inputFramesIn (fed, n);
        std::vector<float> block (n);

        for (std::uint32_t i = 0; i < n; ++i)
        {
            // Frames past the end of the input are zeros; they push the delayed tail out.
            delayLine.push_back (i < fromInput ? input[fed + i] : 0.0f);
            block[i] = delayLine.front();
            delayLine.pop_front();
        }

        const auto kept = span.kept (fed, n);
        output.insert (output.end(), block.begin() + kept.offset, block.begin() + kept.offset + kept.count);
        fed += n;
    }

    return output;
}
} // namespace

TEST (RenderSpan, AlignedOutputIsTheInputWhateverTheBlocks)
{
    struct Case
    {
        std::size_t frames;
        std::uint64_t latency;
    };

    // These cases include latency equal to the frame count and far above it, a single frame, and
    // blocks larger than the whole input.
    const Case cases[] = { { 1, 0 },      { 1, 1 },       { 1000, 0 },    { 1000, 64 },
                           { 1000, 999 }, { 1000, 1000 }, { 1000, 5000 }, { 48000, 4095 } };

    for (const auto& c : cases)
    {
        std::vector<float> input (c.frames);

        // Samples are numbered from 1 so that no sample is zero; a shift that let padding zeros
        // into the output would then show up.
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = (float) (i + 1);

        for (auto blocks : { BlockSequence::fixed (1), BlockSequence::fixed (64), BlockSequence::fixed (4096),
                             BlockSequence::varying (512, 3) })
        {
            const auto output = renderThroughDelay (input, c.latency, blocks, true);
            EXPECT_EQ (output, input) << c.frames << " frames, latency " << c.latency;
        }
    }
}

TEST (RenderSpan, WithoutAlignmentTheOutputIsDelayedAndAsLong)
{
    std::vector<float> input (300);

    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = (float) (i + 1);

    // Without setLatency only the input length is fed. The first 10 frames are the delay's zero
    // fill, and the last 10 input samples never come out.
    const auto output = renderThroughDelay (input, 10, BlockSequence::fixed (64), false);
    ASSERT_EQ (output.size(), input.size());

    for (std::size_t i = 0; i < output.size(); ++i)
        EXPECT_EQ (output[i], i < 10 ? 0.0f : input[i - 10]) << i;
}

TEST (RenderSpan, EmptyInputFeedsNothing)
{
    // Empty input with latency 100 still feeds 100 padding frames; none come from the input and
    // none are kept.
    RenderSpan span (0);
    span.setLatency (100);
    EXPECT_EQ (span.framesToFeed(), 100u);
    EXPECT_EQ (span.kept (0, 100).count, 0u);
    EXPECT_EQ (span.inputFramesIn (0, 100), 0u);
}

TEST (ChannelMap, FileChannelsMapOntoPorts)
{
    struct Case
    {
        int fileChannels, ports;
        bool duplicateMono;
        std::vector<int> expected;
    };

    // The expected vector gives, for each port, the file channel it reads, or -1 for silence.
    const Case cases[] = {
        { 2, 2, false, { 0, 1 } },      { 2, 2, true, { 0, 1 } },
        { 1, 2, false, { 0, -1 } },                                       // mono into stereo: right input silent
        { 1, 2, true, { 0, 0 } },                                         // --mono-to-stereo: both inputs
        { 1, 1, false, { 0 } },         { 2, 4, true, { 0, 1, -1, -1 } }, // only a mono file is duplicated
        { 1, 4, true, { 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        std::string error;
        EXPECT_EQ (mapChannels (c.fileChannels, c.ports, c.duplicateMono, error), c.expected)
            << c.fileChannels << " -> " << c.ports;
        EXPECT_EQ (error, "");
    }

    std::string error;
    // More file channels than ports is refused, and the error names the count.
    EXPECT_TRUE (mapChannels (3, 2, false, error).empty());
    EXPECT_NE (error.find ("3 channels"), std::string::npos) << error;
    // Zero ports or a zero-channel file also give an empty map. The error is reused from the line
    // above, so its text is not checked here.
    EXPECT_TRUE (mapChannels (1, 0, true, error).empty());
    EXPECT_TRUE (mapChannels (0, 2, true, error).empty());
}
