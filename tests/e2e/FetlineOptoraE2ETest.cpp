// Fetline and Optora through the real plug-in binary (calderwyn-render building a rack that
// holds them): Fetline's settled level on a steady sine equals the module's own in-process
// result, Optora with its gain at 0 falls silent within its 20 ms ramp, and Optora half dry at
// 8x has no comb (the dry half is delayed by the oversampling latency).
#ifdef CALDERWYN_RENDER_EXECUTABLE

#include "rack/GearRegistry.h"
#include "tools/ToolTestSupport.h"
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

using namespace calderwyn::test;

namespace
{
const std::string uri = "urn:zentrivo:calderwyn";
constexpr int rate = 48000;
constexpr double pi = 3.141592653589793238;
constexpr int preroll = rate * 3 / 10;

double rmsDb (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += (double) x[n] * x[n];
    return 10.0 * std::log10 (sum / (double) (to - from));
}

std::vector<float> channel (const Audio& a, int ch)
{
    std::vector<float> x (a.frames());
    for (std::size_t n = 0; n < a.frames(); ++n)
        x[n] = a.at (n, ch);
    return x;
}

/** The module alone in this process, set as the rack entry sets it, on the same input. */
std::vector<float> inProcess (const char* id, std::initializer_list<std::pair<const char*, float>> values,
                              const Audio& input)
{
    auto module = ViduZuvodari2::GearRegistry::create (id);
    module->setRateAndBufferSizeDetails (rate, 512);
    auto& state = module->getParameterManager()->state;
    for (const auto& [pid, v] : values)
        if (auto* p = state.getParameter (pid))
            p->setValueNotifyingHost (p->convertTo0to1 (v));
    module->prepareToPlay (juce::dsp::ProcessSpec { (double) rate, 512, 2 });

    std::vector<float> l = channel (input, 0), r = channel (input, 1);
    for (std::size_t start = 0; start < l.size(); start += 512)
    {
        const auto n = std::min<std::size_t> (512, l.size() - start);
        float* channels[] = { l.data() + start, r.data() + start };
        juce::dsp::AudioBlock<float> block (channels, 2, n);
        module->process (juce::dsp::ProcessContextReplacing<float> (block));
    }
    return l;
}

/** |Pxy / Pxx| in bands of 16 bins from 100 Hz to 18 kHz (Welch, Hann segments of 4096), dB. */
std::vector<double> transferDb (const std::vector<float>& x, const std::vector<float>& y, std::size_t from)
{
    constexpr int order = 12, length = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<std::complex<double>> pxy (length / 2);
    std::vector<double> pxx (length / 2);
    std::vector<float> bx (2 * length), by (2 * length);
    for (std::size_t start = from; start + length <= std::min (x.size(), y.size()); start += length / 2)
    {
        std::fill (bx.begin(), bx.end(), 0.0f);
        std::fill (by.begin(), by.end(), 0.0f);
        for (int n = 0; n < length; ++n)
        {
            const auto w = (float) (0.5 - 0.5 * std::cos (2.0 * pi * n / length));
            bx[(std::size_t) n] = w * x[start + (std::size_t) n];
            by[(std::size_t) n] = w * y[start + (std::size_t) n];
        }
        fft.performRealOnlyForwardTransform (bx.data());
        fft.performRealOnlyForwardTransform (by.data());
        for (std::size_t k = 0; k < length / 2; ++k)
        {
            const std::complex<double> X (bx[2 * k], bx[2 * k + 1]), Y (by[2 * k], by[2 * k + 1]);
            pxy[k] += std::conj (X) * Y;
            pxx[k] += std::norm (X);
        }
    }
    std::vector<double> bands;
    const auto first = (std::size_t) std::ceil (100.0 * length / rate);
    const auto last = (std::size_t) std::floor (18000.0 * length / rate);
    for (std::size_t k = first; k + 16 <= last; k += 16)
    {
        std::complex<double> sxy = 0.0;
        double sxx = 0.0;
        for (std::size_t i = k; i < k + 16; ++i)
            sxy += pxy[i], sxx += pxx[i];
        bands.push_back (20.0 * std::log10 (std::abs (sxy) / sxx));
    }
    return bands;
}
} // namespace

TEST (FetlineThroughBinary, SettledLevelOnASineEqualsTheInProcessModule)
{
    TempFolder folder;
    const auto input = stereoSineDb (-6.0, 1000.0, 2.0);
    const auto out = renderRack (folder, uri, "Fetline:ratio=3:input=-10", input, preroll);
    ASSERT_EQ (out.audio.frames(), input.frames());

    // The rack entry sets its values as a person would, with the link on: the input at -10 dB
    // takes the output to (1 - 10/50) * -25 = -20 dB, and the stored rack keeps that.
    const auto local = inProcess ("Fetline", { { "ratio", 3.0f }, { "input", -10.0f }, { "output", -20.0f } }, input);
    const auto from = input.frames() - (std::size_t) rate / 2, to = input.frames();
    const double binary = rmsDb (channel (out.audio, 0), from, to);
    const double module = rmsDb (local, from, to);
    std::printf ("Fetline on a -6 dBFS sine: binary %.2f dB, in process %.2f dB\n", binary, module);
    EXPECT_NEAR (binary, module, 0.5);
}

TEST (OptoraThroughBinary, GainZeroIsSilentAfterTwentyMilliseconds)
{
    TempFolder folder;
    const auto input = noise (2, rate, (std::size_t) rate, 3, 0.5f);
    const auto out = renderRack (folder, uri, "Optora:gain=0", input, preroll);
    ASSERT_EQ (out.audio.frames(), input.frames());

    float peak = 0.0f;
    for (std::size_t n = (std::size_t) rate / 50; n < out.audio.frames(); ++n)
        for (int ch = 0; ch < 2; ++ch)
            peak = std::max (peak, std::abs (out.audio.at (n, ch)));
    EXPECT_LT (peak, 1.0e-6f);
}

TEST (OptoraThroughBinary, HalfDryAtEightTimesHasNoComb)
{
    TempFolder folder;
    Audio input { 2, rate, std::vector<float> ((std::size_t) rate * 2 * 2) };
    std::mt19937 random (5);
    std::normal_distribution<float> d (0.0f, 0.02f);
    for (std::size_t n = 0; n < input.frames(); ++n)
        input.samples[2 * n] = input.samples[2 * n + 1] = d (random);

    const auto out = renderRack (folder, uri, "Optora:mix=50:qxoversampling=3", input, preroll);
    ASSERT_EQ (out.audio.frames(), input.frames());
    ASSERT_GT (out.latency, 0);

    // Output against the input moved by the reported latency (what a host compensates).
    auto x = channel (input, 0), y = channel (out.audio, 0);
    y.erase (y.begin(), y.begin() + out.latency);
    const auto bands = transferDb (x, y, (std::size_t) rate / 2);
    const auto [lo, hi] = std::minmax_element (bands.begin(), bands.end());
    std::printf ("Optora mix 50 at 8x: transfer from %.2f to %.2f dB\n", *lo, *hi);
    EXPECT_LT (*hi - *lo, 1.0);
}

#endif
