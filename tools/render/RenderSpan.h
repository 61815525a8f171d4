#pragma once

#include <cstdint>

namespace calderwyn::render
{

/**
    Frame bookkeeping of one render. Without latency compensation the host feeds the
    input's frames and keeps every output frame. With it, the host feeds `latency`
    extra frames of silence after the input and drops the first `latency` output
    frames, so the output has exactly the input's length and is time-aligned with it.
*/
class RenderSpan
{
public:
    explicit RenderSpan (std::uint64_t inputFramesIn) noexcept
        : inputFrames (inputFramesIn)
    {
    }

    void setLatency (std::uint64_t latencyFrames) noexcept { latency = latencyFrames; }

    std::uint64_t getLatency() const noexcept { return latency; }
    std::uint64_t getInputFrames() const noexcept { return inputFrames; }

    /** Frames to run through the plug-in in all: the input and the silent tail. */
    std::uint64_t framesToFeed() const noexcept { return inputFrames + latency; }

    /** Of a block, how many leading frames come from the input (the rest are silence). */
    std::uint32_t inputFramesIn (std::uint64_t blockStart, std::uint32_t blockLength) const noexcept;

    struct Kept
    {
        std::uint32_t offset = 0; ///< first frame of the block that goes to the output
        std::uint32_t count = 0;  ///< number of frames from there that go to the output
    };

    /** The frames of an output block (fed from position `blockStart` on) that are kept. */
    Kept kept (std::uint64_t blockStart, std::uint32_t blockLength) const noexcept;

private:
    std::uint64_t inputFrames = 0;
    std::uint64_t latency = 0;
};

} // namespace calderwyn::render
