// The equaliser's cascades: groups of five floats per filter (type code, frequency Hz at
// frequency factor 1, Q, gain dB, enabled). Type codes: 6 matched peak (bell), 7 low shelf,
// 8 high shelf. Measured rows come from the unit; the rows marked "fitted" were made by
// tools/vareth-fit/fit_shelves.py (bounded least squares on the dB magnitude, 1/24-octave grid
// 20 Hz .. 20 kHz at 44.1 kHz) against targets built from their measured neighbours; its
// figures are in the comment above each fitted row.
#include "modules/eq/VarethEQData.h"

#include <iterator>

namespace ViduZuvodari2::VarethEQData
{

using ModellingDSP::ZentrivoDSP::VarethCascadeData;
using ModellingDSP::ZentrivoDSP::VarethSetData;

namespace
{
    template <size_t N> constexpr VarethCascadeData rows (const float (&values)[N])
    {
        return { values, N };
    }

    // clang-format off
    // Low shelf, bandwidth setting 0 (measured).
    const float low01[] = { 7, 756.751f, 0.541782f, 3.796253f, 1,   7, 14.199f, 0.449206f, 1.258762f, 1 };
    const float low02[] = { 7, 517.93f, 0.541782f, 7.807918f, 1,    7, 14.199f, 0.449206f, 2.997411f, 1 };
    const float low03[] = { 7, 328.156f, 0.488939f, 13.164431f, 1,  7, 14.199f, 0.449206f, 2.152518f, 1 };
    const float low04[] = { 7, 242.104f, 0.45f, 17.92412f, 1,       7, 14.199f, 0.449206f, 2.152518f, 1 };
    // Low shelf, bandwidth setting 1: steps 1-3 fitted to T(0, k) + (k / 4) [T(1, 4) - T(0, 4)]; step 4 measured.
    // fitted: max 0.186 dB, rms 0.082 dB, worst blend 0.022 dB, far end 4.29 dB
    const float low11[] = { 7, 63.291f, 0.671214f, 2.316517f, 1,  7, 1165.627f, 0.634042f, 2.019941f, 1 };
    // fitted: max 0.150 dB, rms 0.067 dB, worst blend 0.068 dB, far end 9.09 dB
    const float low12[] = { 7, 794.573f, 0.573522f, 3.347230f, 1,  7, 66.987f, 0.565946f, 6.064737f, 1 };
    // fitted: max 0.044 dB, rms 0.017 dB, worst blend 0.115 dB, far end 14.39 dB
    const float low13[] = { 7, 783.902f, 0.481414f, 2.467575f, 1,  7, 89.178f, 0.526177f, 12.455037f, 1 };
    const float low14[] = { 7, 45.054f, 0.0385117f, 3.24493f, 1,  7, 88.827f, 0.552603f, 18.292387f, 1,  6, 197.294f, 0.7f, -0.945627f, 1 };
    // Low shelf, bandwidth setting 2: step 1 measured; steps 2-4 fitted to 2 T(1, k) - T(0, k) + R,
    // R = T(2, 1) - [2 T(1, 1) - T(0, 1)] (the measured step 1 carries its character on).
    const float low21[] = { 7, 2085.932f, 0.541782f, 1.506782f, 1,  7, 47.688f, 0.50174f, 3.790082f, 1,  6, 163.217f, 0.449628f, -1.384578f, 1 };
    // fitted: max 0.083 dB, rms 0.014 dB, worst blend 0.186 dB, far end 5.42 dB
    const float low22[] = { 7, 4.894f, 0.066224f, 4.606465f, 1,  7, 375.986f, 0.188126f, 4.008537f, 1,  6, 965.974f, 0.909621f, -0.775572f, 1,  6, 175.790f, 0.358597f, -5.981685f, 1 };
    // fitted: max 0.041 dB, rms 0.017 dB, worst blend 0.257 dB, far end 10.98 dB
    const float low23[] = { 7, 514.816f, 0.279191f, 9.320520f, 1,  7, 626.580f, 0.773817f, 3.011367f, 1,  6, 397.658f, 0.440903f, -5.362166f, 1,  6, 156.025f, 0.408492f, -10.916532f, 1 };
    // fitted: max 0.061 dB, rms 0.014 dB, worst blend 0.257 dB, far end 16.00 dB
    const float low24[] = { 7, 2322.679f, 0.539843f, 2.619549f, 1,  7, 95.190f, 0.551206f, 15.086552f, 1,  6, 854.290f, 0.871239f, -0.628546f, 1,  6, 182.169f, 0.384858f, -12.460329f, 1 };

