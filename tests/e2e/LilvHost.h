/*
 * Hosts one LV2 plug-in through lilv for tests. The constructor loads every bundle and finds the
 * plug-in by URI. It hands the plug-in block-length, sequence-size and sample-rate options, URID
 * map and unmap, and bounded block length, then instantiates it with every port disconnected.
 * Callers check ok(), then call connectControlsAndAtoms and connectAudio, then activate, and then
 * call run once per block. run turns parameters queued by setParameter into patch:Set events in
 * the input atom sequence. Preset and state-string helpers drive lilv state and the plug-in's LV2
 * state interface, using the same URID map the plug-in was given.
 */
#pragma once

// A minimal lilv host for tests: instantiates a plug-in by URI with the features a
// JUCE-made LV2 plug-in asks for, connects ports by index, and runs blocks.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace calderwyn::test
{

// Assigns URIDs in first-seen order starting at 1, and keeps 0 unused because LV2 reserves it for
// "no URID".
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        auto it = ids.find (uri);
        if (it != ids.end())
            return it->second;
        // The id is the vector size plus one, so the first URI mapped gets 1 and the third gets 3.
        const auto id = (LV2_URID) (uris.size() + 1);
        uris.push_back (uri);
        ids.emplace (uri, id);
        return id;
    }

    // Id 0 and ids never handed out give nullptr.
    const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    // The handle is `this` and the lambdas capture nothing, so they convert to C function
    // pointers. The map must stay at this address for as long as the plug-in holds these features.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) {
                                 return static_cast<UridMap*> (h)->map (uri);
                             } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) {
                                     return static_cast<UridMap*> (h)->unmap (id);
                                 } };

private:
    // The two containers mirror each other: uris[id - 1] is the key whose entry in ids is id.
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

