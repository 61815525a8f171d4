/*
 * Splits the path at each ':' and rebuilds it entry by entry, with the separators kept, so the
 * number of entries never changes.
 */
#include "render/SearchPath.h"

namespace calderwyn::render
{

std::string absoluteSearchPath (const std::string& path, const std::string& workingFolder)
{
    auto base = workingFolder;

    // Trailing slashes are dropped, but a lone "/" stays so the root remains the root.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();

    std::string result;
    std::size_t start = 0;

    while (true)
    {
        const auto end = path.find (':', start);
        auto entry = path.substr (start, end == std::string::npos ? std::string::npos : end - start);

        if (! entry.empty() && entry[0] != '/' && entry[0] != '~' && entry[0] != '$')
        {
            // Leading "./" pieces are stripped: with base /w, "./a" becomes "/w/a", and "." or
            // "./" becomes "/w".
            while (entry.rfind ("./", 0) == 0)
                entry.erase (0, 2);

            if (entry.empty() || entry == ".")
                entry = base;
            else
                entry = (base == "/" ? "/" : base + "/") + entry;
        }

        result += entry;

        if (end == std::string::npos)
            break;

        result += ':';
        start = end + 1;
    }

    return result;
}

} // namespace calderwyn::render
