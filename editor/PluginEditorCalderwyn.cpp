#include "editor/PluginEditorCalderwyn.h"

#include "core/PluginProcessorCalderwyn.h"

PluginEditorCalderwyn::PluginEditorCalderwyn (ViduZuvodari2AudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      owner (p)
{
    setSize (960, 540);
}

void PluginEditorCalderwyn::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1d1f22));
    g.setColour (juce::Colours::white);
    g.setFont (20.0f);
    g.drawText (owner.getName(), getLocalBounds(), juce::Justification::centred);
}
