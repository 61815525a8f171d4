// calderwyn-vst3-moduleinfo BUNDLE: loads the VST3 bundle's binary the way a host does
// (ModuleEntry, GetPluginFactory, ModuleExit) and writes Contents/Resources/moduleinfo.json
// from what its factory says, so that hosts which read the file before loading the binary
// see exactly the classes the binary offers. Pictures of the editor found as
// Contents/Resources/Snapshots/<class id>_snapshot.png (and _snapshot_2.0x.png) are listed
// with their class.

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace
{
std::string quoted (const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != 0; ++c)
    {
        const auto u = (unsigned char) *c;
        if (*c == '"' || *c == '\\')
            out += std::string ("\\") + *c;
        else if (u < 0x20)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        }
        else
            out += *c;
    }
    return out + "\"";
}

// Renders the 16 bytes of the TUID as two uppercase hex digits each, giving a 32-character string
// that is written as "CID" and also names the class's snapshot files.
std::string classId (const Steinberg::TUID cid)
{
    std::string hex;
    char digits[3];
    for (int i = 0; i < 16; ++i)
    {
        // The unsigned char cast keeps a byte such as 0xAB from being sign-extended into a longer
        // number that would not fit the three-byte buffer.
        std::snprintf (digits, sizeof digits, "%02X", (unsigned) (unsigned char) cid[i]);
        hex += digits;
    }
    return hex;
}

// Splits the list on '|' and drops empty pieces, so "Fx||EQ" becomes ["Fx", "EQ"] and an empty
// list becomes [].
std::string subCategories (const char* list)
{
    std::string out = "[";
    std::string item;
    std::istringstream in (list);
    bool first = true;
    while (std::getline (in, item, '|'))
    {
        if (item.empty())
            continue;
        out += (first ? "" : ", ") + quoted (item.c_str());
        first = false;
    }
    return out + "]";
}

bool fileExists (const std::string& path)
{
    struct stat st
    {
    };
    // Only a regular file counts, so a directory with a snapshot's name is not listed.
    return ::stat (path.c_str(), &st) == 0 && S_ISREG (st.st_mode);
}

/** The class's snapshot pictures present in the bundle, as the "Snapshots" list. */
std::string snapshots (const std::string& bundle, const std::string& cid)
{
    std::string list = "[";
    const struct
    {
        const char* suffix;
        const char* scale;
    } sizes[] = { { "_snapshot.png", "1" }, { "_snapshot_2.0x.png", "2" } };
    for (const auto& size : sizes)
    {
        const auto relative = "Snapshots/" + cid + size.suffix;
        if (! fileExists (bundle + "/Contents/Resources/" + relative))
            continue;
        // A size above 1 means an entry already follows the opening "[", so the separator goes
        // only before the second picture; with both present the result is [{ 1x }, { 2x }].
        list += std::string (list.size() > 1 ? ", " : "") + "{ \"Scale Factor\": " + size.scale
            + ", \"Path\": " + quoted (relative.c_str()) + " }";
    }
    return list + "]";
}

const char* flag (Steinberg::int32 flags, Steinberg::int32 bit)
{
    // Turns the bit test into a JSON literal rather than a number.
    return (flags & bit) != 0 ? "true" : "false";
}

