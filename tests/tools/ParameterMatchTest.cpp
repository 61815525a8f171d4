/*
 * Checks two lookups that turn user-facing names into plug-in parameters. propertyId shortens a
 * property URI to an id, given the plug-in's URI. findParameter resolves a typed name against a
 * list of ParameterTarget entries and returns an index, or -1 with an error text that explains the
 * failure. The cases fix the order of precedence: property id, then port symbol, then property
 * label, then port name, and only when nothing matches exactly, the same tiers again ignoring
 * letter case.
 */
#include "render/ParameterMatch.h"

#include <gtest/gtest.h>

using calderwyn::render::findParameter;
using calderwyn::render::ParameterTarget;
using calderwyn::render::propertyId;
using Kind = ParameterTarget::Kind;

TEST (ParameterMatch, PropertyIdIsTheFragmentAfterThePluginUri)
{
    struct Case
    {
        const char* property;
        const char* plugin;
        const char* id;
    };

    // When the property begins with the plug-in URI followed by '#', ':' or '/', the remainder is
    // the id. For example, "urn:zentrivo:calderwyn:Automation12" minus the prefix and ':' gives
    // "Automation12".
    const Case cases[] = {
        { "urn:zentrivo:calderwyn#inVolume", "urn:zentrivo:calderwyn", "inVolume" },
        { "urn:zentrivo:calderwyn:inVolume", "urn:zentrivo:calderwyn", "inVolume" },
        { "urn:zentrivo:calderwyn:Automation12", "urn:zentrivo:calderwyn", "Automation12" },
        { "http://lv2plug.in/plugins/eg-params#float", "http://lv2plug.in/plugins/eg-params", "float" },
        { "http://example.org/plugin/gain", "http://example.org/plugin", "gain" },
        // Properties outside the plug-in's URI: what follows the last '#', else '/' or ':'.
        { "http://example.org/other#gain", "urn:zentrivo:calderwyn", "gain" },
        { "http://example.org/ns/drive", "urn:p", "drive" },
        { "urn:other:mix", "urn:p", "mix" },
        // A longer URI that merely starts with the plug-in's is not a child of it.
        { "urn:zentrivo:calderwynX", "urn:zentrivo:calderwyn", "calderwynX" },
    };

    // Streaming c.property names the failing URI in the test output.
    for (const auto& c : cases)
        EXPECT_EQ (propertyId (c.property, c.plugin), c.id) << c.property;
}

TEST (ParameterMatch, NamesResolveByTierThenIgnoringCase)
{
    // Each entry reads as kind, property URI (empty for ports), id or symbol, then label or name.
    // Entries 2 and 3, 4 and 6, and 1 and 5 share text so that each pair decides between two
    // adjacent tiers.
    const std::vector<ParameterTarget> targets = {
        { Kind::property, "urn:p#inVolume", "inVolume", "Input Volume" },    // 0
        { Kind::property, "urn:p:outVolume", "outVolume", "Output Volume" }, // 1
        { Kind::property, "urn:p#power", "power", "Power" },                 // 2
        { Kind::controlPort, "", "power", "Power switch" },                  // 3
        { Kind::controlPort, "", "threshold", "Threshold" },                 // 4
        { Kind::controlPort, "", "gain", "Output Volume" },                  // 5
        { Kind::property, "urn:p#drive", "drive", "threshold" },             // 6
    };

    struct Case
    {
        const char* name;
        int expected;
    };

    const Case cases[] = {
        { "inVolume", 0 },      { "outVolume", 1 }, // ':' separator
        { "Input Volume", 0 },                      // property label
        { "power", 2 },                             // property id beats the port symbol of the same text
        { "threshold", 4 },                         // port symbol beats a property label of the same text
        { "Output Volume", 1 },                     // property label beats a port name
        { "Power switch", 3 },                      // port name
        { "gain", 5 },          { "INVOLUME", 0 },  // no exact match: letter case ignored
        { "THRESHOLD", 4 },     { "power SWITCH", 3 },
    };

    for (const auto& c : cases)
    {
        // On success the index is set and the error stays empty; printing the error on failure
        // shows why no match was made.
        const auto match = findParameter (targets, c.name);
        EXPECT_EQ (match.index, c.expected) << c.name << ": " << match.error;
        EXPECT_TRUE (match.error.empty()) << c.name;
    }
}

TEST (ParameterMatch, AmbiguousAndUnknownNamesAreErrorsThatSayWhy)
{
    const std::vector<ParameterTarget> targets = {
        { Kind::property, "urn:p#mixA", "mixA", "Mix" },
        { Kind::property, "urn:p#mixB", "mixB", "Mix" },
        { Kind::controlPort, "", "gain", "Gain" },
    };

    // Both properties carry the label "Mix" at the same tier, so neither wins and the result is
    // -1. The error lists both URIs so the user can name one directly.
    const auto ambiguous = findParameter (targets, "Mix");
    EXPECT_EQ (ambiguous.index, -1);
    EXPECT_NE (ambiguous.error.find ("ambiguous"), std::string::npos);
    EXPECT_NE (ambiguous.error.find ("urn:p#mixA"), std::string::npos);
    EXPECT_NE (ambiguous.error.find ("urn:p#mixB"), std::string::npos);

    // The error for an unknown name quotes it and lists every id and symbol in target order,
    // comma-separated.
    const auto unknown = findParameter (targets, "nope");
    EXPECT_EQ (unknown.index, -1);
    EXPECT_NE (unknown.error.find ("'nope'"), std::string::npos);
    EXPECT_NE (unknown.error.find ("mixA, mixB, gain"), std::string::npos);

    // An empty list and an empty name both give -1; the error text is not checked for these.
    EXPECT_EQ (findParameter ({}, "gain").index, -1);
    EXPECT_EQ (findParameter (targets, "").index, -1);
}
