// Saved lilv states read without the plug-in: lilv parses the file and hands its
// properties to a stand-in state interface that only keeps the chunk text.
#include "render/StateFile.h"

#include "render/ChunkText.h"
#include "render/UridMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace calderwyn::render
{
namespace
{
    struct Retrieved
    {
        UridMap* urids = nullptr;
        std::string pluginUri;
        bool found = false;
        bool isString = false;
        std::string text;
    };

    // Acts as the plug-in's restore(): it asks for "<pluginUri>#StateString", then
    // "<pluginUri>:StateString", and keeps the first one present, with its text and whether its
    // type is an atom String.
    LV2_State_Status restoreChunkText (LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                                       LV2_State_Handle stateHandle, std::uint32_t, const LV2_Feature* const*)
    {
        auto& r = *static_cast<Retrieved*> (handle);
        for (const char* separator : { "#", ":" })
        {
            const auto key = r.urids->map ((r.pluginUri + separator + "StateString").c_str());
            size_t size = 0;
            std::uint32_t type = 0, flags = 0;
            const void* value = retrieve (stateHandle, key, &size, &type, &flags);
            if (value == nullptr)
                continue;
            r.found = true;
            r.isString = type == r.urids->map (LV2_ATOM__String);
            r.text.assign (static_cast<const char*> (value), size);
            // Trailing zero bytes are dropped, so the text ends at its last character whether or
            // not the stored value included a terminator.
            while (! r.text.empty() && r.text.back() == '\0')
                r.text.pop_back();
            return LV2_STATE_SUCCESS;
        }
        // A missing key is not reported here; readStateFileChunk sees it through found staying
        // false.
        return LV2_STATE_SUCCESS;
    }

    // Only restore is set; lilv_state_restore reaches it through the descriptor's extension_data.
    const LV2_State_Interface chunkReader { nullptr, restoreChunkText };

    const void* extensionData (const char* uri)
    {
        return std::strcmp (uri, LV2_STATE__interface) == 0 ? &chunkReader : nullptr;
    }

    // Only extension_data is set in this descriptor; it exists solely to hand out chunkReader.
    const LV2_Descriptor standIn {
        "urn:calderwyn:state-reader", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, extensionData
    };

    bool isFolder (const std::string& path)
    {
        struct stat st
        {
        };
        return ::stat (path.c_str(), &st) == 0 && S_ISDIR (st.st_mode);
    }
} // namespace

bool looksLikeStateFile (const std::string& path)
{
    if (isFolder (path))
        return true;
    std::ifstream in (path, std::ios::binary);
    // Reads at most the first 64 bytes; resizing to gcount keeps only what was read, so a short or
    // unreadable file leaves fewer bytes or none.
    std::string start (64, '\0');
    in.read (start.data(), (std::streamsize) start.size());
    start.resize ((size_t) in.gcount());
    const auto first = start.find_first_not_of (" \t\r\n");
    if (first == std::string::npos)
        return false;
    // Turtle text starts with a prefix or base directive or an IRI in angle brackets; leading
    // white space is skipped first, and text that is only white space gives false.
    return start.compare (first, 7, "@prefix") == 0 || start.compare (first, 5, "@base") == 0
        || start.compare (first, 6, "PREFIX") == 0 || start[first] == '<';
}

bool readStateFileChunk (const std::string& path, const std::string& pluginUri, std::vector<std::uint8_t>& chunk,
                         std::string& error)
{
    chunk.clear();
    std::string file = path;
    if (isFolder (path))
        file = path + "/state.ttl";
    struct stat st
    {
    };
    // The path must lead to a regular file (state.ttl inside a folder); anything else fails before
    // lilv is involved.
    if (::stat (file.c_str(), &st) != 0 || ! S_ISREG (st.st_mode))
    {
        error = isFolder (path) ? "the folder " + path + " holds no state.ttl" : "cannot read " + path;
        return false;
    }

    UridMap urids;
    LilvWorld* world = lilv_world_new();
    // Passing the map feature lets lilv turn property URIs into URIDs from the same table
    // restoreChunkText later uses to build its keys, so the keys match.
    LilvState* state = lilv_state_new_from_file (world, urids.mapFeature(), nullptr, file.c_str());
    if (state == nullptr)
    {
        lilv_world_free (world);
        error = "no plug-in state in " + file;
        return false;
    }

    const LilvNode* owner = lilv_state_get_plugin_uri (state);
    const std::string ownerUri = owner != nullptr && lilv_node_is_uri (owner) ? lilv_node_as_uri (owner) : "";
    Retrieved r;
    r.urids = &urids;
    r.pluginUri = pluginUri;
    // Only a state owned by the expected plug-in is restored, so another plug-in's properties are
    // never read as chunk text.
    if (ownerUri == pluginUri)
    {
        LilvInstance instance { &standIn, &r, nullptr };
        const LV2_Feature* features[] = { nullptr };
        lilv_state_restore (state, &instance, nullptr, nullptr, 0, features);
    }
    lilv_state_free (state);
    lilv_world_free (world);

    // The checks run in order (owner, then presence and type, then decoding), so error names the
    // first problem.
    if (ownerUri != pluginUri)
        error = "the state in " + file + " belongs to <" + ownerUri + ">, not to <" + pluginUri + ">";
    else if (! r.found || ! r.isString)
        error = "the state in " + file + " holds no " + pluginUri + "#StateString text";
    else if (! decodeChunkText (r.text, chunk))
        error = "the StateString text in " + file + " is not chunk text";
    else
        return true;
    // chunk is cleared again so a failed call never leaves bytes behind.
    chunk.clear();
    return false;
}

} // namespace calderwyn::render
