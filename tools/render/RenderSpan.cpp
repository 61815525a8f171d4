/*
 * Computes, for each block the host feeds, how much of it comes from the input and which of its
 * output frames are kept.
 */
#include "render/RenderSpan.h"

#include <algorithm>

namespace calderwyn::render
{

std::uint32_t RenderSpan::inputFramesIn (std::uint64_t blockStart, std::uint32_t blockLength) const noexcept
{
    if (blockStart >= inputFrames)
        return 0;

    // Example: with 1000 input frames, a 256-frame block starting at 896 holds 104 input frames.
    return static_cast<std::uint32_t> (std::min<std::uint64_t> (blockLength, inputFrames - blockStart));
}

RenderSpan::Kept RenderSpan::kept (std::uint64_t blockStart, std::uint32_t blockLength) const noexcept
{
    // Output position p (counted from the first fed frame) is kept when
    // latency <= p < latency + inputFrames.
    const auto blockEnd = blockStart + blockLength;
    const auto keepStart = std::max (blockStart, latency);
    const auto keepEnd = std::min (blockEnd, latency + inputFrames);

    Kept result;

    // With latency 100 and 1000 input frames, a block of 256 at 0 keeps offset 100, count 156; a
    // block lying wholly before the latency keeps nothing.
    if (keepEnd > keepStart)
    {
        result.offset = static_cast<std::uint32_t> (keepStart - blockStart);
        result.count = static_cast<std::uint32_t> (keepEnd - keepStart);
    }

    return result;
}

} // namespace calderwyn::render