// Returns 1 so callers can hand its result straight back as the exit status.
int fail (const std::string& message)
{
    std::fprintf (stderr, "calderwyn-vst3-moduleinfo: %s\n", message.c_str());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    using namespace Steinberg;

    if (argc != 2)
        return fail ("usage: calderwyn-vst3-moduleinfo BUNDLE.vst3");

    std::string bundle = argv[1];
    // Trailing slashes are stripped, but a lone "/" is kept; "Foo.vst3/" becomes "Foo.vst3" and
    // the name below becomes "Foo".
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    const auto slash = bundle.find_last_of ('/');
    auto name = bundle.substr (slash == std::string::npos ? 0 : slash + 1);
    // The length check keeps a name that is exactly ".vst3" whole instead of emptying it.
    if (name.size() > 5 && name.compare (name.size() - 5, 5, ".vst3") == 0)
        name.resize (name.size() - 5);

    const auto binary = bundle + "/Contents/x86_64-linux/" + name + ".so";
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here with a
    // dlerror message instead of in mid-run; RTLD_LOCAL keeps the plug-in's symbols out of the
    // global namespace.
    void* handle = ::dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return fail (std::string ("cannot load ") + binary + ": " + ::dlerror());

    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    using FactoryFn = IPluginFactory*(PLUGIN_API*) ();
    auto entry = reinterpret_cast<EntryFn> (::dlsym (handle, "ModuleEntry"));
    auto exit = reinterpret_cast<ExitFn> (::dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn> (::dlsym (handle, "GetPluginFactory"));
    if (entry == nullptr || exit == nullptr || getFactory == nullptr)
        return fail (binary + " lacks ModuleEntry, ModuleExit or GetPluginFactory");
    // ModuleEntry gets the dlopen handle and must succeed before the factory may be asked for.
    if (! entry (handle))
        return fail ("ModuleEntry failed");

    std::ostringstream json;
    int result = 0;

    if (IPluginFactory* factory = getFactory())
    {
        PFactoryInfo info {};
        factory->getFactoryInfo (&info);

        IPluginFactory2* factory2 = nullptr;
        // When IPluginFactory2 is not supported factory2 stays null and only the plain PClassInfo
        // is read; the reference it gains is released further down.
        factory->queryInterface (IPluginFactory2_iid, reinterpret_cast<void**> (&factory2));

        // Starts as "1.0.0" and is overwritten by every rich class whose version is not empty, so
        // the last such class decides the module version.
        std::string version = "1.0.0";
        std::ostringstream classes;
        const auto count = factory->countClasses();
        for (int32 i = 0; i < count; ++i)
        {
            PClassInfo2 info2 {};
            PClassInfo plain {};
            // The rich query is tried first; if it fails the plain one is used, and a class that
            // neither call describes is skipped.
            const bool rich = factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == kResultOk;
            if (! rich && factory->getClassInfo (i, &plain) != kResultOk)
                continue;

            if (rich && info2.version[0] != 0)
                version = info2.version;

            const auto cid = classId (rich ? info2.cid : plain.cid);
            // A plain class has no vendor, so the factory's vendor is used; its version and SDK
            // version are empty strings, its sub categories are [] and its flags are 0.
            classes << (i > 0 ? ",\n" : "") << "    {\n"
                    << "      \"CID\": " << quoted (cid.c_str()) << ",\n"
                    << "      \"Category\": " << quoted (rich ? info2.category : plain.category) << ",\n"
                    << "      \"Name\": " << quoted (rich ? info2.name : plain.name) << ",\n"
                    << "      \"Vendor\": " << quoted (rich ? info2.vendor : info.vendor) << ",\n"
                    << "      \"Version\": " << quoted (rich ? info2.version : "") << ",\n"
                    << "      \"SDKVersion\": " << quoted (rich ? info2.sdkVersion : "") << ",\n"
                    << "      \"Sub Categories\": " << subCategories (rich ? info2.subCategories : "") << ",\n"
                    << "      \"Class Flags\": " << (rich ? info2.classFlags : 0) << ",\n"
                    << "      \"Cardinality\": " << (rich ? info2.cardinality : plain.cardinality) << ",\n"
                    << "      \"Snapshots\": " << snapshots (bundle, cid) << "\n"
                    << "    }";
        }

        json << "{\n"
             << "  \"Name\": " << quoted (name.c_str()) << ",\n"
             << "  \"Version\": " << quoted (version.c_str()) << ",\n"
             << "  \"Factory Info\": {\n"
             << "    \"Vendor\": " << quoted (info.vendor) << ",\n"
             << "    \"URL\": " << quoted (info.url) << ",\n"
             << "    \"E-Mail\": " << quoted (info.email) << ",\n"
             << "    \"Flags\": {\n"
             << "      \"Unicode\": " << flag (info.flags, PFactoryInfo::kUnicode) << ",\n"
             << "      \"Classes Discardable\": " << flag (info.flags, PFactoryInfo::kClassesDiscardable) << ",\n"
             << "      \"Component Non Discardable\": " << flag (info.flags, PFactoryInfo::kComponentNonDiscardable)
             << "\n"
             << "    }\n"
             << "  },\n"
             << "  \"Compatibility\": [],\n"
             << "  \"Classes\": [\n"
             << classes.str() << "\n  ]\n"
             << "}\n";

        // The JSON is still built, but a nonzero result stops it from being written.
        if (count <= 0)
            result = fail ("the factory offers no class");

        if (factory2 != nullptr)
            factory2->release();
        factory->release();
    }
    else
    {
        result = fail ("GetPluginFactory returned nothing");
    }

    // ModuleExit runs on both success and failure paths once the factory and its interface are
    // released.
    exit();
    // The binary stays loaded: the framework's static objects go with the process.

    if (result != 0)
        return result;

    const auto resources = bundle + "/Contents/Resources";
    ::mkdir ((bundle + "/Contents").c_str(), 0755);
    ::mkdir (resources.c_str(), 0755);
    const auto target = resources + "/moduleinfo.json";
    // Writing to a temporary file and renaming it means a reader never sees a half-written
    // moduleinfo.json; on one filesystem rename replaces the old file in one step.
    const auto temporary = target + ".tmp";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << json.str();
        // A stream that failed to open stays failed, so this check also catches an unopenable
        // file.
        if (! out.flush())
            return fail ("cannot write " + temporary);
    }
    if (std::rename (temporary.c_str(), target.c_str()) != 0)
        return fail ("cannot write " + target);
    return 0;
}
