// Aliasing measured on the output spectrum, and the stop bands of the first half-band stage.
//
// Every tone is placed exactly on a bin of the analysis length (a whole number of periods), so
// a plain rectangular window shows each component, and each alias, in one bin without leakage.

#include "dsp/AnalogOversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace
{
using ModellingDSP::ZentrivoDSP::AnalogOversampler;

constexpr double sampleRate = 44100.0;
constexpr int analysisLength = 1 << 15;

/** Amplitude spectrum (peak amplitude per bin, 0 ... length / 2) of a real signal; a double-precision radix-2 FFT. */
std::vector<double> amplitudeSpectrum (const std::vector<float>& signal)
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
        const auto step = std::polar (1.0, -juce::MathConstants<double>::twoPi / (double) len);
        for (size_t start = 0; start < n; start += len)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k, w *= step)
            {
                const auto u = a[start + k];
                const auto v = a[start + k + len / 2] * w;
                a[start + k] = u + v;
                a[start + k + len / 2] = u - v;
            }
        }
    }

    std::vector<double> amplitude (n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
        amplitude[k] = std::abs (a[k]) * (k == 0 || k == n / 2 ? 1.0 : 2.0) / (double) n;
    return amplitude;
}

double toDecibels (double amplitude)
{
    return 20.0 * std::log10 (std::max (amplitude, 1.0e-20));
}

/** A sine of `bin` whole periods per analysis length, long enough to settle first. */
std::vector<float> sine (int bin, size_t length, double amplitude = 1.0)
{
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = (float) (amplitude
                        * std::sin (juce::MathConstants<double>::twoPi * (double) bin * (double) (i % analysisLength)
                                    / analysisLength));
    return x;
}

std::vector<float> renderMono (AnalogOversampler& o, std::vector<float> x, int blockSize)
{
    for (size_t start = 0; start < x.size(); start += (size_t) blockSize)
    {
        float* ch[] = { x.data() + start };
        juce::dsp::AudioBlock<float> block (ch, 1, std::min ((size_t) blockSize, x.size() - start));
        o.process (AnalogOversampler::Context (block));
    }
    return x;
}

/** The last analysisLength samples, after the filters have settled. */
std::vector<float> tail (const std::vector<float>& x)
{
    return { x.end() - analysisLength, x.end() };
}

//==============================================================================
struct AliasResult
{
    double fundamental;    // dBFS
    double strongestAlias; // dBFS
    double aliasFrequency; // Hz
};

AliasResult measureClipperAliasing (int index)
{
    const int bin = (int) std::lround (15000.0 * analysisLength / sampleRate);

    AnalogOversampler o (5);
    o.processFunction = [] (AnalogOversampler::Context c)
    {
        auto& b = c.getOutputBlock();
        for (size_t ch = 0; ch < b.getNumChannels(); ++ch)
        {
            auto* s = b.getChannelPointer (ch);
            for (size_t i = 0; i < b.getNumSamples(); ++i)
                s[i] = juce::jlimit (-0.5f, 0.5f, s[i]);
        }
    };
    o.setRequestedIndex ((float) index);
    o.prepare ({ sampleRate, 512, 1 });

    const auto out = tail (renderMono (o, sine (bin, 2 * analysisLength), 512));
    const auto spectrum = amplitudeSpectrum (out);

    // The clipper is odd-symmetric, so its harmonics are the odd multiples of 15 kHz; only the
    // first lies below the host Nyquist frequency. Every other bin is aliasing (or noise).
    AliasResult r { toDecibels (spectrum[(size_t) bin]), -400.0, 0.0 };
    for (size_t k = 0; k < spectrum.size(); ++k)
    {
        if ((int) k == bin)
            continue;
        const double level = toDecibels (spectrum[k]);
        if (level > r.strongestAlias)
        {
            r.strongestAlias = level;
            r.aliasFrequency = (double) k * sampleRate / analysisLength;
        }
    }
    return r;
}

/** Peak amplitude of harmonic n of a unit sine hard-clipped at +-0.5, from its Fourier series
    (b_n = 4/pi * integral over a quarter period of y(t) sin(n t), Simpson's rule). */
double clippedSineHarmonic (int n)
{
    const int steps = 200000;
    const double h = juce::MathConstants<double>::halfPi / steps;
    double sum = 0.0;
    for (int i = 0; i <= steps; ++i)
    {
        const double t = i * h;
        const double y = std::min (std::sin (t), 0.5);
        const double weight = i == 0 || i == steps ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        sum += weight * y * std::sin (n * t);
    }
    return std::abs (4.0 / juce::MathConstants<double>::pi * sum * h / 3.0);
}

