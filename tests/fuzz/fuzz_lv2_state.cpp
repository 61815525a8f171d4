// The LV2 boundary: any bytes as the state string a host hands back, restored through the
// plug-in's LV2 state interface (the framework's client and its base64 decoding included),
// then a block rendered and the state saved again. Output must stay finite.
#include "e2e/LilvHost.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
struct Lv2Host
{
    Lv2Host()
    {
        std::string home = "/tmp/calderwyn-fuzz-lv2-XXXXXX";
        if (mkdtemp (home.data()) != nullptr)
            setenv ("HOME", home.c_str(), 1);
        // Only the built bundle is on the path.
        const std::string binary = CALDERWYN_LV2_BINARY;
        const auto bundle = binary.substr (0, binary.find_last_of ('/'));
        setenv ("LV2_PATH", bundle.substr (0, bundle.find_last_of ('/')).c_str(), 1);

        host = std::make_unique<calderwyn::test::LilvHost> ("urn:zentrivo:calderwyn", 48000.0, blockSize);
        if (! host->ok())
            std::abort();
        host->connectControlsAndAtoms();
        host->connectAudio ("audio_in_1", inL);
        host->connectAudio ("audio_in_2", inR);
        host->connectAudio ("audio_out_1", outL);
        host->connectAudio ("audio_out_2", outR);
        host->activate();
    }

    static constexpr int blockSize = 256;
    float inL[blockSize] {}, inR[blockSize] {}, outL[blockSize] {}, outR[blockSize] {};
    std::unique_ptr<calderwyn::test::LilvHost> host;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Lv2Host lv2;

    // Half the inputs as the host stores them (terminated), half raw.
    std::string text (reinterpret_cast<const char*> (data), size);
    const bool terminated = (size & 1) == 0;
    lv2.host->restoreStateString (text.c_str(), terminated ? size + 1 : size);

    for (int i = 0; i < Lv2Host::blockSize; ++i)
        lv2.inL[i] = lv2.inR[i] = 0.25f * std::sin (0.05f * (float) i);
    lv2.host->run (Lv2Host::blockSize);
    for (int i = 0; i < Lv2Host::blockSize; ++i)
        if (! std::isfinite (lv2.outL[i]) || ! std::isfinite (lv2.outR[i]))
            std::abort();

    lv2.host->saveStateString();
    return 0;
}
