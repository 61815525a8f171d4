#pragma once

// What the patched LV2 client tells the processor about the host's side-chain ports. Declared
// without the framework's headers, which the client translation unit must include in its own
// order.

namespace juce
{
class AudioProcessor;
}

namespace calderwyn
{
/** Called by the client's run() every block; the library only ever hosts our processor. */
void noteSideChainConnection (juce::AudioProcessor& processor, bool connected) noexcept;
} // namespace calderwyn
