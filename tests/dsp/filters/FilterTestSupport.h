#pragma once

// Measuring helpers for the filter tests: impulse responses, magnitudes measured from them,
// the closed-form magnitude and pole test of a biquad, white noise, scratch folders.

#include "dsp/FilterDesign.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace calderwyn::test::filters
{

constexpr double pi = 3.141592653589793238;

/** |H(e^jw)| of a biquad at frequency f, straight from its transfer function. */
inline double biquadMagnitude (const ModellingDSP::ZentrivoDSP::FilterDesign::Biquad& c, double f, double fs)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / fs);
    const std::complex<double> z2 = z1 * z1;
    return std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

inline double toDb (double magnitude)
{
    return 20.0 * std::log10 (magnitude);
}

/** Both poles strictly inside the unit circle (the stability triangle) and every
    coefficient finite. */
inline bool isStableSection (const ModellingDSP::ZentrivoDSP::FilterDesign::Biquad& c)
{
    for (double v : { c.b0, c.b1, c.b2, c.a1, c.a2 })
        if (! std::isfinite (v))
            return false;

    return std::abs (c.a2) < 1.0 && std::abs (c.a1) < 1.0 + c.a2;
}

/** Largest pole radius of 1 + a1 z^-1 + a2 z^-2. */
inline double poleRadius (const ModellingDSP::ZentrivoDSP::FilterDesign::Biquad& c)
{
    const std::complex<double> disc = std::sqrt (std::complex<double> (c.a1 * c.a1 - 4.0 * c.a2, 0.0));
    return std::max (std::abs ((-c.a1 + disc) / 2.0), std::abs ((-c.a1 - disc) / 2.0));
}

/** Runs an impulse of the given height through any per-sample callable. */
template <typename Process> std::vector<double> impulseResponse (Process&& process, int length, float height = 1.0f)
{
    std::vector<double> out ((size_t) length);

    for (int i = 0; i < length; ++i)
        out[(size_t) i] = (double) process (i == 0 ? height : 0.0f);

    return out;
}

/** Magnitude at f measured from an impulse response (its DTFT), for a unit impulse. */
inline double measuredMagnitude (const std::vector<double>& ir, double f, double fs)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * pi * f / fs;

    for (size_t n = 0; n < ir.size(); ++n)
        sum += ir[n] * std::polar (1.0, -w * (double) n);

    return std::abs (sum);
}

/** Reproducible white noise in [-1, 1]. */
inline std::vector<float> whiteNoise (size_t length, std::uint32_t seed = 1234)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> out (length);

    for (auto& v : out)
        v = dist (rng);

    return out;
}

/** A fresh scratch folder under CALDERWYN_TEST_TMP (or the system temp folder). */
inline std::filesystem::path scratchFolder (const std::string& name)
{
    const char* root = std::getenv ("CALDERWYN_TEST_TMP");
    std::filesystem::path base =
        root != nullptr && *root != 0 ? std::filesystem::path (root) : std::filesystem::temp_directory_path();
    auto folder = base / ("filters-" + name + "-" + std::to_string (::getpid()));
    std::filesystem::create_directories (folder);
    return folder;
}

} // namespace calderwyn::test::filters
