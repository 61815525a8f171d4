#pragma once

#include "dsp/FilterDesign.h"
#include "dsp/FilterKernels.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace ModellingDSP::ZentrivoDSP
{

/**
    N second-order sections in series, run on two channels at once (one lane per channel).

    Each section is the direct form I of the filter blocks, y = b0 x + b1 x1 + b2 x2 - a1 y1
    - a2 y2, in double precision, and hands its output on as a float, as a block's
    per-sample process does: the same operations in the same order, so a cascade gives
    exactly the bits of its sections run block after block through `RBJMatchedSample`.

    Only the order of the work differs. Block after block, every sample waits for the
    feedback of the one before; sample by sample through all sections, every section waits
    for the one before it. Here the sections run as a pipeline over pairs of samples: in
    step u section k works on pair u - k, so the sections of a step do not depend on each
    other and the processor overlaps them, and a section's history stays in registers
    between the two samples of its pair. The pipeline fills and drains inside every block,
    so it adds no latency. (The mono path runs sample by sample: one lane, no pairs.)

    A section whose coefficients are exactly the identity (b0 = 1, everything else 0: what
    the designs give for a peaking or shelving band at 0 dB) computes y = x exactly, so it
    is skipped: the cascade runs only the others, and the skipped section's history is set
    at the end of the block to what running it would have left (its last inputs, which are
    also its last outputs), so that it continues exactly as the running section would once
    it is designed to something else. The output is the same bits as running every section
    (for finite input; a running identity would turn an input of -0 into +0).

    A history that is no longer finite (a NaN or an Inf reached the input) is cleared at
    the end of the block, so the output is finite again from the next block on.

    Single-threaded: the owner sets coefficients on the thread that processes.
*/
template <int N> class StereoBiquadCascade
{
    static_assert (N >= 2, "a cascade has at least two sections");

public:
    using Biquad = ModellingDSP::ZentrivoDSP::FilterDesign::Biquad;

    StereoBiquadCascade() noexcept
    {
        for (int k = 0; k < N; ++k)
            setCoefficients (k, Biquad {}); // pass-through until designed
        clear();
    }

    void setCoefficients (int section, const Biquad& c) noexcept
    {
        auto& s = sections[(size_t) section];
        s.b0 = pair (c.b0);
        s.b1 = pair (c.b1);
        s.b2 = pair (c.b2);
        s.a1 = pair (c.a1);
        s.a2 = pair (c.a2);

        active[(size_t) section] = ! (c.b0 == 1.0 && c.b1 == 0.0 && c.b2 == 0.0 && c.a1 == 0.0 && c.a2 == 0.0);
        numActive = (int) std::count (active.begin(), active.end(), true);
    }

    /** True when the section is designed as the identity and skipped. */
    bool isSkipped (int section) const noexcept { return ! active[(size_t) section]; }

    void clear() noexcept
    {
        for (auto& h : history)
            h.x1 = h.x2 = h.y1 = h.y2 = pair (0.0);
    }

    /** Channel 0 through lane 0 and channel 1 through lane 1; a one-channel block leaves
        lane 1 untouched, and channels past the second are left alone. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
    {
        auto& block = context.getOutputBlock();
        const auto numSamples = block.getNumSamples();

        if (block.getNumChannels() == 0 || numSamples == 0)
            return;

        float* left = block.getChannelPointer (0);
        float* right = block.getNumChannels() == 1 ? nullptr : block.getChannelPointer (1);

        if (numActive == N)
        {
            if (right == nullptr)
                runMono (sections.data(), history.data(), (size_t) N, left, numSamples);
            else
                runStereo<(size_t) N> (sections.data(), history.data(), left, right, numSamples);
        }
        else
        {
            processSkippingIdentities (left, right, numSamples);
        }

        clearNonFiniteLanes();
    }

private:
    typedef double Pair __attribute__ ((vector_size (16)));
    typedef float FloatPair __attribute__ ((vector_size (8)));

    static Pair pair (double v) noexcept { return Pair { v, v }; }

    struct Section
    {
        Pair b0, b1, b2, a1, a2;
    };

    /** A section's last two inputs (as the floats it received) and last two outputs. */
    struct History
    {
        Pair x1, x2, y1, y2;
    };

    /** Rounds each lane to float precision: what a block hands to the next block. (Written
        as vector conversions: GCC 12 drops the rounding when it is written lane by lane.) */
    static Pair toFloatPrecision (Pair v) noexcept
    {
        return __builtin_convertvector(__builtin_convertvector(v, FloatPair), Pair);
    }

    /** One sample through section k: y from the input x, the histories moved on. */
    static Pair tick (const Section& c, History& s, Pair x) noexcept
    {
        const Pair y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }

    template <size_t M, typename Function, size_t... J>
    static void forEachSectionDescending (Function&& f, std::index_sequence<J...>) noexcept
    {
        (f (std::integral_constant<size_t, M - 1 - J> {}), ...);
    }

    /** M sections (coefficients c, histories hist) as the pipeline described above. */
    template <size_t M>
    static void runStereo (const Section* c, History* hist, float* left, float* right, size_t numSamples) noexcept
    {
        std::array<History, M> h; // locals: the compiler keeps what it can in registers
        std::copy (hist, hist + M, h.begin());

        // In step u section k takes pair u - k; waiting[k] holds the pair it takes.
        std::array<std::array<Pair, 2>, M> waiting {};

        const auto n = (std::ptrdiff_t) numSamples;
        const auto pairs = (n + 1) / 2;
        const bool oddEnd = (n & 1) != 0;
        const std::ptrdiff_t steps = pairs + (std::ptrdiff_t) M - 1;

        // Section k on pair p; `both` is false only for an odd sample at the end of the block.
        auto run = [&] (size_t k, std::ptrdiff_t p, bool both) noexcept
        {
            const auto i = 2 * p;
            Pair in0, in1;

            if (k == 0)
            {
                in0 = Pair { (double) left[i], (double) right[i] };
                in1 = both ? Pair { (double) left[i + 1], (double) right[i + 1] } : in0;
            }
            else
            {
                in0 = waiting[k][0];
                in1 = waiting[k][1];
            }

            const Pair y0 = tick (c[k], h[k], in0);
            const Pair y1 = both ? tick (c[k], h[k], in1) : y0;

            if (k == M - 1)
            {
                left[i] = (float) y0[0];
                right[i] = (float) y0[1];
                if (both)
                {
                    left[i + 1] = (float) y1[0];
                    right[i + 1] = (float) y1[1];
                }
            }
            else
            {
                waiting[k + 1][0] = toFloatPrecision (y0);
                waiting[k + 1][1] = toFloatPrecision (y1);
            }
        };

        for (std::ptrdiff_t u = 0; u < steps; ++u)
        {
            const auto first = std::max<std::ptrdiff_t> (0, u - pairs + 1);
            const auto last = std::min<std::ptrdiff_t> ((std::ptrdiff_t) M - 1, u);
            const bool anyOdd = oddEnd && u - first == pairs - 1;

            // From the last section to the first, so that each one takes its pair before the
            // section before it hands over the next one.
            if (first == 0 && last == (std::ptrdiff_t) M - 1 && ! anyOdd)
            {
                // Spelled out section by section, so each one's branches fold away.
                forEachSectionDescending<M> ([&] (auto k) { run (k, u - (std::ptrdiff_t) k, true); },
                                             std::make_index_sequence<M> {});
            }
            else
            {
                for (auto k = last; k >= first; --k)
                    run ((size_t) k, u - k, ! (oddEnd && u - k == pairs - 1));
            }
        }

        std::copy (h.begin(), h.end(), hist);
    }

    /** M sections on lane 0 only, sample by sample. */
    static void runMono (const Section* sectionsToRun, History* hist, size_t M, float* samples,
                         size_t numSamples) noexcept
    {
        struct Lane
        {
            double x1, x2, y1, y2;
        };

        std::array<Lane, (size_t) N> h;
        for (size_t k = 0; k < M; ++k)
            h[k] = { hist[k].x1[0], hist[k].x2[0], hist[k].y1[0], hist[k].y2[0] };

        for (size_t i = 0; i < numSamples; ++i)
        {
            double x = (double) samples[i];

            for (size_t k = 0; k < M; ++k)
            {
                const auto& c = sectionsToRun[k];
                auto& s = h[k];
                const double y = c.b0[0] * x + c.b1[0] * s.x1 + c.b2[0] * s.x2 - c.a1[0] * s.y1 - c.a2[0] * s.y2;
                s.x2 = s.x1;
                s.x1 = x;
                s.y2 = s.y1;
                s.y1 = y;
                x = (double) (float) y;
            }

            samples[i] = (float) x;
        }

        for (size_t k = 0; k < M; ++k)
        {
            hist[k].x1[0] = h[k].x1;
            hist[k].x2[0] = h[k].x2;
            hist[k].y1[0] = h[k].y1;
            hist[k].y2[0] = h[k].y2;
        }
    }

    using StereoRunner = void (*) (const Section*, History*, float*, float*, size_t) noexcept;

    template <size_t... M>
    static constexpr std::array<StereoRunner, sizeof...(M)> makeRunners (std::index_sequence<M...>) noexcept
    {
        return { { &runStereo<M + 1>... } };
    }

    /** Only the sections that are not the identity run, gathered in order; each skipped one
        then takes as its history the last samples that reached it (the output of the last
        running section before it, as the float handed on, or the block's input). */
    void processSkippingIdentities (float* left, float* right, size_t numSamples) noexcept
    {
        const int lanes = right != nullptr ? 2 : 1;

        // What enters the first section, before the block is overwritten in place.
        Pair in1 = pair (0.0), in2 = pair (0.0);
        if (numSamples >= 1)
            in1 = Pair { (double) left[numSamples - 1], right != nullptr ? (double) right[numSamples - 1] : 0.0 };
        if (numSamples >= 2)
            in2 = Pair { (double) left[numSamples - 2], right != nullptr ? (double) right[numSamples - 2] : 0.0 };

        std::array<Section, (size_t) N> gathered;
        std::array<History, (size_t) N> gatheredHistory;
        size_t m = 0;
        for (size_t k = 0; k < (size_t) N; ++k)
            if (active[k])
            {
                gathered[m] = sections[k];
                gatheredHistory[m] = history[k];
                ++m;
            }

        if (m > 0)
        {
            if (right == nullptr)
            {
                runMono (gathered.data(), gatheredHistory.data(), m, left, numSamples);
            }
            else
            {
                static constexpr auto runners = makeRunners (std::make_index_sequence<(size_t) N> {});
                runners[m - 1](gathered.data(), gatheredHistory.data(), left, right, numSamples);
            }
        }

        // The two last samples flowing between the sections, as each section receives them.
        Pair flow1 = in1, flow2 = in2;
        size_t j = 0;

        for (size_t k = 0; k < (size_t) N; ++k)
        {
            auto& h = history[k];

            if (active[k])
            {
                const auto& ran = gatheredHistory[j++];
                for (int lane = 0; lane < lanes; ++lane)
                {
                    h.x1[lane] = ran.x1[lane];
                    h.x2[lane] = ran.x2[lane];
                    h.y1[lane] = ran.y1[lane];
                    h.y2[lane] = ran.y2[lane];
                }
                flow1 = toFloatPrecision (h.y1);
                flow2 = toFloatPrecision (h.y2);
                continue;
            }

            // An identity's output is its input: after two or more samples both histories hold
            // the last two samples that reached it; after one, the older ones move back.
            for (int lane = 0; lane < lanes; ++lane)
            {
                if (numSamples >= 2)
                {
                    h.x2[lane] = h.y2[lane] = flow2[lane];
                }
                else
                {
                    h.x2[lane] = h.x1[lane];
                    h.y2[lane] = h.y1[lane];
                }
                h.x1[lane] = h.y1[lane] = flow1[lane];
            }

            // What the next section receives is what this one received.
            if (numSamples < 2)
                flow2 = h.x2;
        }
    }

    void clearNonFiniteLanes() noexcept
    {
        using ModellingDSP::ZentrivoDSP::isSaneOutput;

        for (int lane = 0; lane < 2; ++lane)
        {
            bool sane = true;
            for (const auto& h : history)
                sane = sane && isSaneOutput (h.x1[lane]) && isSaneOutput (h.x2[lane]) && isSaneOutput (h.y1[lane])
                    && isSaneOutput (h.y2[lane]);

            if (! sane)
                for (auto& h : history)
                    h.x1[lane] = h.x2[lane] = h.y1[lane] = h.y2[lane] = 0.0;
        }
    }

    std::array<Section, (size_t) N> sections {};
    std::array<History, (size_t) N> history {};
    std::array<bool, (size_t) N> active {};
    int numActive = 0;
};

} // namespace ModellingDSP::ZentrivoDSP
