#pragma once

#include "gui/GraphicLoader.h"

/** The graphics cache the build made, loaded once per test program. */
inline const GraphicLoader& builtCache()
{
    static GraphicLoader loader = []
    {
        GraphicLoader l;
        l.loadImages (juce::File (CALDERWYN_ARTWORK_DIR "/mixgfx.dat"));
        return l;
    }();
    return loader;
}
