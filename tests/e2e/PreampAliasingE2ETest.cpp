// Aliasing of the four preamps at full drive, through the real plug-in binary.
//
// A full-scale sine of a whole number k of periods in 2^16 samples (near 10 kHz) runs through
// "<preamp>:gain=32:qxoversampling=N". After the first 0.5 s the next 2^16 output samples are
// analysed with a rectangular window: the sine repeats exactly over that span, so every
// component sits in one bin without leakage. Bins at harmonics below Nyquist (and DC) are the
// signal; every other bin above -150 dBc is aliasing, named after the harmonic that folded
// onto it (k is odd, so no two harmonics fold onto the same bin).
//
// The test asserts that 8x lowers the largest alias by at least 20 dB against 1x. The
// disabled test PreampAliasingTable.DISABLED_Print writes the whole table (scripts/aliasing).
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace calderwyn::test;

namespace
{
const std::string uri = "urn:zentrivo:calderwyn";
constexpr int analysisLength = 1 << 16;
constexpr double pi = 3.141592653589793238;
constexpr double aliasFloorDbc = -150.0;
constexpr int largestShown = 3;

const std::vector<std::string> preamps { "Tolvane", "Corvel", "Trenna", "Norrick" };

std::vector<double> amplitudeSpectrum (const std::vector<double>& signal)
{
    const size_t n = signal.size();
    std::vector<std::complex<double>> a (signal.begin(), signal.end());

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }

    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * pi / (double) len;
        for (size_t start = 0; start < n; start += len)
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto w = std::polar (1.0, angle * (double) k);
                const auto u = a[start + k];
                const auto v = a[start + k + len / 2] * w;
                a[start + k] = u + v;
                a[start + k + len / 2] = u - v;
            }
    }

    std::vector<double> amplitude (n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
        amplitude[k] = std::abs (a[k]) * (k == 0 || k == n / 2 ? 1.0 : 2.0) / (double) n;
    return amplitude;
}

/** The odd number of periods in the analysis span closest to 10 kHz. */
int toneBin (int rate)
{
    const int k = (int) std::lround (10000.0 * analysisLength / rate);
    return k % 2 == 1 ? k : k + 1;
}

/** The bin harmonic h of bin k lands on after folding. */
int foldedBin (long long h, int k)
{
    const long long b = (h * k) % analysisLength;
    return (int) (b <= analysisLength / 2 ? b : analysisLength - b);
}

struct Alias
{
    double frequency;
    int harmonic; // 0 when no harmonic up to the search limit folds there
    double dbc;
};

struct AliasReport
{
    std::vector<Alias> largest; // loudest first
    double powerSumDbc = -400.0;
    int count = 0;
};

AliasReport analyse (const std::vector<double>& y, int rate, int k)
{
    const auto spectrum = amplitudeSpectrum (y);
    const double fundamental = spectrum[(size_t) k];

    std::vector<bool> signal (spectrum.size(), false);
    signal[0] = true;
    for (long long h = 1; h * k <= analysisLength / 2; ++h)
        signal[(size_t) (h * k)] = true;

    // Which harmonic folds onto each bin (the lowest one; the search reaches far beyond what
    // any stage here makes).
    std::map<int, int> source;
    for (long long h = 2; h < 4096; ++h)
        source.emplace (foldedBin (h, k), (int) h);

    AliasReport report;
    std::vector<Alias> all;
    double power = 0.0;
    for (size_t bin = 1; bin < spectrum.size(); ++bin)
    {
        if (signal[bin])
            continue;
        const double dbc = 20.0 * std::log10 (std::max (spectrum[bin], 1.0e-30) / fundamental);
        if (dbc <= aliasFloorDbc)
            continue;
        const auto found = source.find ((int) bin);
        all.push_back ({ (double) bin * rate / analysisLength, found != source.end() ? found->second : 0, dbc });
        power += std::pow (10.0, dbc / 10.0);
    }

    std::sort (all.begin(), all.end(), [] (const Alias& a, const Alias& b) { return a.dbc > b.dbc; });
    report.count = (int) all.size();
    report.largest.assign (all.begin(), all.begin() + std::min<size_t> (all.size(), largestShown));
    if (power > 0.0)
        report.powerSumDbc = 10.0 * std::log10 (power);
    return report;
}

AliasReport measure (const std::string& preamp, int rate, int factorIndex)
{
    TempFolder folder;
    const int k = toneBin (rate);
    const auto skip = (std::size_t) (rate / 2);
    const auto frames = skip + (std::size_t) analysisLength + 512;

    Audio input { 2, rate, std::vector<float> (frames * 2) };
    for (std::size_t n = 0; n < frames; ++n)
        input.samples[2 * n] = input.samples[2 * n + 1] =
            (float) std::sin (2.0 * pi * (double) k * (double) (n % analysisLength) / analysisLength);

    const auto out = renderRack (folder, uri, preamp + ":gain=32:qxoversampling=" + std::to_string (factorIndex), input,
                                 rate * 3 / 10);
    EXPECT_EQ (out.audio.frames(), frames);
    if (out.audio.frames() < frames)
        return {};

    std::vector<double> y ((size_t) analysisLength);
    for (size_t n = 0; n < y.size(); ++n)
        y[n] = out.audio.at (skip + n, 0);
    return analyse (y, rate, k);
}

std::string describe (const AliasReport& r)
{
    char line[512];
    std::string text;
    for (const auto& a : r.largest)
    {
        std::snprintf (line, sizeof (line), "%8.1f Hz (H%d) %7.1f dBc; ", a.frequency, a.harmonic, a.dbc);
        text += line;
    }
    std::snprintf (line, sizeof (line), "sum %7.1f dBc over %d bins", r.powerSumDbc, r.count);
    return text + line;
}

class PreampAliasing : public ::testing::TestWithParam<std::string>
{
};
} // namespace

TEST_P (PreampAliasing, EightTimesOversamplingLowersTheLargestAliasByTwentyDecibels)
{
    for (const int rate : { 44100, 48000 })
    {
        const auto plain = measure (GetParam(), rate, 0);
        const auto eight = measure (GetParam(), rate, 3);
        ASSERT_FALSE (plain.largest.empty()) << GetParam() << " at " << rate << " Hz: no aliasing at 1x?";

        const double largestPlain = plain.largest.front().dbc;
        const double largestEight = eight.largest.empty() ? aliasFloorDbc : eight.largest.front().dbc;
        EXPECT_LE (largestEight, largestPlain - 20.0)
            << GetParam() << " at " << rate << " Hz\n  1x: " << describe (plain) << "\n  8x: " << describe (eight);
    }
}

INSTANTIATE_TEST_SUITE_P (Preamps, PreampAliasing, ::testing::ValuesIn (preamps));

TEST (PreampAliasingTable, DISABLED_Print)
{
    static const char* const factorNames[] = { "1x", "2x", "4x", "8x" };
    std::printf ("preamp   rate   factor  largest aliases (frequency, source harmonic, level)        power sum\n");
    for (const auto& preamp : preamps)
        for (const int rate : { 44100, 48000 })
            for (int index = 0; index <= 3; ++index)
            {
                const auto r = measure (preamp, rate, index);
                std::printf ("%-8s %5d  %-6s  %s\n", preamp.c_str(), rate, factorNames[index], describe (r).c_str());
                std::fflush (stdout);
            }
}

#endif
