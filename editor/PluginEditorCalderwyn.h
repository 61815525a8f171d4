#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class ViduZuvodari2AudioProcessor;

/** The editor window. Holds only references into the processor and may come and go while it lives. */
class PluginEditorCalderwyn : public juce::AudioProcessorEditor
{
public:
    explicit PluginEditorCalderwyn (ViduZuvodari2AudioProcessor& processor);
    ~PluginEditorCalderwyn() override = default;

    void paint (juce::Graphics& g) override;

private:
    ViduZuvodari2AudioProcessor& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditorCalderwyn)
};
