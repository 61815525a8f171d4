/*
 * Builds the slot menu's "Oversampling" section from the oversampler's factor table, each item
 * writing its factor index into the module's parameter through the host.
 */
#include "modules/OversampledSection.h"

namespace ViduZuvodari2
{

juce::String OversampledSection::getItemName (int index)
{
    using ModellingDSP::ZentrivoDSP::AnalogOversampler;

    // Index 0 and any index outside the factor table read as no oversampling.
    if (index <= 0 || index >= AnalogOversampler::numFactors)
        return "No Oversampling";

    return juce::String (AnalogOversampler::factors[index]) + "x Linear Phase";
}

void OversampledSection::addMenuSection (juce::PopupMenu& menu, juce::RangedAudioParameter& parameter) const
{
    menu.addSectionHeader ("Oversampling");

    // Maps the normalised value back to the parameter's index range and rounds, so the tick lands
    // on the nearest whole index.
    const int selected = juce::roundToInt (parameter.convertFrom0to1 (parameter.getValue()));

    for (int index = 0; index <= oversampler.getMaximumIndex(); ++index)
    {
        juce::PopupMenu::Item item (getItemName (index));
        item.itemID = index + 1;
        item.setTicked (index == selected);
        item.setAction (
            [&parameter, index]
            {
                parameter.beginChangeGesture();
                parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) index));
                parameter.endChangeGesture();
            });
        menu.addItem (std::move (item));
    }
}

} // namespace ViduZuvodari2