    // Bell (measured, complete): one matched peak at 179.177 Hz per cascade.
    const float bell01[] = { 6, 179.177f, 0.1f, 0.17f, 1 };
    const float bell02[] = { 6, 179.177f, 0.1f, 1.82f, 1 };
    const float bell03[] = { 6, 179.177f, 0.1f, 2.39903f, 1 };
    const float bell04[] = { 6, 179.177f, 0.1f, 2.56413f, 1 };
    const float bell11[] = { 6, 179.177f, 0.22034f, 0.5f, 1 };
    const float bell12[] = { 6, 179.177f, 0.275f, 5.48885f, 1 };
    const float bell13[] = { 6, 179.177f, 0.37f, 8.5577f, 1 };
    const float bell14[] = { 6, 179.177f, 0.465f, 11.2034f, 1 };
    const float bell21[] = { 6, 179.177f, 0.29565f, 0.61f, 1 };
    const float bell22[] = { 6, 179.177f, 0.38f, 7.6f, 1 };
    const float bell23[] = { 6, 179.177f, 0.59f, 12.84894f, 1 };
    const float bell24[] = { 6, 179.177f, 1.03f, 20.6f, 1 };

    // High shelf, bandwidth settings 0 and 1 (measured).
    const float high01[] = { 8, 190.129f, 0.292298f, 0.504719f, 1 };
    const float high02[] = { 8, 84.753f, 0.54575f, 4.946155f, 1,    8, 1572.954f, 0.537472f, 3.183427f, 1 };
    const float high03[] = { 8, 146.075f, 0.502888f, 9.797497f, 1,  8, 1578.111f, 0.537472f, 3.312102f, 1 };
    const float high04[] = { 8, 227.238f, 0.45542f, 17.41338f, 1,   8, 1179.594f, 0.537472f, 5.168591f, 1 };
    const float high11[] = { 8, 40.148f, 0.45542f, 0.14f, 1,        8, 1604.847f, 0.481965f, 0.747171f, 1 };
    const float high12[] = { 8, 41.429f, 0.575539f, 1.771157f, 1,   8, 802.036f, 0.558692f, 5.935627f, 1 };
    const float high13[] = { 8, 44.302f, 0.573844f, 2.126431f, 1,   8, 634.183f, 0.569321f, 10.954021f, 1 };
    const float high14[] = { 8, 39.072f, 0.549337f, 3.58656f, 1,    8, 559.228f, 0.522341f, 19.361271f, 1,  6, 275.763f, 0.93879f, -3.412484f, 1 };
    // High shelf, bandwidth setting 2: fitted to 2 T(1, k) - T(0, k).
    // fitted: max 0.030 dB, rms 0.015 dB, worst blend 0.094 dB, far end 1.26 dB
    const float high21[] = { 8, 1899.736f, 0.530775f, 1.225244f, 1,  8, 19.541f, 1.910231f, 0.035354f, 1 };
    // fitted: max 0.100 dB, rms 0.046 dB, worst blend 0.127 dB, far end 7.34 dB
    const float high22[] = { 8, 814.279f, 0.746571f, 5.129134f, 1,  8, 33.553f, 0.631366f, 2.210712f, 1,  6, 207.791f, 0.465453f, -2.685541f, 1 };
    // fitted: max 0.115 dB, rms 0.055 dB, worst blend 0.386 dB, far end 13.11 dB
    const float high23[] = { 8, 36.957f, 0.627824f, 2.737444f, 1,  8, 707.766f, 0.737574f, 10.376660f, 1,  6, 240.478f, 0.590492f, -3.880556f, 1 };
    // fitted: max 0.018 dB, rms 0.009 dB, worst blend 0.386 dB, far end 23.30 dB
    const float high24[] = { 8, 36.515f, 0.566066f, 6.157631f, 1,  8, 582.873f, 0.574666f, 17.154851f, 1,  6, 275.049f, 0.707801f, -10.907487f, 1 };
    // clang-format on
} // namespace

const VarethSetData& lowShelf()
{
    static const VarethSetData data { { { { rows (low01), rows (low02), rows (low03), rows (low04) },
                                          { rows (low11), rows (low12), rows (low13), rows (low14) },
                                          { rows (low21), rows (low22), rows (low23), rows (low24) } } } };
    return data;
}

const VarethSetData& bell()
{
    static const VarethSetData data { { { { rows (bell01), rows (bell02), rows (bell03), rows (bell04) },
                                          { rows (bell11), rows (bell12), rows (bell13), rows (bell14) },
                                          { rows (bell21), rows (bell22), rows (bell23), rows (bell24) } } } };
    return data;
}

const VarethSetData& highShelf()
{
    static const VarethSetData data { { { { rows (high01), rows (high02), rows (high03), rows (high04) },
                                          { rows (high11), rows (high12), rows (high13), rows (high14) },
                                          { rows (high21), rows (high22), rows (high23), rows (high24) } } } };
    return data;
}

} // namespace ViduZuvodari2::VarethEQData
