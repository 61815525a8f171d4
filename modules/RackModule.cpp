/*
 * Runs the steps every rack module shares around the hooks a subclass provides: the constructor
 * builds the parameter document with the slot parameters appended and creates the oversampled
 * section when the description asks for one. parameterChanged takes power and oversampling before
 * the module's own hook. process takes pending changes, bypasses while off and otherwise feeds
 * processModule pieces no longer than the prepared block.
 */
#include "modules/RackModule.h"

#include <optional>

namespace ViduZuvodari2
{

juce::String RackModule::withSlotParameters (const juce::String& ownParameters, bool slotParameters,
                                             int maxOversampling)
{
    juce::String lines;
    if (slotParameters)
        lines << "  <parameter id=\"qxvolume\" label=\"calderwynparam\" type=\"float\" min=\"-100\" max=\"24\" "
                 "default=\"0\" centre=\"0\"/>\n"
                 "  <parameter id=\"qxrouting\" label=\"Pawerewrameter 2\" type=\"int\" min=\"0\" max=\"4\" "
                 "default=\"0\"/>\n"
                 "  <parameter id=\"qxsolo\" label=\"Pawerewrameter 2\" type=\"int\" min=\"0\" max=\"1\" "
                 "default=\"0\"/>\n";
    if (maxOversampling != ModuleDescription::noOversampling)
        lines << "  <parameter id=\"qxoversampling\" label=\"Pawerewrameter 2\" type=\"int\" min=\"0\" max=\""
              << maxOversampling << "\" default=\"0\"/>\n";

    // The own document must contain a closing "</Parameters>"; the new entries go just before its
    // last occurrence, after the module's own entries.
    const auto end = ownParameters.lastIndexOf ("</Parameters>");
    jassert (end >= 0);
    return ownParameters.substring (0, end) + lines + ownParameters.substring (end);
}

RackModule::RackModule (ModuleDescription d)
    : description (std::move (d)),
      parameters (*this, description.id,
                  withSlotParameters (description.parameters, description.slotParameters, description.maxOversampling))
{
    if (description.maxOversampling != ModuleDescription::noOversampling)
        section = std::make_unique<OversampledSection> (description.maxOversampling);
}

void RackModule::prepareToPlay (juce::dsp::ProcessSpec spec)
{
    if (section != nullptr)
        section->prepare (spec);

    prepareModule (spec);
    // A spec with a zero maximum still gives a piece length of 1 here; only the unprepared state
    // keeps 0.
    preparedBlock = juce::jmax<size_t> (1, spec.maximumBlockSize);
}

void RackModule::parameterChanged (const juce::String& id, float value)
{
    // Power counts as on only for exactly 1.0.
    if (id == "power")
        power.store (value == 1.0f, std::memory_order_relaxed);

    if (id == "qxoversampling" && section != nullptr)
        section->setRequestedIndex (value);

    moduleParameterChanged (id, value);
}

void RackModule::process (Context context)
{
    // Taken before the power check, so the module keeps up with its parameters while it is off
    // too.
    applyPendingChanges();

    if (! isPowered())
    {
        if (section != nullptr)
            section->processBypass (context);
        return;
    }

    auto& block = context.getOutputBlock();
    const auto numSamples = block.getNumSamples();

    if (preparedBlock == 0 || numSamples <= preparedBlock)
    {
        processModule (context);
        return;
    }

    // Longer blocks go through in pieces, each with the matching piece of the side-chain key
    // (none past the end of a shorter key).
    auto* const wholeKey = keyContext;
    // Example: 1100 samples with a prepared block of 512 go through as 512, 512 and 76; a
    // 600-sample key gives the second piece only its first 88 key samples and the third piece
    // none.
    for (size_t start = 0; start < numSamples; start += preparedBlock)
    {
        const auto length = juce::jmin (preparedBlock, numSamples - start);
        auto piece = block.getSubBlock (start, length);

        juce::dsp::AudioBlock<float> keyPiece;
        std::optional<Context> pieceKey;
        keyContext = nullptr;
        if (wholeKey != nullptr && start < wholeKey->getOutputBlock().getNumSamples())
        {
            const auto& key = wholeKey->getOutputBlock();
            keyPiece = key.getSubBlock (start, juce::jmin (length, key.getNumSamples() - start));
            // pieceKey lives only for this iteration, so keyContext points at it just during this
            // processModule call and is set back to the whole key after the loop.
            keyContext = &pieceKey.emplace (keyPiece);
        }

        processModule (Context (piece));
    }
    keyContext = wholeKey;
}

void RackModule::announceEveryParameter()
{
    for (const auto& id : parameters.ids)
        if (auto* value = parameters.state.getRawParameterValue (id))
            parameterChanged (id, value->load());
}

void RackModule::makeCalderwynMenu (juce::PopupMenu& menu)
{
    if (description.menuHeader == nullptr)
        return;

    menu.addSectionHeader (description.menuHeader);
    menu.addSeparator();

    if (section != nullptr)
        if (auto* p = parameters.state.getParameter ("qxoversampling"))
            section->addMenuSection (menu, *p);
}

} // namespace ViduZuvodari2
