/*
 * Matches a --set name against the plug-in's parameter targets and derives the short id of a
 * property URI. findParameter builds eight tests ordered from most to least specific and runs each
 * over the whole target list. It stops at the first test that matches anything: one hit gives its
 * index, several give an error naming each. Case folding is per byte through tolower, so only
 * single-byte letters compare without case.
 */
#include "render/ParameterMatch.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace calderwyn::render
{

std::string propertyId (const std::string& propertyUri, const std::string& pluginUri)
{
    // The plug-in prefix applies only when something follows the separator: with plugin "urn:p",
    // "urn:p#gain" gives "gain", while "urn:p#" falls through to the general rule.
    if (! pluginUri.empty() && propertyUri.size() > pluginUri.size() + 1
        && propertyUri.compare (0, pluginUri.size(), pluginUri) == 0)
    {
        const auto separator = propertyUri[pluginUri.size()];

        if (separator == '#' || separator == ':' || separator == '/')
            return propertyUri.substr (pluginUri.size() + 1);
    }

    // General rule: cut after the last '#'; without one, after whichever of the last '/' and last
    // ':' comes later, so "urn:x/a:b" gives "b"; a URI with none comes back whole.
    auto cut = propertyUri.rfind ('#');

    if (cut == std::string::npos)
    {
        const auto slash = propertyUri.rfind ('/');
        const auto colon = propertyUri.rfind (':');

        if (slash != std::string::npos && colon != std::string::npos)
            cut = std::max (slash, colon);
        else
            cut = slash != std::string::npos ? slash : colon;
    }

    return cut == std::string::npos ? propertyUri : propertyUri.substr (cut + 1);
}

namespace
{
    bool equalIgnoringCase (const std::string& a, const std::string& b)
    {
        if (a.size() != b.size())
            return false;

        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower (static_cast<unsigned char> (a[i])) != std::tolower (static_cast<unsigned char> (b[i])))
                return false;

        return true;
    }

    std::string describe (const ParameterTarget& t)
    {
        if (t.kind == ParameterTarget::Kind::property)
            return "property <" + t.uri + ">";

        return "control port '" + t.id + "'";
    }
} // namespace

ParameterMatch findParameter (const std::vector<ParameterTarget>& targets, const std::string& name)
{
    using Kind = ParameterTarget::Kind;
    using Test = std::function<bool (const ParameterTarget&)>;

    const auto same = [] (bool ignoreCase)
    {
        return [ignoreCase] (const std::string& a, const std::string& b)
        { return ignoreCase ? equalIgnoringCase (a, b) : a == b; };
    };

    std::vector<Test> tiers;

    // The order makes every exact tier beat every case-insensitive one, and ids beat labels: for
    // "gain", a control port named "gain" wins over a property with id "Gain".
    for (const bool ignoreCase : { false, true })
    {
        const auto eq = same (ignoreCase);
        tiers.push_back ([=] (const ParameterTarget& t) { return t.kind == Kind::property && eq (t.id, name); });
        tiers.push_back ([=] (const ParameterTarget& t) { return t.kind == Kind::controlPort && eq (t.id, name); });
        tiers.push_back ([=] (const ParameterTarget& t)
                         { return t.kind == Kind::property && ! t.label.empty() && eq (t.label, name); });
        tiers.push_back ([=] (const ParameterTarget& t)
                         { return t.kind == Kind::controlPort && ! t.label.empty() && eq (t.label, name); });
    }

    ParameterMatch result;

    // Checked before any tier runs, so an empty name never reaches the tests.
    if (name.empty())
    {
        result.error = "empty parameter name";
        return result;
    }

    for (const auto& test : tiers)
    {
        std::vector<int> found;

        for (std::size_t i = 0; i < targets.size(); ++i)
            if (test (targets[i]))
                found.push_back (static_cast<int> (i));

        // A tier decides as soon as it has any hit; an ambiguous tier ends the search even when a
        // later tier would match only one target.
        if (found.size() == 1)
        {
            result.index = found.front();
            return result;
        }

        if (found.size() > 1)
        {
            result.error = "'" + name + "' is ambiguous: it names ";

            for (std::size_t i = 0; i < found.size(); ++i)
                result.error += (i == 0 ? "" : (i + 1 == found.size() ? " and " : ", "))
                    + describe (targets[(std::size_t) found[i]]);

            return result;
        }
    }

    result.error = "the plug-in has no parameter or control input named '" + name + "'";

    if (targets.empty())
    {
        result.error += " (it has none at all)";
    }
    else
    {
        result.error += "; known: ";
        // At most 40 ids are listed; a longer list is cut and its total given.
        constexpr std::size_t listed = 40;

        for (std::size_t i = 0; i < targets.size() && i < listed; ++i)
            result.error += (i == 0 ? "" : ", ") + targets[i].id;

        if (targets.size() > listed)
            result.error += ", ... (" + std::to_string (targets.size()) + " in all; see --list)";
    }

    return result;
}

} // namespace calderwyn::render
