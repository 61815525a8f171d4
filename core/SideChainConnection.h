#pragma once

// What the patched plug-in clients tell the processor about the host's side-chain: the LV2
// client whether a side-chain port is connected, the VST3 client whether the host passed the
// side-chain bus. Declared without the framework's headers, which the client translation units
// must include in their own order.

namespace juce
{
class AudioProcessor;
}

namespace calderwyn
{
/** Called by the client's run() every block; the library only ever hosts our processor. */
void noteSideChainConnection (juce::AudioProcessor& processor, bool connected) noexcept;
} // namespace calderwyn
