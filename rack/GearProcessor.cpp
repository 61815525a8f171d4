/*
 * Gives the empty module one int "power" parameter (-1..1, default -1) under state type "none",
 * and a panel layout without components.
 */
#include "rack/GearProcessor.h"

namespace ViduZuvodari2
{

namespace
{
    const char* blankParameters = R"(<Parameters>
  <parameter id="power" label="Power" type="int" min="-1" max="1" default="-1"/>
</Parameters>)";
}

BlankFXProcessor::BlankFXProcessor()
    : parameters (*this, "none", blankParameters)
{
}

juce::String BlankFXProcessor::getGUI()
{
    return R"(<Components name="BlankFX" width="200" height="400"/>)";
}

} // namespace ViduZuvodari2
