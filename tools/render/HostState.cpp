// The plug-in's state: lilv state files and bundles, the default state, and the
// StateString chunk JUCE-made plug-ins keep their presets in.

#include "render/Host.h"

#include "render/AudioIO.h"
#include "render/ChunkText.h"
#include "render/HostSupport.h"

#include <lv2/atom/atom.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace calderwyn::render
{

// Only the first input control port with the symbol is set. Float, Double, Int, Bool and Long are
// converted to float when their size matches. Any other type or size is warned about and ignored,
// and an unknown symbol is ignored silently.
void Host::setPortValueFromState (const char* symbol, const void* value, std::uint32_t size, std::uint32_t type)
{
    for (const auto& p : portInfos)
    {
        if (p.type != PortInfo::Type::control || ! p.isInput || p.symbol != symbol)
            continue;

        // A type that does not unmap becomes an empty string and falls through to the warning.
        const auto typeUri = std::string (unmap (type) != nullptr ? unmap (type) : "");
        float v = 0.0f;

        if (typeUri == LV2_ATOM__Float && size == sizeof (float))
            std::memcpy (&v, value, sizeof (float));
        else if (typeUri == LV2_ATOM__Double && size == sizeof (double))
        {
            double d;
            std::memcpy (&d, value, sizeof (double));
            v = (float) d;
        }
        else if ((typeUri == LV2_ATOM__Int || typeUri == LV2_ATOM__Bool) && size == sizeof (std::int32_t))
        {
            std::int32_t i;
            std::memcpy (&i, value, sizeof (i));
            v = (float) i;
        }
        else if (typeUri == LV2_ATOM__Long && size == sizeof (std::int64_t))
        {
            std::int64_t i;
            std::memcpy (&i, value, sizeof (i));
            v = (float) i;
        }
        else
        {
            std::fprintf (stderr, "calderwyn-render: warning: state value of port '%s' has an unusable type; ignored\n",
                          symbol);
            return;
        }

        // A NaN or infinite result keeps the port's current value without a warning.
        if (std::isfinite (v))
            controlValues[p.index] = v;

        return;
    }
}

// Static callback for lilv; userData is the Host that passed itself as this.
void Host::setPortValueCallback (const char* symbol, void* userData, const void* value, std::uint32_t size,
                                 std::uint32_t type)
{
    static_cast<Host*> (userData)->setPortValueFromState (symbol, value, size, type);
}

// Does nothing unless the plug-in lists loadDefaultState and the world holds a state for its URI.
// Port values go through setPortValueCallback and properties through the plug-in's state
// interface.
void Host::restoreDefaultStateIfWanted()
{
    OwnedNode feature (lilv_new_uri (world, LV2_STATE__loadDefaultState));

    if (! lilv_plugin_has_feature (plugin, feature.node))
        return;

    OwnedNode uriNode (lilv_new_uri (world, uri.c_str()));
    LilvState* state = lilv_state_new_from_world (world, urids.mapFeature(), uriNode.node);

    if (state == nullptr)
        return;

    // Restore flags are 0, and the host's own features are passed so the plug-in can map URIDs and
    // use the worker during restore.
    lilv_state_restore (state, instance, setPortValueCallback, this, 0, features.data());
    lilv_state_free (state);
}

// Takes either a state file or a folder holding state.ttl, such as one written by saveStateTo. A
// state made for another plug-in URI is rejected before anything is restored.
void Host::restoreStateFrom (const std::string& path)
{
    struct stat st
    {
    };

    // Any stat failure is reported as a missing path.
    if (::stat (path.c_str(), &st) != 0)
        throw RenderError ("cannot read the state " + path + ": no such file or folder");

    std::string file = path;

    if (S_ISDIR (st.st_mode))
    {
        file = path + "/state.ttl";

        if (::stat (file.c_str(), &st) != 0)
            throw RenderError ("the folder " + path + " holds no state.ttl (save one with --state-out)");
    }

    LilvState* state = lilv_state_new_from_file (world, urids.mapFeature(), nullptr, file.c_str());

    if (state == nullptr)
        throw RenderError ("cannot read a plug-in state from " + file);

    const auto stateFor = nodeText (lilv_state_get_plugin_uri (state));

    if (stateFor != uri)
    {
        // Freed before throwing, since only the success path below frees it otherwise.
        lilv_state_free (state);
        throw RenderError ("the state in " + file + " belongs to <" + stateFor + ">, not to <" + uri + ">");
    }

    lilv_state_restore (state, instance, setPortValueCallback, this, 0, features.data());
    lilv_state_free (state);
}

namespace
{
    // In-memory property store used as the handle for a plug-in's state save and restore calls,
    // with store and retrieve as the callbacks.
    struct PropertyStore
    {
        struct Entry
        {
            LV2_URID key = 0, type = 0;
            std::uint32_t flags = 0;
            std::vector<std::uint8_t> value;
        };

        std::vector<Entry> entries;

        // Rejects key or type 0. Otherwise it copies the bytes, and a key seen before replaces the
        // old entry, so each key appears once, in order of first store.
        static LV2_State_Status store (LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size,
                                       std::uint32_t type, std::uint32_t flags)
        {
            auto* self = static_cast<PropertyStore*> (handle);

            if (key == 0 || type == 0)
                return LV2_STATE_ERR_UNKNOWN;

            const auto* bytes = static_cast<const std::uint8_t*> (value);
            Entry entry { key, type, flags, std::vector<std::uint8_t> (bytes, bytes + size) };

            for (auto& e : self->entries)
            {
                if (e.key == key)
                {
                    e = std::move (entry);
                    return LV2_STATE_SUCCESS;
                }
            }

            self->entries.push_back (std::move (entry));
            return LV2_STATE_SUCCESS;
        }

        // Returns a pointer into the entry's own bytes, which stays valid while entries are
        // unchanged. An unknown key returns null and leaves the outputs untouched.
        static const void* retrieve (LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                                     std::uint32_t* flags)
        {
            auto* self = static_cast<PropertyStore*> (handle);

            for (const auto& e : self->entries)
            {
                if (e.key == key)
                {
                    *size = e.value.size();
                    *type = e.type;
                    *flags = e.flags;
                    return e.value.data();
                }
            }

            return nullptr;
        }
    };

    /** Flags the host saves and restores with: plain values, portable across machines. */
    constexpr auto stateFlags = (std::uint32_t) (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);

    // Null when the plug-in offers no state interface.
    const LV2_State_Interface* stateInterface (LilvInstance* instance)
    {
        return static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }

    /** The properties the plug-in's state interface saves right now. */
    PropertyStore savedProperties (const LV2_State_Interface& iface, LilvInstance* instance,
                                   const LV2_Feature* const* features)
    {
        PropertyStore saved;
        iface.save (lilv_instance_get_handle (instance), PropertyStore::store, &saved, stateFlags, features);
        return saved;
    }

    /** True for the key under which JUCE-made plug-ins keep their state chunk:
        "<plugin URI>#StateString" (or ':' in place of '#'). */
    bool isChunkKey (const std::string& key, const std::string& pluginUri)
    {
        // For the plug-in URI urn:x, the key urn:x#StateString has 5 + 1 + 11 = 17 characters, and
        // the size check comes first.
        const std::string name = "StateString";

        return key.size() == pluginUri.size() + 1 + name.size() && key.compare (0, pluginUri.size(), pluginUri) == 0
            && (key[pluginUri.size()] == '#' || key[pluginUri.size()] == ':')
            && key.compare (pluginUri.size() + 1, std::string::npos, name) == 0;
    }
} // namespace

// Lets the plug-in save, then decodes the first String property under the chunk key into bytes.
// Throws if there is no such property or if its text does not decode.
std::vector<std::uint8_t> Host::takeChunk()
{
    const auto* iface = stateInterface (instance);

    if (iface == nullptr || iface->save == nullptr)
        throw RenderError ("the plug-in <" + uri + "> has no LV2 state interface, so it has no preset to save");

    const auto saved = savedProperties (*iface, instance, features.data());

    const auto stringType = map (LV2_ATOM__String);

    for (const auto& e : saved.entries)
    {
        const char* key = unmap (e.key);

        if (key == nullptr || e.type != stringType || ! isChunkKey (key, uri))
            continue;

        std::string text (e.value.begin(), e.value.end());

        // Strips the string's terminator and any other trailing NULs before decoding.
        while (! text.empty() && text.back() == '\0')
            text.pop_back();

        std::vector<std::uint8_t> bytes;

        if (! decodeChunkText (text, bytes))
            throw RenderError ("the plug-in's " + std::string (key) + " property is not chunk text");

        return bytes;
    }

    throw RenderError ("the plug-in <" + uri + "> keeps no " + uri + "#StateString property in its state");
}

// Needs both save and restore. The chunk entry is swapped into a fresh save, and the whole set
// goes back through restore; any status other than success throws.
void Host::restoreChunk (const std::vector<std::uint8_t>& chunk)
{
    const auto* iface = stateInterface (instance);

    if (iface == nullptr || iface->save == nullptr || iface->restore == nullptr)
        throw RenderError ("the plug-in <" + uri + "> has no LV2 state interface, so a preset cannot be restored");

    // Take the plug-in's own saved state first, so the restore carries exactly the
    // properties (and keys) a session saved by a host would hold, with the chunk
    // property replaced by the preset.
    auto saved = savedProperties (*iface, instance, features.data());

    const auto stringType = map (LV2_ATOM__String);
    PropertyStore::Entry* chunkEntry = nullptr;

    for (auto& e : saved.entries)
    {
        const char* key = unmap (e.key);

        if (key == nullptr || e.type != stringType)
            continue;

        // The loop runs to the end, so with both '#' and ':' keys present, the later entry is the
        // one replaced.
        if (isChunkKey (key, uri))
            chunkEntry = &e;
    }

    if (chunkEntry == nullptr)
        throw RenderError ("the plug-in <" + uri + "> keeps no " + uri
                           + "#StateString property in its state, so it cannot take a rack preset");

    const auto text = encodeChunkText (chunk);
    chunkEntry->value.assign (text.begin(), text.end());
    chunkEntry->value.push_back (0); // atom:String includes its terminator
    // The replaced entry takes the same flags the restore call passes.
    chunkEntry->flags = stateFlags;

    const auto status = iface->restore (lilv_instance_get_handle (instance), PropertyStore::retrieve, &saved,
                                        stateFlags, features.data());

    if (status != LV2_STATE_SUCCESS)
        throw RenderError ("the plug-in did not accept the preset (LV2 state status " + std::to_string ((int) status)
                           + ")");
}

namespace
{
    // Supplies lilv with each input control port's current value as a Float pointing into the
    // host's control values. An unknown symbol yields size 0, type 0 and null.
    const void* getPortValueCallback (const char* symbol, void* userData, std::uint32_t* size, std::uint32_t* type)
    {
        auto* host = static_cast<Host*> (userData);

        for (const auto& p : host->ports())
        {
            if (p.type == PortInfo::Type::control && p.isInput && p.symbol == symbol)
            {
                *size = sizeof (float);
                *type = host->map (LV2_ATOM__Float);
                return &host->controlValue (p.index);
            }
        }

        *size = 0;
        *type = 0;
        return nullptr;
    }
} // namespace

// Captures the instance's properties and input control values, using the folder for saved, copied
// and linked files alike. It then writes folder/state.ttl, which restoreStateFrom accepts by
// folder path. A nonzero save result throws.
void Host::saveStateTo (const std::string& folder)
{
    LilvState* state =
        lilv_state_new_from_instance (plugin, instance, urids.mapFeature(), nullptr, folder.c_str(), folder.c_str(),
                                      folder.c_str(), getPortValueCallback, this, stateFlags, features.data());

    if (state == nullptr)
        throw RenderError ("the plug-in's state could not be taken");

    // The label is written into the saved state's description.
    lilv_state_set_label (state, "calderwyn-render");
    const auto result =
        lilv_state_save (world, urids.mapFeature(), urids.unmapFeature(), state, nullptr, folder.c_str(), "state.ttl");
    lilv_state_free (state);

    if (result != 0)
        throw RenderError ("saving the plug-in's state in " + folder + " failed");
}

} // namespace calderwyn::render
