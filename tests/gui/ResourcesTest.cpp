// Compiled-in icons and fonts, the resource identifier rule and fetchImage.
#include "gui/Resources.h"
#include "BinaryData.h"
#include "binarydata/Identifier.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

TEST (Resources, IconsAndFontsRoundTripByteForByte)
{
    // Each listed icon is looked up by its file name through BinaryRawData and compared byte for
    // byte with the matching file in the artwork icons folder.
    const juce::File icons (CALDERWYN_ARTWORK_DIR "/icons");
    const char* names[] = { "PowerIconBlue.png",  "PowerIconOff.png", "SIcon.png",    "SIconOff.png",
                            "ArrowF.png",         "ArrowB.png",       "MenuIcon.png", "DownIcon.png",
                            "CogIcon.png",        "TrashIcon.png",    "TextIcon.png", "ResizeIcon.png",
                            "HelpIcon.png",       "SearchIcon.png",   "HideIcon.png", "FadersIcon.png",
                            "FolderBackIcon.png", "FolderIcon.png" };
    // The list below holds 18 names, so an icon that is compiled in but missing from this list
    // fails here even though the loop would pass.
    EXPECT_EQ (BinaryData::namedResourceListSize, 18);
    for (auto* name : names)
    {
        ZentrivoGUI::Resources::BinaryRawData raw (name);
        // The assertion ends the iteration before a MemoryBlock is built from a null pointer, and
        // the streamed name shows which icon is missing.
        ASSERT_NE (raw.data, nullptr) << name;
        // The int size is cast to size_t for the MemoryBlock constructor.
        EXPECT_EQ (juce::MemoryBlock (raw.data, (size_t) raw.size), fileBytes (icons.getChildFile (name))) << name;
    }
    const juce::File fonts (CALDERWYN_FONT_DIR);
    // Pairs each compiled font array and its size with its path under the font folder, so the
    // fonts are checked straight from fontData rather than through a name lookup.
    struct Font
    {
        const char* data;
        int size;
        const char* file;
    };
    const Font table[] = {
        { fontData::MontserratMedium_ttf, fontData::MontserratMedium_ttfSize, "500Medium/Montserrat_500Medium.ttf" },
        { fontData::MontserratLight_ttf, fontData::MontserratLight_ttfSize, "300Light/Montserrat_300Light.ttf" },
        { fontData::MontserratThin_ttf, fontData::MontserratThin_ttfSize, "100Thin/Montserrat_100Thin.ttf" },
        { fontData::MontserratRegular_ttf, fontData::MontserratRegular_ttfSize,
          "400Regular/Montserrat_400Regular.ttf" },
    };
    for (auto& f : table)
        EXPECT_EQ (juce::MemoryBlock (f.data, (size_t) f.size), fileBytes (fonts.getChildFile (f.file))) << f.file;
}

TEST (Resources, IdentifiersFollowTheResourceCompilerRule)
{
    // Each case shows one part of the rule: characters that are not letters or digits become
    // underscores, a leading digit gets an underscore in front ("3d.png" to "_3d_png"), and an
    // empty name gives "_".
    const std::pair<const char*, const char*> cases[] = {
        { "My Icon.png", "My_Icon_png" },   { "3d.png", "_3d_png" },
        { "CogIcon.png", "CogIcon_png" },   { "a-b.c.png", "a_b_c_png" },
        { "Ubuntu-M.ttf", "Ubuntu_M_ttf" }, { "", "_" },
    };
    for (auto& [file, id] : cases)
        EXPECT_EQ (calderwyn::binarydata::identifierFor (file), id) << file;

    // Starting at -1 proves that the lookup itself writes a positive size.
    int size = -1;
    ASSERT_NE (BinaryData::getNamedResource ("CogIcon_png", size), nullptr);
    EXPECT_GT (size, 0);
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("CogIcon_png"), "CogIcon.png");
    EXPECT_EQ (BinaryData::getNamedResource ("CogIcon.png", size), nullptr); // file names are not identifiers
    // A failed lookup still writes the size, resetting it to 0.
    EXPECT_EQ (size, 0);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("Nothing_png"), nullptr);
    // A null name returns null rather than being dereferenced.
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
}

TEST (Resources, FetchImageCutsAtNamesOnlyWithAFolder)
{
    // Brings up the JUCE GUI state for the length of the test, before any image is decoded.
    juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        const char* name;
        const char* folder;
        bool found;
    };
    // The cases show the rules: a name starting with "@" is found only when a folder is given;
    // without "@", a path is taken whole and not found; and the lookup is case-sensitive.
    const Case cases[] = {
        { "CogIcon.png", "", true },
        { "CogIcon.png", "Icons", true },
        { "@Graphics/Icons/CogIcon.png", "Icons", true },
        { "@Graphics/Icons/CogIcon.png", "", false },
        { "Graphics/Icons/CogIcon.png", "Icons", false }, // no "@": the whole name
        { "cogicon.png", "", false },
        { "NoSuchIcon.png", "Icons", false },
    };
    for (auto& c : cases)
    {
        auto image = ZentrivoGUI::Resources::fetchImage (c.name, c.folder);
        EXPECT_EQ (image.isValid(), c.found) << c.name << " in \"" << c.folder << "\"";
        if (c.found)
        {
            // Every found case here is CogIcon, which decodes 64 pixels wide.
            EXPECT_EQ (image.getWidth(), 64);
        }
    }
    // An unknown name gives null data and a size of 0, not an error.
    EXPECT_EQ (ZentrivoGUI::Resources::BinaryRawData ("NoSuchIcon.png").data, nullptr);
    EXPECT_EQ (ZentrivoGUI::Resources::BinaryRawData ("NoSuchIcon.png").size, 0);
}

TEST (Resources, TheInterfaceTypefaceIsMontserratMedium)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // InterfaceTypeface is held through SharedResourcePointer, so every pointer in the process
    // shares one instance while any of them is alive.
    juce::SharedResourcePointer<ZentrivoGUI::Resources::InterfaceTypeface> font;
    auto typeface = font->get();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Montserrat");
    EXPECT_EQ (typeface->getStyle(), "Medium");
    juce::SharedResourcePointer<ZentrivoGUI::Resources::InterfaceTypeface> again;
    // Comparing raw pointers shows that the second holder gets the same typeface object, not a
    // freshly loaded copy.
    EXPECT_EQ (again->get().get(), typeface.get());
}