class LilvHost
{
public:
    // If the URI is not found or instantiation fails, the constructor returns early with instance
    // null. ok() then reports false, and the destructor frees only the world.
    LilvHost (const char* uri, double sampleRate, int maxBlock)
        : rate (sampleRate),
          blockLength (maxBlock)
    {
        world = lilv_world_new();
        lilv_world_load_all (world);
        LilvNode* uriNode = lilv_new_uri (world, uri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        lilv_node_free (uriNode);
        if (plugin == nullptr)
            return;

        const auto intType = urids.map (LV2_ATOM__Int);
        const auto floatType = urids.map (LV2_ATOM__Float);
        // Each option points at a member field, not a copy, so the plug-in reads values owned by
        // this host. Maximum and nominal block length share blockLength. The all-zero entry ends
        // the list.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType,
              &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType,
              &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType,
              &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, urids.map ("http://lv2plug.in/ns/lv2core#sampleRate"), sizeof (float), floatType,
              &floatRate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        // features holds pointers into featureStore followed by a null terminator. featureStore
        // must not be resized after this, or those pointers would dangle. boundedBlockLength
        // carries no data.
        featureStore = {
            { LV2_URID__map, &urids.mapFeature },
            { LV2_URID__unmap, &urids.unmapFeature },
            { LV2_OPTIONS__options, options.data() },
            { LV2_BUF_SIZE__boundedBlockLength, nullptr },
        };
        for (auto& f : featureStore)
            features.push_back (&f);
        features.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        // One float per port, indexed by port index, so each control port can later be given its
        // own slot.
        controls.assign (numPorts, 0.0f);
        // Each atom buffer is 8192 bytes held as 1024 uint64_t, which keeps it 8-byte aligned as
        // atoms require.
        atomIn.resize ((size_t) sequenceSize / sizeof (uint64_t));
        atomOut.resize ((size_t) sequenceSize / sizeof (uint64_t));
        // Every port starts disconnected; connectControlsAndAtoms and connectAudio connect them
        // later.
        for (uint32_t i = 0; i < numPorts; ++i)
            lilv_instance_connect_port (instance, i, nullptr);
    }

    ~LilvHost()
    {
        if (instance != nullptr)
        {
            // Deactivation happens only when activate() was called.
            if (active)
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    bool ok() const { return instance != nullptr; }

    uint32_t portIndex (const char* symbol) const
    {
        LilvNode* sym = lilv_new_string (world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, sym);
        lilv_node_free (sym);
        // UINT32_MAX is returned for an unknown symbol.
        return port != nullptr ? lilv_port_get_index (plugin, port) : UINT32_MAX;
    }

    void connectAudio (const char* symbol, float* data)
    {
        lilv_instance_connect_port (instance, portIndex (symbol), data);
    }

    // Every control port gets its slot in controls, all zero except "enabled", which is set to 1.
    // The ports with symbols "in" and "out" get the atom buffers, so the plug-in must have both
    // symbols.
    void connectControlsAndAtoms()
    {
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        LilvNode* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
        for (uint32_t i = 0; i < numPorts; ++i)
            if (lilv_port_is_a (plugin, lilv_plugin_get_port_by_index (plugin, i), controlClass))
                lilv_instance_connect_port (instance, i, &controls[i]);
        lilv_node_free (controlClass);
        controls[portIndex ("enabled")] = 1.0f;
        lilv_instance_connect_port (instance, portIndex ("in"), atomIn.data());
        lilv_instance_connect_port (instance, portIndex ("out"), atomOut.data());
    }

    void activate()
    {
        lilv_instance_activate (instance);
        active = true;
    }

    /** One block: an empty control sequence (or one patch:Set per pending parameter), then run. */
    void run (uint32_t samples)
    {
        // The input sequence is rebuilt from scratch each block. It holds only the sequence header
        // when nothing is queued.
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.mapFeature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()),
                                   atomIn.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame seqFrame;
        lv2_atom_forge_sequence_head (&forge, &seqFrame, 0);
        // Each queued parameter becomes a patch:Set at frame 0, in queue order. Repeated
        // properties all go out, so the last one queued is applied last.
        for (const auto& [property, value] : pendingSets)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame objFrame;
            lv2_atom_forge_object (&forge, &objFrame, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map (property.c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &objFrame);
        }
        pendingSets.clear();
        lv2_atom_forge_pop (&forge, &seqFrame);

        auto* out = reinterpret_cast<LV2_Atom*> (atomOut.data());
        // The output atom is reset to a Chunk spanning the whole buffer, 8192 − 8 = 8184 bytes,
        // which tells the plug-in how much it may write.
        out->size = (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        out->type = urids.map (LV2_ATOM__Chunk);

        lilv_instance_run (instance, samples);
    }

    /** Queues a patch:Set of a parameter property URI for the next block. */
    void setParameter (const std::string& propertyUri, float value) { pendingSets.emplace_back (propertyUri, value); }

    // Returns the slot's current value, including values the plug-in writes to output ports such
    // as "latency".
    float control (const char* symbol) const { return controls[portIndex (symbol)]; }

    /** Calls fn(presetNode, label) for every preset lilv relates to the plug-in. */
    template <typename Fn> void forEachPreset (Fn&& fn)
    {
        LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
        LilvNode* labelNode = lilv_new_uri (world, LILV_NS_RDFS "label");
        LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
        LILV_FOREACH (nodes, i, presets)
        {
            const LilvNode* preset = lilv_nodes_get (presets, i);
            // Each preset's resource is loaded before its rdfs:label is read. A preset with no
            // label is passed an empty string.
            lilv_world_load_resource (world, preset);
            LilvNodes* labels = lilv_world_find_nodes (world, preset, labelNode, nullptr);
            const std::string label = labels != nullptr && lilv_nodes_size (labels) > 0
                ? lilv_node_as_string (lilv_nodes_get_first (labels))
                : "";
            lilv_nodes_free (labels);
            fn (preset, label);
        }
        lilv_nodes_free (presets);
        lilv_node_free (labelNode);
        lilv_node_free (presetClass);
    }

    /** Restores the preset with this label as a host's preset menu does; false when not found. */
    bool loadPreset (const std::string& wanted)
    {
        bool restored = false;
        forEachPreset (
            [&] (const LilvNode* preset, const std::string& label)
            {
                // Only the first preset whose label matches and whose state lilv can build is
                // restored. Later matches are skipped.
                if (restored || label != wanted)
                    return;
                if (LilvState* state = lilv_state_new_from_world (world, &urids.mapFeature, preset))
                {
                    lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
                    lilv_state_free (state);
                    restored = true;
                }
            });
        return restored;
    }

    /** The plug-in's state property as a host stores it: the URI and the text. */
    static constexpr const char* stateStringUri = "urn:zentrivo:calderwyn:StateString";

    /**
        Restores `size` bytes as the plug-in's state string through its LV2 state interface,
        exactly as a host hands a saved session back (the size counts a terminator when the
        text has one). Returns the status the plug-in reports.
    */
    LV2_State_Status restoreStateString (const void* text, size_t size)
    {
        // Returns LV2_STATE_ERR_UNKNOWN when the plug-in has no state interface or no restore
        // function. Otherwise it returns whatever the plug-in's restore returns.
        const auto* iface =
            static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (iface == nullptr || iface->restore == nullptr)
            return LV2_STATE_ERR_UNKNOWN;

        struct Source
        {
            LilvHost* host;
            const void* text;
            size_t size;
        } source { this, text, size };

        auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* sizeOut, uint32_t* type,
                            uint32_t* flags) -> const void*
        {
            auto* s = static_cast<Source*> (handle);
            // Only the state-string key is answered, and any other key gets nullptr. The key is
            // mapped through the same map the plug-in uses, so both sides agree on its id.
            if (key != s->host->urids.map (stateStringUri))
                return nullptr;
            *sizeOut = s->size;
            *type = s->host->urids.map (LV2_ATOM__String);
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return s->text;
        };
        return iface->restore (lilv_instance_get_handle (instance), retrieve, &source, 0, features.data());
    }

    /** The plug-in's state string as its LV2 state interface stores it (empty on failure). */
    std::string saveStateString()
    {
        const auto* iface =
            static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        // An empty string comes back when there is no save function. The status save returns is
        // not checked.
        if (iface == nullptr || iface->save == nullptr)
            return {};

        struct Sink
        {
            LilvHost* host;
            std::string text;
        } sink { this, {} };
        auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t,
                         uint32_t) -> LV2_State_Status
        {
            auto* s = static_cast<Sink*> (handle);
            if (key == s->host->urids.map (stateStringUri) && value != nullptr)
                s->text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
            return LV2_STATE_SUCCESS;
        };
        iface->save (lilv_instance_get_handle (instance), store, &sink, 0, features.data());
        return sink.text;
    }

    // Left public so tests can query lilv about the plug-in directly.
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

private:
    UridMap urids;
    double rate;
    // Initialised from rate, so rate must stay declared above this field.
    float floatRate = (float) rate;
    int32_t minBlock = 1;
    int32_t blockLength;
    // Sets both the sequence-size option and the size of each atom buffer.
    int32_t sequenceSize = 8192;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStore;
    std::vector<const LV2_Feature*> features;
    std::vector<float> controls;
    std::vector<uint64_t> atomIn, atomOut;
    std::vector<std::pair<std::string, float>> pendingSets;
    bool active = false;
};

} // namespace calderwyn::test
