#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace calderwyn
{
/**
    Replaces `target` with `data` so that an interruption never leaves a half-written
    file: the bytes go to a temporary file beside it, which is then renamed over it.
    Returns false (and leaves `target` as it was) when anything fails; `reason`, when given,
    then says why in words a person can act on.
*/
bool replaceFileSafely (const juce::File& target, const void* data, size_t size, juce::String* reason = nullptr);
} // namespace calderwyn
