#pragma once

#include <cstddef>

namespace ViduZuvodari2
{

/** Which part of the stereo signal a slot's module works on: the values of "qxrouting". */
enum class SlotRouting : int
{
    stereo = 0,
    left = 1,
    right = 2,
    mid = 3,
    side = 4
};

/** The routing a "qxrouting" value asks for; anything that is not one of the five codes
    (out of range, not finite) routes in stereo. */
constexpr SlotRouting slotRoutingFrom (float value) noexcept
{
    return value >= 1.0f && value <= 4.0f ? static_cast<SlotRouting> ((int) value) : SlotRouting::stereo;
}

constexpr bool isMidSide (SlotRouting r) noexcept
{
    return r == SlotRouting::mid || r == SlotRouting::side;
}

/** mid = (l + r) / 2, side = (r - l) / 2, sample by sample. */
inline void encodeMidSide (const float* l, const float* r, float* mid, float* side, size_t n) noexcept
{
    for (size_t i = 0; i < n; ++i)
    {
        mid[i] = (l[i] + r[i]) * 0.5f;
        side[i] = (r[i] - l[i]) * 0.5f;
    }
}

/** l = mid - side, r = mid + side: the inverse of encodeMidSide. */
inline void decodeMidSide (const float* mid, const float* side, float* l, float* r, size_t n) noexcept
{
    for (size_t i = 0; i < n; ++i)
    {
        const auto m = mid[i], s = side[i];
        l[i] = m - s;
        r[i] = m + s;
    }
}

} // namespace ViduZuvodari2
