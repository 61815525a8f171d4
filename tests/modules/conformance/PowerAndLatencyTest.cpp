// Power off and latency of every built module. Switched off, a module passes its input on
// untouched, delayed by exactly the latency it reports (so that switching it does not move
// the rest of the session); and the latency it reports is the delay of an impulse measured
// through it, at every oversampling choice it offers.
#include "ConformanceSupport.h"

using namespace calderwyn::test;
using namespace calderwyn::test::conformance;

namespace
{
constexpr int block = 256;

class ModulePowerAndLatency : public ::testing::TestWithParam<std::string>
{
protected:
    /** Runs `seconds` of noise (or silence) in blocks. */
    static void runFor (ModuleDriver& m, double seconds, bool silent)
    {
        const int total = (int) (seconds * m.sampleRate);
        juce::AudioBuffer<float> buffer (2, block);
        std::uint32_t seed = 77;
        for (int done = 0; done < total; done += block)
        {
            if (silent)
                buffer.clear();
            else
                fillNoise (buffer, seed++, 0.25f);
            m.process (buffer, 2, 0, block);
        }
    }

    /** Position of the largest output sample minus the position of an input impulse. */
    static int measureImpulseDelay (ModuleDriver& m, int channel)
    {
        const int impulseAt = 1000, length = 16384;
        juce::AudioBuffer<float> buffer (2, length);
        buffer.clear();
        buffer.setSample (channel, impulseAt, 0.5f);

        for (int start = 0; start < length; start += block)
            m.process (buffer, 2, start, std::min (block, length - start));

        int peak = 0;
        for (int i = 1; i < length; ++i)
            if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, peak)))
                peak = i;
        EXPECT_GT (std::abs (buffer.getSample (channel, peak)), 0.05f) << "the impulse did not come through";
        return peak - impulseAt;
    }
};
} // namespace

TEST_P (ModulePowerAndLatency, ReportedLatencyIsTheImpulseDelay)
{
    const auto& row = rowFor (GetParam());

    // Measured at rates where the defaults' band limits (a 22 kHz low-pass, say) sit at or
    // near Nyquist: the module's own filters then leave the impulse's peak where the
    // latency puts it, instead of adding their group delay (a 22 kHz low-pass delays the
    // peak of an impulse by a sample at 96 kHz, which is delay but not latency).
    for (const double rate : { 22050.0, 44100.0, 48000.0 })
    {
        ModuleDriver m (GetParam());
        m.prepare (rate, block);
        const auto parameters = ownParameters (*m.parameters);
        for (const auto& [id, value] : impulseMeasuringSettings (row))
            for (const auto& p : parameters)
                if (p.id == id)
                    setParameter (p, value);

        const int choices = row.oversamples() ? row.maxOversampling : 0;
        for (int choice = 0; choice <= choices; ++choice)
        {
            if (row.oversamples())
            {
                for (const auto& p : parameters)
                    if (p.id == "qxoversampling")
                        setParameter (p, (float) choice);
                runFor (m, 0.6, true); // the change fades out, switches and fades back in
            }

            for (const int channel : { 0, 1 })
            {
                runFor (m, 0.2, true);
                EXPECT_EQ (measureImpulseDelay (m, channel), m.module->getLatency())
                    << rate << " Hz, oversampling choice " << choice << ", channel " << channel;
            }
        }
    }
}

TEST_P (ModulePowerAndLatency, SwitchedOffPassesTheInputOnDelayedByTheLatency)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        ModuleDriver m (GetParam());
        m.prepare (rate, block);

        // Move every continuous parameter, so that "untouched" cannot come from neutral settings.
        const auto parameters = ownParameters (*m.parameters);
        for (const auto& p : parameters)
            if (dynamic_cast<juce::AudioParameterFloat*> (p.parameter) != nullptr && ! p.id.startsWith ("qx"))
                setParameter (p, p.minimum + 0.3f * (p.maximum - p.minimum));

        runFor (m, 0.1, false);
        for (const auto& p : parameters)
            if (p.id == "power")
                setParameter (p, 0.0f);
        runFor (m, 0.5, false); // any fade into the bypass is over

        const int latency = m.module->getLatency();
        const int length = 8192;
        juce::AudioBuffer<float> input (2, length), output (2, length);
        fillNoise (input, 31, 0.5f);
        output.makeCopyOf (input);
        for (int start = 0; start < length; start += block)
            m.process (output, 2, start, std::min (block, length - start));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = latency; i < length; ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i - latency))
                    << rate << " Hz, channel " << ch << ", sample " << i << " (latency " << latency << ")";
    }
}

CALDERWYN_FOR_EVERY_BUILT_MODULE (ModulePowerAndLatency);