TEST (OversamplerAliasing, HardClippedFifteenKilohertzSine)
{
    std::vector<AliasResult> results;

    std::printf ("hard clip at +-0.5 of a full-scale 15 kHz sine at 44.1 kHz\n");
    std::printf ("factor | fundamental dBFS | strongest alias dBFS | dB below fundamental | at Hz\n");
    for (int index = 0; index < AnalogOversampler::numFactors; ++index)
    {
        const auto r = measureClipperAliasing (index);
        results.push_back (r);
        std::printf ("%4dx  | %8.2f | %8.2f | %8.2f | %8.1f\n", AnalogOversampler::factors[index], r.fundamental,
                     r.strongestAlias, r.fundamental - r.strongestAlias, r.aliasFrequency);
    }

    // At 1x nothing filters: the fundamental and the third harmonic (45 kHz, folded to 900 Hz,
    // the strongest alias) come out at their Fourier-series levels. This checks the measurement.
    EXPECT_NEAR (results[0].fundamental, toDecibels (clippedSineHarmonic (1)), 0.05);
    EXPECT_NEAR (results[0].strongestAlias, toDecibels (clippedSineHarmonic (3)), 0.05);
    EXPECT_NEAR (results[0].aliasFrequency, 900.0, 2.0);

    // Each doubling moves the folding point above more of the clipper's harmonics.
    for (size_t i = 1; i < results.size(); ++i)
        EXPECT_LT (results[i].strongestAlias, results[i - 1].strongestAlias) << AnalogOversampler::factors[i] << "x";

    // The fundamental is the same at every factor (the clipper's own output, not the filters).
    for (const auto& r : results)
        EXPECT_NEAR (r.fundamental, results[0].fundamental, 0.05);
}

//==============================================================================
// The first stage alone (2x): what its up filter leaves of the image of a tone, and what its
// down filter leaves of a tone placed in its stop band by the oversampled section.

TEST (OversamplerFirstStage, UpFilterImagesAreBelowMinus99dB)
{
    for (const double hz : { 1000.0, 10000.0, 15000.0, 18000.0 })
    {
        const int bin = (int) std::lround (hz * analysisLength / sampleRate);

        AnalogOversampler o (5);
        std::vector<float> upsampled;
        o.processFunction = [&] (AnalogOversampler::Context c)
        {
            const auto& b = c.getOutputBlock();
            upsampled.insert (upsampled.end(), b.getChannelPointer (0), b.getChannelPointer (0) + b.getNumSamples());
        };
        o.setRequestedIndex (1.0f);
        o.prepare ({ sampleRate, 512, 1 });
        renderMono (o, sine (bin, analysisLength + analysisLength / 2), 512);

        // The last analysisLength host samples are 2 * analysisLength samples at 2x: the tone
        // stays on `bin`, and its image, mirrored about the host Nyquist frequency, lies at fs - f.
        const std::vector<float> window (upsampled.end() - 2 * analysisLength, upsampled.end());
        const auto spectrum = amplitudeSpectrum (window);
        const size_t imageBin = (size_t) analysisLength - (size_t) bin;

        const double tone = toDecibels (spectrum[(size_t) bin]);
        const double image = toDecibels (spectrum[imageBin]);
        std::printf ("up   %6.0f Hz: tone %7.2f dB, image at %6.0f Hz %8.2f dB\n", hz, tone,
                     (double) imageBin * sampleRate / analysisLength, image);

        EXPECT_NEAR (tone, 0.0, 0.01) << hz << " Hz";
        EXPECT_LT (image - tone, -99.0) << hz << " Hz";
    }
}

TEST (OversamplerFirstStage, DownFilterStopBandIsBelowMinus85dB)
{
    // At 88.2 kHz the down filter's stop band starts at 0.28 * 88.2 = 24.7 kHz.
    for (const double hz : { 25000.0, 30000.0, 36000.0, 43000.0 })
    {
        // A whole number of periods per analysis length, so that its alias is on a bin too.
        const auto periods = (double) std::lround (hz * analysisLength / sampleRate);
        const double w = juce::MathConstants<double>::twoPi * periods / (2.0 * analysisLength);

        AnalogOversampler o (5);
        size_t phase = 0;
        o.processFunction = [&] (AnalogOversampler::Context c)
        {
            auto& b = c.getOutputBlock();
            for (size_t i = 0; i < b.getNumSamples(); ++i, ++phase)
                b.setSample (0, (int) i, (float) std::sin (w * (double) phase));
        };
        o.setRequestedIndex (1.0f);
        o.prepare ({ sampleRate, 512, 1 });

        const auto out = tail (renderMono (o, std::vector<float> (2 * analysisLength, 0.0f), 512));
        const auto spectrum = amplitudeSpectrum (out);
        const double strongest = toDecibels (*std::max_element (spectrum.begin(), spectrum.end()));
        std::printf ("down %6.0f Hz at 2x: strongest output component %8.2f dB\n", hz, strongest);

        EXPECT_LT (strongest, -85.0) << hz << " Hz";
    }
}

} // namespace
