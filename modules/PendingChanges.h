#pragma once

#include <atomic>
#include <cstdint>

namespace ViduZuvodari2
{

/**
    "A parameter moved, redesign on the audio thread": parameter listeners (any thread) mark
    what changed; the audio thread takes every mark at the start of its next block and
    redesigns just those parts, so it is the only thread that touches the DSP while audio runs.
*/
class PendingChanges
{
public:
    explicit PendingChanges (std::uint32_t initial = 0) noexcept
        : bits (initial)
    {
    }

    /** Any thread. */
    void mark (std::uint32_t flags) noexcept { bits.fetch_or (flags, std::memory_order_release); }

    /** Every mark since the last call, cleared; the audio thread (or prepare). */
    std::uint32_t take() noexcept { return bits.exchange (0, std::memory_order_acquire); }

    /** Drops every mark (prepare sets everything up from the current values anyway). */
    void clear() noexcept { bits.store (0); }

private:
    std::atomic<std::uint32_t> bits;
};

} // namespace ViduZuvodari2
