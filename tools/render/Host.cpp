/*
 * Loads one LV2 plug-in through lilv, sorts its ports and patch:writable properties into roles,
 * and runs it offline with URID, options, log and worker features supplied by this object.
 * findPlugin must come first: it builds the world, the interned Nodes and the portInfos and
 * propertyInfos tables. instantiate then fills controlValues and atomBuffers, both indexed by port
 * index, and connects them. For each block a caller prepares the atom ports, may append patch:Set
 * events, connects audio buffers and calls run, which also delivers queued worker responses. The
 * state functions save and restore through the live instance, either as lilv state files or as the
 * string chunk property.
 */
#include "render/Host.h"

#include "render/AudioIO.h"
#include "render/ChunkText.h"
#include "render/SearchPath.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace calderwyn::render
{

namespace
{
    // Full URIs of rdfs:label and rdfs:range, looked up as statements about each writable property
    // in describeProperties.
    constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
    constexpr const char* rdfsRange = "http://www.w3.org/2000/01/rdf-schema#range";
    // Interned in Nodes and tested first, as a port property, in isSideChainInput.
    constexpr const char* isSideChainUri = LV2_CORE_PREFIX "isSideChain";
    // Starting byte size of every atom port buffer. A larger declared minimumSize raises a port's
    // buffer, and the largest buffer becomes the sequenceSize option.
    constexpr std::uint32_t defaultAtomCapacity = 65536;

    /** Features this host provides. Flag features carry no data. */
    const std::vector<std::string>& providedFeatures()
    {
        // Matched by exact URI text against the plug-in's required features in missingFeatures and
        // describe. hardRTCapable and inPlaceBroken are never passed to the plug-in; they are
        // listed only so that a plug-in requiring them is not reported as lacking them.
        static const std::vector<std::string> list {
            LV2_URID__map,
            LV2_URID__unmap,
            LV2_OPTIONS__options,
            LV2_BUF_SIZE__boundedBlockLength,
            LV2_LOG__log,
            LV2_WORKER__schedule,
            LV2_STATE__loadDefaultState,
            LV2_CORE__hardRTCapable, // a property of the plug-in, needs nothing from us
            LV2_CORE__inPlaceBroken, // inputs and outputs never share a buffer here
        };
        return list;
    }

    // Gives a URI node as its URI text and any other node as its string form. A null node, or one
    // without a string, gives an empty string, so callers can pass lilv lookups straight in.
    std::string nodeText (const LilvNode* node)
    {
        if (node == nullptr)
            return {};

        if (lilv_node_is_uri (node))
            return lilv_node_as_uri (node);

        if (const char* s = lilv_node_as_string (node))
            return s;

        return {};
    }

    /** Takes ownership of a node returned by lilv and frees it. */
    struct OwnedNode
    {
        explicit OwnedNode (LilvNode* n)
            : node (n)
        {
        }
        // Copying is deleted so that no two wrappers free the same node.
        ~OwnedNode() { lilv_node_free (node); }
        OwnedNode (const OwnedNode&) = delete;
        OwnedNode& operator= (const OwnedNode&) = delete;

        LilvNode* node;
    };

    // Only float or integer literals count. A missing node or any other kind gives no value, which
    // leaves the fallback to the caller.
    std::optional<float> nodeNumber (const LilvNode* node)
    {
        if (node != nullptr && (lilv_node_is_float (node) || lilv_node_is_int (node)))
            return lilv_node_as_float (node);

        return std::nullopt;
    }

    std::string formatNumber (double v)
    {
        char buffer[64];
        // %g keeps short forms such as 44100 or 0.5 for messages and for the describe listing.
        std::snprintf (buffer, sizeof (buffer), "%g", v);
        return buffer;
    }

    // Orders strings with digit runs compared by value. For "Automation2" and "Automation10" the
    // text matches up to the runs "2" and "10", which differ in length, so the first string is
    // smaller.
    bool naturalLess (const std::string& a, const std::string& b)
    {
        std::size_t i = 0, j = 0;

        while (i < a.size() && j < b.size())
        {
            const bool da = std::isdigit ((unsigned char) a[i]) != 0, db = std::isdigit ((unsigned char) b[j]) != 0;

            if (da && db)
            {
                auto ei = i, ej = j;

                while (ei < a.size() && std::isdigit ((unsigned char) a[ei]))
                    ++ei;

                while (ej < b.size() && std::isdigit ((unsigned char) b[ej]))
                    ++ej;

                // Compare the runs by value: shorter (leading zeros aside) is smaller.
                auto si = i, sj = j;

                // Leading zeros are skipped but one digit is always kept, so "007" and "7" both
                // compare as "7" and count as equal; scanning then resumes after each whole run.
                while (si + 1 < ei && a[si] == '0')
                    ++si;

                while (sj + 1 < ej && b[sj] == '0')
                    ++sj;

                if (ei - si != ej - sj)
                    return ei - si < ej - sj;

                // Runs of equal length compare digit by digit, which matches numeric order.
                const auto c = a.compare (si, ei - si, b, sj, ej - sj);

                if (c != 0)
                    return c < 0;

                i = ei;
                j = ej;
            }
            else
            {
                if (a[i] != b[j])
                    return a[i] < b[j];

                ++i;
                ++j;
            }
        }

        // One string is used up, so the one with fewer characters left is smaller. A prefix
        // therefore sorts first, e.g. "a1" before "a1b", and equal strings give false.
        return a.size() - i < b.size() - j;
    }

    std::string shortType (const std::string& typeUri)
    {
        // Keeps the text after the last '#' or '/', so an atom Float URI gives "Float". A string
        // with neither character comes back whole.
        const auto cut = typeUri.find_last_of ("#/");
        return cut == std::string::npos ? typeUri : typeUri.substr (cut + 1);
    }
} // namespace

// Holds every URI node that the port and property sorting compares against, created once for the
// world. make records each node in all so the destructor frees them together; the Host destroys
// this before freeing the world the nodes came from.
struct Host::Nodes
{
    explicit Nodes (LilvWorld* w)
        : world (w)
    {
        audioPort = make (LV2_CORE__AudioPort);
        controlPort = make (LV2_CORE__ControlPort);
        cvPort = make (LV2_CORE__CVPort);
        atomPort = make (LV2_ATOM__AtomPort);
        inputPort = make (LV2_CORE__InputPort);
        outputPort = make (LV2_CORE__OutputPort);
        connectionOptional = make (LV2_CORE__connectionOptional);
        isSideChain = make (isSideChainUri);
        reportsLatency = make (LV2_CORE__reportsLatency);
        designation = make (LV2_CORE__designation);
        controlDesignation = make (LV2_CORE__control);
        latencyDesignation = make (LV2_CORE__latency);
        freeWheeling = make (LV2_CORE__freeWheeling);
        enabled = make (LV2_CORE_PREFIX "enabled");
        sampleRate = make (LV2_PARAMETERS__sampleRate);
        minimumSize = make (LV2_RESIZE_PORT__minimumSize);
        patchMessage = make (LV2_PATCH__Message);
        patchWritable = make (LV2_PATCH__writable);
        label = make (rdfsLabel);
        range = make (rdfsRange);
        lv2Default = make (LV2_CORE__default);
        lv2Minimum = make (LV2_CORE__minimum);
        lv2Maximum = make (LV2_CORE__maximum);
        group = make (LV2_PORT_GROUPS__group);
        sideChainOf = make (LV2_PORT_GROUPS__sideChainOf);
        mainInput = make (LV2_PORT_GROUPS__mainInput);
    }

    ~Nodes()
    {
        for (auto* n : all)
            lilv_node_free (n);
    }

    LilvNode* make (const char* uri)
    {
        all.push_back (lilv_new_uri (world, uri));
        return all.back();
    }

    LilvWorld* world;
    std::vector<LilvNode*> all;
    LilvNode *audioPort, *controlPort, *cvPort, *atomPort, *inputPort, *outputPort, *connectionOptional, *isSideChain,
        *reportsLatency, *designation, *controlDesignation, *latencyDesignation, *freeWheeling, *enabled, *sampleRate,
        *minimumSize, *patchMessage, *patchWritable, *label, *range, *lv2Default, *lv2Minimum, *lv2Maximum, *group,
        *sideChainOf, *mainInput;
};

Host::Host() = default;

// Teardown runs in reverse order of creation. The instance is deactivated only if activate ran and
// was not undone, and is then freed; the nodes go before the world that created them.
Host::~Host()
{
    if (instance != nullptr)
    {
        if (activated)
            lilv_instance_deactivate (instance);

        lilv_instance_free (instance);
    }

    nodes.reset();

    if (world != nullptr)
        lilv_world_free (world);
}

//==============================================================================
void Host::findPlugin (const std::string& uriIn)
{
    // Stores the URI, then rewrites LV2_PATH before lilv_world_new and lilv_world_load_all,
    // because the rewrite only takes effect if it is in the environment when loading starts.
    uri = uriIn;

    // lilv reads LV2_PATH itself and fails on relative folders.
    if (const char* path = std::getenv ("LV2_PATH"))
    {
        // getcwd fails when the working directory is longer than this buffer, and LV2_PATH is then
        // left untouched.
        std::string cwd (4096, '\0');

        if (::getcwd (cwd.data(), cwd.size()) != nullptr)
        {
            // Trims the buffer back to the text getcwd wrote.
            cwd.resize (std::strlen (cwd.c_str()));
            const auto absolute = absoluteSearchPath (path, cwd);

            // The environment is rewritten only when absoluteSearchPath changed something.
            if (absolute != path)
                ::setenv ("LV2_PATH", absolute.c_str(), 1);
        }
    }

    // Created only after LV2_PATH is final; a failure throws before anything else is built.
    world = lilv_world_new();

    if (world == nullptr)
        throw RenderError ("cannot create the LV2 world");

    lilv_world_load_all (world);
    // Nodes are interned only now, because they need the world; describePorts and
    // describeProperties below depend on them.
    nodes = std::make_unique<Nodes> (world);

    // A URI that lilv cannot parse gives a null node and is reported the same way as a plug-in
    // that is not installed.
    OwnedNode uriNode (lilv_new_uri (world, uri.c_str()));
    plugin =
        uriNode.node != nullptr ? lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode.node) : nullptr;

    if (plugin == nullptr)
    {
        const char* path = std::getenv ("LV2_PATH");
        throw RenderError ("no LV2 plug-in with the URI <" + uri + "> is installed (searched "
                           + (path != nullptr ? std::string ("LV2_PATH=") + path
                                              : std::string ("the standard LV2 folders; LV2_PATH is not set"))
                           + ")");
    }

    // Rejects a bundle with an incomplete description before any port is read.
    if (! lilv_plugin_verify (plugin))
        throw RenderError ("the plug-in <" + uri + "> is described incompletely in its bundle (lilv cannot verify it)");

    describePorts();
    describeProperties();
}

std::string Host::pluginName() const
{
    // Valid only after findPlugin has set plugin. The name node that lilv returns is owned here
    // and freed on return.
    OwnedNode name (lilv_plugin_get_name (plugin));
    return nodeText (name.node);
}

void Host::describePorts()
{
    // Ports are visited in index order from 0, so each PortInfo's index equals its position in
    // portInfos. instantiate and the buffer accessors rely on that.
    const auto count = lilv_plugin_get_num_ports (plugin);
    portInfos.clear();

    for (std::uint32_t i = 0; i < count; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        PortInfo info;
        info.index = i;
        info.symbol = nodeText (lilv_port_get_symbol (plugin, port));

        {
            OwnedNode name (lilv_port_get_name (plugin, port));
            info.name = nodeText (name.node);
        }

        info.isInput = lilv_port_is_a (plugin, port, nodes->inputPort);
        info.optional = lilv_port_has_property (plugin, port, nodes->connectionOptional);

        // The first matching class wins. A port of none of these four classes keeps the type that
        // a fresh PortInfo has.
        if (lilv_port_is_a (plugin, port, nodes->audioPort))
            info.type = PortInfo::Type::audio;
        else if (lilv_port_is_a (plugin, port, nodes->controlPort))
            info.type = PortInfo::Type::control;
        else if (lilv_port_is_a (plugin, port, nodes->cvPort))
            info.type = PortInfo::Type::cv;
        else if (lilv_port_is_a (plugin, port, nodes->atomPort))
            info.type = PortInfo::Type::atom;

        // lilv returns new nodes, or null, for default, minimum and maximum, and they are freed
        // right after reading. Missing bounds become 0 and 1, and a missing default falls back to
        // the minimum, then to 0: a port with minimum 20 and no default starts at 20.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, port, &def, &min, &max);
        const auto d = nodeNumber (def), lo = nodeNumber (min), hi = nodeNumber (max);
        // hasRange needs both bounds, and describe prints a range only when it is set.
        info.hasRange = lo.has_value() && hi.has_value();
        info.minimum = lo.value_or (0.0f);
        info.maximum = hi.value_or (1.0f);
        info.defaultValue = d ? *d : (lo ? *lo : 0.0f);
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);

        // Only one lv2:designation value is read; designated compares it against each candidate
        // role.
        OwnedNode designation (lilv_port_get (plugin, port, nodes->designation));
        const auto designated = [&] (const LilvNode* what)
        { return designation.node != nullptr && lilv_node_equals (designation.node, what); };

        switch (info.type)
        {
        case PortInfo::Type::audio:
            // Audio outputs are always plain outputs. Audio inputs are split into main and
            // side-chain by isSideChainInput.
            if (! info.isInput)
                info.role = PortInfo::Role::output;
            else
                info.role =
                    isSideChainInput (port, info.optional) ? PortInfo::Role::sidechainInput : PortInfo::Role::mainInput;
            break;

        case PortInfo::Type::control:
            // Latency is taken only from output ports, by property or by designation; the other
            // roles need an input port. A control port that matches none of these keeps its
            // initial role.
            if (! info.isInput
                && (lilv_port_has_property (plugin, port, nodes->reportsLatency)
                    || designated (nodes->latencyDesignation)))
                info.role = PortInfo::Role::latency;
            else if (info.isInput && designated (nodes->freeWheeling))
                info.role = PortInfo::Role::freeWheeling;
            else if (info.isInput && designated (nodes->enabled))
                info.role = PortInfo::Role::enabled;
            else if (info.isInput && designated (nodes->sampleRate))
                info.role = PortInfo::Role::sampleRate;
            break;

        case PortInfo::Type::atom:
        {
            if (designated (nodes->controlDesignation))
                info.role = PortInfo::Role::control;

            // Records whether the port accepts patch messages. instantiate uses this to pick the
            // patch port when no atom input is designated as control.
            info.supportsPatch = lilv_port_supports_event (plugin, port, nodes->patchMessage);

            OwnedNode size (lilv_port_get (plugin, port, nodes->minimumSize));

            // Only positive integer sizes count, and they are capped at 1 << 28 bytes; instantiate
            // still raises anything smaller than defaultAtomCapacity.
            if (size.node != nullptr && lilv_node_is_int (size.node) && lilv_node_as_int (size.node) > 0)
                info.minimumSize = (std::uint32_t) std::min (lilv_node_as_int (size.node), 1 << 28);
            break;
        }

        case PortInfo::Type::cv:
        case PortInfo::Type::other: break;
        }

        portInfos.push_back (info);
    }
}

// Tries three rules in order: a port with lv2:isSideChain; a port whose group is the side chain of
// some group; then the main-input-group rule below. Without a main group, the optional flag alone
// decides.
bool Host::isSideChainInput (const LilvPort* port, bool optional) const
{
    if (lilv_port_has_property (plugin, port, nodes->isSideChain))
        return true;

    OwnedNode group (lilv_port_get (plugin, port, nodes->group));

    // A null object asks whether the group has any sideChainOf statement at all.
    if (group.node != nullptr && lilv_world_ask (world, group.node, nodes->sideChainOf, nullptr))
        return true;

    // A plug-in that names its main input group: optional inputs outside it are the
    // side-chain (JUCE's extra input buses). Optional inputs inside it are main inputs
    // that merely may stay unconnected (the right input of a mono-capable effect).
    LilvNodes* mainGroups = lilv_plugin_get_value (plugin, nodes->mainInput);
    bool inMainGroup = false, hasMainGroup = false;

    // Every listed main group is checked, because a plug-in may name more than one.
    LILV_FOREACH (nodes, it, mainGroups)
    {
        hasMainGroup = true;
        inMainGroup =
            inMainGroup || (group.node != nullptr && lilv_node_equals (group.node, lilv_nodes_get (mainGroups, it)));
    }

    lilv_nodes_free (mainGroups);

    // Example: when a main group is declared, an optional input inside it is a main input, and an
    // optional input in another group or in none is a side-chain; a required input reaching this
    // point is a main input.
    if (hasMainGroup)
        return optional && ! inMainGroup;

    return optional;
}

// Collects the plug-in's patch:writable properties with their label, range, default and bounds,
// each read from statements about the property URI anywhere in the loaded world.
void Host::describeProperties()
{
    propertyInfos.clear();
    LilvNodes* writable = lilv_plugin_get_value (plugin, nodes->patchWritable);

    // A plug-in without patch:writable statements is left with an empty list.
    if (writable == nullptr)
        return;

    LILV_FOREACH (nodes, it, writable)
    {
        const LilvNode* node = lilv_nodes_get (writable, it);

        // Only URI-named properties can be sent as patch:Set keys, so anything else is skipped.
        if (! lilv_node_is_uri (node))
            continue;

        PropertyInfo info;
        info.uri = lilv_node_as_uri (node);
        info.id = propertyId (info.uri, uri);

        OwnedNode label (lilv_world_get (world, node, nodes->label, nullptr));
        OwnedNode range (lilv_world_get (world, node, nodes->range, nullptr));
        OwnedNode def (lilv_world_get (world, node, nodes->lv2Default, nullptr));
        OwnedNode min (lilv_world_get (world, node, nodes->lv2Minimum, nullptr));
        OwnedNode max (lilv_world_get (world, node, nodes->lv2Maximum, nullptr));

        info.label = nodeText (label.node);
        info.range = nodeText (range.node);
        // Default and bounds stay empty unless they are given as numbers; describe prints them
        // only when present.
        info.defaultValue = nodeNumber (def.node);
        info.minimum = nodeNumber (min.node);
        info.maximum = nodeNumber (max.node);
        propertyInfos.push_back (info);
    }

    // The writable list is freed only after every node from it has been copied into strings.
    lilv_nodes_free (writable);

    // lilv hands the properties over in no useful order; list them by id, numbers
    // inside ids compared by value ("Automation2" before "Automation10").
    std::sort (propertyInfos.begin(), propertyInfos.end(),
               [] (const PropertyInfo& a, const PropertyInfo& b) { return naturalLess (a.id, b.id); });
}

// Returns port indices in port order, e.g. a stereo plug-in's two main inputs in their declared
// order.
std::vector<int> Host::portsWithRole (PortInfo::Role role) const
{
    std::vector<int> result;

    for (const auto& p : portInfos)
        if (p.role == role)
            result.push_back ((int) p.index);

    return result;
}

// Compares by exact URI text, so a required feature is listed unless it appears verbatim in
// providedFeatures.
std::vector<std::string> Host::missingFeatures() const
{
    std::vector<std::string> missing;
    LilvNodes* required = lilv_plugin_get_required_features (plugin);
    const auto& provided = providedFeatures();

    LILV_FOREACH (nodes, it, required)
    {
        const auto feature = nodeText (lilv_nodes_get (required, it));

        if (std::find (provided.begin(), provided.end(), feature) == provided.end())
            missing.push_back (feature);
    }

    lilv_nodes_free (required);
    return missing;
}

// Properties come first, already sorted by id, then control input ports in index order. A property
// target carries its URI and id; a port target carries an empty URI and uses the port symbol as
// its id.
std::vector<ParameterTarget> Host::parameterTargets() const
{
    std::vector<ParameterTarget> targets;

    for (const auto& p : propertyInfos)
        targets.push_back ({ ParameterTarget::Kind::property, p.uri, p.id, p.label });

    for (const auto& p : portInfos)
        if (p.type == PortInfo::Type::control && p.isInput)
            targets.push_back ({ ParameterTarget::Kind::controlPort, {}, p.symbol, p.name });

    return targets;
}

std::string Host::describe() const
{
    std::ostringstream os;
    // Prints one node list and frees it, so each call must get a list fresh from lilv. markMissing
    // flags entries that are absent from providedFeatures.
    const auto listNodes = [&] (const char* title, LilvNodes* list, bool markMissing)
    {
        os << title << ":";
        bool any = false;
        const auto& provided = providedFeatures();

        LILV_FOREACH (nodes, it, list)
        {
            const auto text = nodeText (lilv_nodes_get (list, it));
            os << "\n  " << text;

            if (markMissing && std::find (provided.begin(), provided.end(), text) == provided.end())
                os << "   (not provided by this host)";

            any = true;
        }

        if (! any)
            os << " none";

        os << "\n";
        lilv_nodes_free (list);
    };

    os << "Plug-in: " << pluginName() << "\n"
       << "URI:     " << uri << "\n"
       << "Bundle:  " << nodeText (lilv_plugin_get_bundle_uri (plugin)) << "\n";

    listNodes ("Required features", lilv_plugin_get_required_features (plugin), true);
    listNodes ("Optional features", lilv_plugin_get_optional_features (plugin), false);
    listNodes ("Extension data", lilv_plugin_get_extension_data (plugin), false);

    os << "Ports:\n";

    for (const auto& p : portInfos)
    {
        // Indexed by the numeric value of p.type.
        static const char* typeNames[] = { "audio", "control", "cv", "atom", "other" };
        os << "  " << p.index << "  " << p.symbol << "  (" << (p.isInput ? "input " : "output ")
           << typeNames[(int) p.type];

        switch (p.role)
        {
        case PortInfo::Role::mainInput: os << ", main input"; break;
        case PortInfo::Role::sidechainInput: os << ", side-chain"; break;
        case PortInfo::Role::control: os << ", control"; break;
        case PortInfo::Role::latency: os << ", reports latency"; break;
        case PortInfo::Role::freeWheeling: os << ", free-wheeling"; break;
        case PortInfo::Role::enabled: os << ", enabled"; break;
        case PortInfo::Role::sampleRate: os << ", sample rate"; break;
        case PortInfo::Role::output:
        case PortInfo::Role::none: break;
        }

        if (p.optional)
            os << ", optional";

        os << ")  \"" << p.name << "\"";

        // Defaults and ranges are shown only for control inputs, the ports a caller can set.
        if (p.type == PortInfo::Type::control && p.isInput)
        {
            os << "  default " << formatNumber (p.defaultValue);

            if (p.hasRange)
                os << ", range " << formatNumber (p.minimum) << " .. " << formatNumber (p.maximum);
        }

        os << "\n";
    }

    os << "Parameters (patch:writable):";

    if (propertyInfos.empty())
        os << " none";

    os << "\n";

    for (const auto& p : propertyInfos)
    {
        // A property without a declared range is shown as Float, the same type that appendPatchSet
        // sends for it.
        os << "  " << p.id << "  \"" << p.label << "\"  " << (p.range.empty() ? "Float" : shortType (p.range));

        if (p.defaultValue)
            os << "  default " << formatNumber (*p.defaultValue);

        if (p.minimum && p.maximum)
            os << ", range " << formatNumber (*p.minimum) << " .. " << formatNumber (*p.maximum);

        os << "\n";
    }

    return os.str();
}

//==============================================================================
int Host::logVPrintf (LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args)
{
    // Writes errors and warnings always, and other messages only in verbose mode, to stderr with a
    // level prefix. It returns 0 for a dropped message and otherwise what vfprintf returns.
    auto* self = static_cast<Host*> (handle);
    // The message type arrives as a URID, so it is unmapped back to its URI for comparison; an
    // unknown URID counts as a note.
    const char* typeUri = self->urids.unmap (type);
    const std::string t = typeUri != nullptr ? typeUri : "";
    const bool important = t == LV2_LOG__Error || t == LV2_LOG__Warning;

    if (! important && ! self->settings.verbose)
        return 0;

    const char* level = t == LV2_LOG__Error ? "error"
        : t == LV2_LOG__Warning             ? "warning"
        : t == LV2_LOG__Trace               ? "trace"
                                            : "note";
    std::fprintf (stderr, "calderwyn-render: plug-in %s: ", level);
    return std::vfprintf (stderr, format, args);
}

// Variadic entry point for the plug-in. It packs its arguments and shares logVPrintf's filtering.
int Host::logPrintf (LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
{
    va_list args;
    va_start (args, format);
    const auto result = logVPrintf (handle, type, format, args);
    va_end (args);
    return result;
}

// Work scheduled before the instance and its worker interface exist is copied into pendingWork,
// which instantiate drains once the interface is found. Otherwise the work runs at once on the
// calling thread, and respond collects its responses.
LV2_Worker_Status Host::scheduleWork (LV2_Worker_Schedule_Handle handle, std::uint32_t size, const void* data)
{
    auto* self = static_cast<Host*> (handle);

    if (self->instance == nullptr || self->worker == nullptr)
    {
        // Scheduled during instantiation: done as soon as the worker can be found.
        const auto* bytes = static_cast<const std::uint8_t*> (data);
        self->pendingWork.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    // Offline, the work is done at once; its responses are delivered after run().
    return self->worker->work (lilv_instance_get_handle (self->instance), respond, self, size, data);
}

// Copies each response so it outlives the call. run hands the responses to work_response in
// arrival order after the next lilv_instance_run.
LV2_Worker_Status Host::respond (LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data)
{
    auto* self = static_cast<Host*> (handle);
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    self->pendingResponses.emplace_back (bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

void Host::instantiate (const HostSettings& s)
{
    // Requires findPlugin to have succeeded. The settings are kept for the log filter and the
    // option values.
    settings = s;

    // Checked before any buffer or instance exists, so a required port of unknown type fails
    // early.
    for (const auto& p : portInfos)
        if (p.type == PortInfo::Type::other && ! p.optional)
            throw RenderError ("port '" + p.symbol + "' of <" + uri + "> has a type this host does not support");

    // Buffers every port gets whatever the caller connects.
    controlValues.assign (portInfos.size(), 0.0f);
    atomBuffers.assign (portInfos.size(), {});
    // Grows to the largest atom buffer so that the sequenceSize option covers every port.
    std::uint32_t sequenceSize = defaultAtomCapacity;

    for (const auto& p : portInfos)
    {
        if (p.type == PortInfo::Type::control)
            controlValues[p.index] = p.defaultValue;

        if (p.type == PortInfo::Type::atom)
        {
            // Rounds each size up to a multiple of 8 and stores it as capacity / 8 elements of
            // eight bytes, which atomCapacity multiplies back. Example: minimumSize 100001 gives
            // (100001 + 7) & ~7 = 100008 bytes, held as 12501 elements.
            const auto capacity = (std::max (p.minimumSize, defaultAtomCapacity) + 7u) & ~7u;
            atomBuffers[p.index].assign (capacity / 8, 0);
            sequenceSize = std::max (sequenceSize, capacity);
        }

        // Runs after the default assignment for the same port, so an input designated for the
        // sample rate holds the real rate instead of its declared default.
        if (p.role == PortInfo::Role::sampleRate)
            controlValues[p.index] = (float) settings.sampleRate;
    }

    // Options
    optSampleRate = (float) settings.sampleRate;
    // The option values live in members because the options array below points at them, and they
    // must not move while the plug-in exists.
    optMinBlock = (std::int32_t) settings.minBlock;
    optMaxBlock = (std::int32_t) settings.maxBlock;
    optNominalBlock = (std::int32_t) settings.nominalBlock;
    optSequenceSize = (std::int32_t) sequenceSize;

    const auto atomInt = map (LV2_ATOM__Int);
    const auto atomFloat = map (LV2_ATOM__Float);
    // The last entry, with key 0 and a null value, terminates the options array.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &optSampleRate },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (std::int32_t), atomInt, &optMinBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t), atomInt, &optMaxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (std::int32_t), atomInt,
          &optNominalBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (std::int32_t), atomInt, &optSequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    // Both interfaces pass this Host as their handle, and the static callbacks cast it back.
    logData.handle = this;
    logData.printf = logPrintf;
    logData.vprintf = logVPrintf;
    scheduleData.handle = this;
    scheduleData.schedule_work = scheduleWork;

    mapFeature = { LV2_URID__map, urids.mapFeature() };
    unmapFeature = { LV2_URID__unmap, urids.unmapFeature() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    logFeature = { LV2_LOG__log, &logData };
    scheduleFeature = { LV2_WORKER__schedule, &scheduleData };
    defaultStateFeature = { LV2_STATE__loadDefaultState, nullptr };
    // This null-terminated list serves instantiation and every later state save or restore. Its
    // structs are members, so the pointers stay valid.
    features = { &mapFeature, &unmapFeature,    &optionsFeature,      &boundedFeature,
                 &logFeature, &scheduleFeature, &defaultStateFeature, nullptr };

    instance = lilv_plugin_instantiate (plugin, settings.sampleRate, features.data());

    if (instance == nullptr)
        throw RenderError ("the plug-in <" + uri + "> failed to instantiate at " + formatNumber (settings.sampleRate)
                           + " Hz with a maximum block length of " + std::to_string (settings.maxBlock));

    // Null when the plug-in has no worker interface. In that case scheduleWork keeps queueing and
    // run delivers no responses.
    worker =
        static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

    // Work queued during instantiation runs now, in the order it was scheduled; any responses it
    // produces wait in pendingResponses for the first run.
    while (! pendingWork.empty() && worker != nullptr)
    {
        auto work = std::move (pendingWork.front());
        pendingWork.pop_front();
        worker->work (lilv_instance_get_handle (instance), respond, this, (std::uint32_t) work.size(), work.data());
    }

    // Control and atom ports are wired to this object's buffers. All other ports start unconnected
    // until the caller passes buffers through connect.
    for (const auto& p : portInfos)
    {
        if (p.type == PortInfo::Type::control)
            lilv_instance_connect_port (instance, p.index, &controlValues[p.index]);
        else if (p.type == PortInfo::Type::atom)
            lilv_instance_connect_port (instance, p.index, atomBuffers[p.index].data());
        else
            lilv_instance_connect_port (instance, p.index, nullptr);
    }

    // patch:Set goes to the atom input designated as the control port, or failing that
    // the first atom input that takes patch messages.
    patchPort = -1;

    // A control-designated atom input is preferred. Failing that, the patchPort < 0 test keeps the
    // lowest-indexed input that supports patch messages.
    for (const auto& p : portInfos)
        if (p.type == PortInfo::Type::atom && p.isInput && p.role == PortInfo::Role::control)
            patchPort = (int) p.index;

    if (patchPort < 0)
        for (const auto& p : portInfos)
            if (p.type == PortInfo::Type::atom && p.isInput && p.supportsPatch && patchPort < 0)
                patchPort = (int) p.index;

    // The forge maps URIDs through the same map the plug-in uses, so the events it writes carry
    // URIDs the plug-in knows.
    lv2_atom_forge_init (&forge, urids.mapFeature());
}

void Host::connect (std::uint32_t portIndex, void* data)
{
    // For audio and CV buffers owned by the caller; needs instantiate to have run.
    lilv_instance_connect_port (instance, portIndex, data);
}

float& Host::controlValue (std::uint32_t portIndex)
{
    // at throws for an index outside the port list. The reference stays valid because
    // controlValues is assigned only in instantiate.
    return controlValues.at (portIndex);
}

LV2_Atom_Sequence* Host::atomBuffer (std::uint32_t portIndex)
{
    // Non-atom ports hold an empty buffer here.
    return reinterpret_cast<LV2_Atom_Sequence*> (atomBuffers.at (portIndex).data());
}

std::uint32_t Host::atomCapacity (std::uint32_t portIndex) const
{
    // Returns bytes, not elements: a 65536-byte buffer is held as 8192 elements.
    return (std::uint32_t) (atomBuffers.at (portIndex).size() * 8);
}

// Needed before every run. Input sequences are emptied to a bare header, outputs get their full
// capacity back, and the forge is marked stale so the next appendPatchSet starts a new sequence at
// the buffer start.
void Host::prepareAtomPorts()
{
    const auto sequenceType = map (LV2_ATOM__Sequence);
    const auto chunkType = map (LV2_ATOM__Chunk);

    for (const auto& p : portInfos)
    {
        if (p.type != PortInfo::Type::atom)
            continue;

        auto* seq = atomBuffer (p.index);

        if (p.isInput)
        {
            // An empty sequence: its size covers only the unit and pad fields of the body.
            seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
            seq->atom.type = sequenceType;
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
        else
        {
            // An output is handed over with its whole capacity for the plug-in to fill.
            seq->atom.size = atomCapacity (p.index) - (std::uint32_t) sizeof (LV2_Atom);
            // Example: a 65536-byte buffer offers 65536 minus the 8-byte atom header, which is
            // 65528 bytes, marked as a Chunk until the plug-in writes its sequence.
            seq->atom.type = chunkType;
        }
    }

    forgeReady = false;
}

void Host::appendPatchSet (const PropertyInfo& property, double value)
{
    // patchPort is chosen in instantiate; without one, no property can be set.
    if (patchPort < 0)
        throw RenderError ("the plug-in has no atom control input, so parameter " + property.id + " cannot be sent");

    // The sequence head is written once per block, on the first event after prepareAtomPorts, and
    // later calls append to the same sequence.
    if (! forgeReady)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (atomBuffer ((std::uint32_t) patchPort)),
                                   atomCapacity ((std::uint32_t) patchPort));
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        forgeReady = true;
    }

    // A property with no declared range is sent as a float.
    const auto range = property.range.empty() ? std::string (LV2_ATOM__Float) : property.range;
    LV2_Atom_Forge_Frame objectFrame;
    // Each forge call returns 0 once the buffer is full. The chain stops writing at the first
    // failure, and the error is raised after the value branch.
    bool ok = lv2_atom_forge_frame_time (&forge, 0) != 0;
    ok = ok && lv2_atom_forge_object (&forge, &objectFrame, 0, map (LV2_PATCH__Set)) != 0;
    ok = ok && lv2_atom_forge_key (&forge, map (LV2_PATCH__property)) != 0;
    ok = ok && lv2_atom_forge_urid (&forge, map (property.uri.c_str())) != 0;
    ok = ok && lv2_atom_forge_key (&forge, map (LV2_PATCH__value)) != 0;

    if (range == LV2_ATOM__Float)
    {
        ok = ok && lv2_atom_forge_float (&forge, (float) value) != 0;
    }
    else if (range == LV2_ATOM__Double)
    {
        ok = ok && lv2_atom_forge_double (&forge, value) != 0;
    }
    else if (range == LV2_ATOM__Int || range == LV2_ATOM__Long)
    {
        // Whole-number ranges reject fractions and oversized magnitudes. For example, 2.5 or 3e9
        // fails for an Int range, while 3e9 passes for a Long range.
        if (value != std::floor (value) || std::fabs (value) > 9.0e15
            || (range == LV2_ATOM__Int && std::fabs (value) > 2147483647.0))
            throw RenderError ("parameter " + property.id + " takes a whole number, not " + formatNumber (value), 2);

        ok = ok
            && (range == LV2_ATOM__Int ? lv2_atom_forge_int (&forge, (std::int32_t) value)
                                       : lv2_atom_forge_long (&forge, (std::int64_t) value))
                != 0;
    }
    else if (range == LV2_ATOM__Bool)
    {
        // Any nonzero number sends true.
        ok = ok && lv2_atom_forge_bool (&forge, value != 0.0) != 0;
    }
    else
    {
        throw RenderError ("parameter " + property.id + " takes a value of type " + shortType (range)
                               + "; --set sends numbers only",
                           2);
    }

    if (! ok)
        throw RenderError ("too many --set values for the plug-in's control input buffer");

    // Closes the object so that the next patch:Set starts after it in the same sequence.
    lv2_atom_forge_pop (&forge, &objectFrame);
}

void Host::activate()
{
    // The flag lets deactivate and the destructor call lilv_instance_deactivate only on an active
    // instance.
    lilv_instance_activate (instance);
    activated = true;
}

void Host::deactivate()
{
    if (activated)
        lilv_instance_deactivate (instance);

    activated = false;
}

double Host::run (std::uint32_t frames)
{
    // Measures the calling thread's CPU time in seconds for lilv_instance_run alone; the worker
    // responses and end_run below are not counted. Example: before {1 s, 900000000 ns} and after
    // {2 s, 100000000 ns} give 1 + 1e-9 × (-800000000) = 0.2.
    timespec before {}, after {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &before);
    lilv_instance_run (instance, frames);
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &after);

    if (worker != nullptr)
    {
        auto* handle = lilv_instance_get_handle (instance);

        // Responses from work done during this run, or queued during instantiation, reach the
        // plug-in in arrival order and before end_run.
        while (! pendingResponses.empty())
        {
            auto response = std::move (pendingResponses.front());
            pendingResponses.pop_front();

            // Both callbacks are optional in the interface, so each is checked before it is
            // called.
            if (worker->work_response != nullptr)
                worker->work_response (handle, (std::uint32_t) response.size(), response.data());
        }

        if (worker->end_run != nullptr)
            worker->end_run (handle);
    }

    return (double) (after.tv_sec - before.tv_sec) + 1.0e-9 * (double) (after.tv_nsec - before.tv_nsec);
}

std::optional<float> Host::reportedLatency() const
{
    // Gives the value of the first latency port as the plug-in last wrote it, so it is meaningful
    // only after run; there is no value when no port reports latency.
    for (const auto& p : portInfos)
        if (p.role == PortInfo::Role::latency)
            return controlValues[p.index];

    return std::nullopt;
}

//==============================================================================
void Host::setPortValueFromState (const char* symbol, const void* value, std::uint32_t size, std::uint32_t type)
{
    // Applies one saved port value to the matching control input, converting Float, Double, Int,
    // Bool and Long to float; e.g. a Double 0.25 becomes 0.25f and an Int 3 becomes 3.0f. An
    // unknown symbol is ignored without a message, and a value of any other type or size only
    // triggers a warning.
    for (const auto& p : portInfos)
    {
        if (p.type != PortInfo::Type::control || ! p.isInput || p.symbol != symbol)
            continue;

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

        // A non-finite value leaves the previous value in place.
        if (std::isfinite (v))
            controlValues[p.index] = v;

        return;
    }
}

// lilv's port-value callback; userData is the Host that was passed to lilv_state_restore.
void Host::setPortValueCallback (const char* symbol, void* userData, const void* value, std::uint32_t size,
                                 std::uint32_t type)
{
    static_cast<Host*> (userData)->setPortValueFromState (symbol, value, size, type);
}

// Acts only for plug-ins that list loadDefaultState as a feature. Their default state is looked up
// in the loaded world under the plug-in URI and restored into the instance, with port values going
// through setPortValueFromState.
void Host::restoreDefaultStateIfWanted()
{
    OwnedNode feature (lilv_new_uri (world, LV2_STATE__loadDefaultState));

    if (! lilv_plugin_has_feature (plugin, feature.node))
        return;

    OwnedNode uriNode (lilv_new_uri (world, uri.c_str()));
    LilvState* state = lilv_state_new_from_world (world, urids.mapFeature(), uriNode.node);

    // A plug-in without a default state description is left as it is.
    if (state == nullptr)
        return;

    lilv_state_restore (state, instance, setPortValueCallback, this, 0, features.data());
    lilv_state_free (state);
}

// Accepts either a state file or a folder holding state.ttl, as written by saveStateTo.
void Host::restoreStateFrom (const std::string& path)
{
    struct stat st
    {
    };

    // stat tells a missing path apart from a file and a folder before lilv is asked to read
    // anything.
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

    // The state file names the plug-in it was saved from, and a state for another URI is refused
    // instead of applied.
    const auto stateFor = nodeText (lilv_state_get_plugin_uri (state));

    if (stateFor != uri)
    {
        // The state is freed before throwing, since nothing else would free it.
        lilv_state_free (state);
        throw RenderError ("the state in " + file + " belongs to <" + stateFor + ">, not to <" + uri + ">");
    }

    // Port values pass through setPortValueFromState, and the other properties go to the plug-in's
    // own state restore.
    lilv_state_restore (state, instance, setPortValueCallback, this, 0, features.data());
    lilv_state_free (state);
}

namespace
{
    // Keeps state properties in memory for the plug-in's save and restore calls: one entry per
    // key, in the order keys first appear, with each value's bytes copied.
    struct PropertyStore
    {
        struct Entry
        {
            LV2_URID key = 0, type = 0;
            std::uint32_t flags = 0;
            std::vector<std::uint8_t> value;
        };

        std::vector<Entry> entries;

        static LV2_State_Status store (LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size,
                                       std::uint32_t type, std::uint32_t flags)
        {
            auto* self = static_cast<PropertyStore*> (handle);

            if (key == 0 || type == 0)
                return LV2_STATE_ERR_UNKNOWN;

            const auto* bytes = static_cast<const std::uint8_t*> (value);
            Entry entry { key, type, flags, std::vector<std::uint8_t> (bytes, bytes + size) };

            // Storing an existing key again replaces its entry instead of adding a second one.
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

        // Returns a pointer into the stored bytes, valid while the store and that entry are
        // unchanged. For an unknown key it returns null and leaves size, type and flags unwritten.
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
} // namespace

namespace
{
    /** True for the key under which JUCE-made plug-ins keep their state chunk:
        "<plugin URI>#StateString" (or ':' in place of '#'). */
    bool isChunkKey (const std::string& key, const std::string& pluginUri)
    {
        // Example: for the plug-in URI "urn:x" the key must be exactly 17 characters long,
        // "urn:x#StateString" or "urn:x:StateString", so any longer or shorter key fails the first
        // test.
        const std::string name = "StateString";

        return key.size() == pluginUri.size() + 1 + name.size() && key.compare (0, pluginUri.size(), pluginUri) == 0
            && (key[pluginUri.size()] == '#' || key[pluginUri.size()] == ':')
            && key.compare (pluginUri.size() + 1, std::string::npos, name) == 0;
    }
} // namespace

std::vector<std::uint8_t> Host::takeChunk()
{
    // Asks the plug-in to save into a PropertyStore, finds the chunk string property by key, and
    // decodes it into bytes. It throws when there is no state interface, no such property, or text
    // that does not decode.
    const auto* iface =
        static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));

    if (iface == nullptr || iface->save == nullptr)
        throw RenderError ("the plug-in <" + uri + "> has no LV2 state interface, so it has no preset to save");

    PropertyStore saved;
    // The POD and portable flags tell the plug-in that its values will be copied as plain bytes,
    // which is what PropertyStore does.
    const auto flags = (std::uint32_t) (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    iface->save (lilv_instance_get_handle (instance), PropertyStore::store, &saved, flags, features.data());

    const auto stringType = map (LV2_ATOM__String);

    // Only a string-typed entry whose key passes isChunkKey counts, and the first such entry is
    // decoded.
    for (const auto& e : saved.entries)
    {
        const char* key = unmap (e.key);

        if (key == nullptr || e.type != stringType || ! isChunkKey (key, uri))
            continue;

        std::string text (e.value.begin(), e.value.end());

        // A stored atom:String value includes its terminating NUL, which the strict decoder would
        // reject as a character.
        while (! text.empty() && text.back() == '\0')
            text.pop_back();

        std::vector<std::uint8_t> bytes;

        if (! decodeChunkText (text, bytes))
            throw RenderError ("the plug-in's " + std::string (key) + " property is not chunk text");

        return bytes;
    }

    throw RenderError ("the plug-in <" + uri + "> keeps no " + uri + "#StateString property in its state");
}

void Host::restoreChunk (const std::vector<std::uint8_t>& chunk)
{
    const auto* iface =
        static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));

    if (iface == nullptr || iface->save == nullptr || iface->restore == nullptr)
        throw RenderError ("the plug-in <" + uri + "> has no LV2 state interface, so a preset cannot be restored");

    // Take the plug-in's own saved state first, so the restore carries exactly the
    // properties (and keys) a session saved by a host would hold, with the chunk
    // property replaced by the preset.
    PropertyStore saved;
    const auto flags = (std::uint32_t) (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    iface->save (lilv_instance_get_handle (instance), PropertyStore::store, &saved, flags, features.data());

    const auto stringType = map (LV2_ATOM__String);
    // If more than one entry matches, the last one receives the preset.
    PropertyStore::Entry* chunkEntry = nullptr;

    for (auto& e : saved.entries)
    {
        const char* key = unmap (e.key);

        if (key == nullptr || e.type != stringType)
            continue;

        if (isChunkKey (key, uri))
            chunkEntry = &e;
    }

    if (chunkEntry == nullptr)
        throw RenderError ("the plug-in <" + uri + "> keeps no " + uri
                           + "#StateString property in its state, so it cannot take a rack preset");

    // Encoded in the form that decodeChunkText accepts; the entry keeps its atom:String type.
    const auto text = encodeChunkText (chunk);
    chunkEntry->value.assign (text.begin(), text.end());
    chunkEntry->value.push_back (0); // atom:String includes its terminator
    // The restore gets the same POD and portable flags that the save used.
    chunkEntry->flags = flags;

    // retrieve hands out pointers into saved, which outlives this call. A status other than
    // success is reported with its number.
    const auto status =
        iface->restore (lilv_instance_get_handle (instance), PropertyStore::retrieve, &saved, flags, features.data());

    if (status != LV2_STATE_SUCCESS)
        throw RenderError ("the plug-in did not accept the preset (LV2 state status " + std::to_string ((int) status)
                           + ")");
}

namespace
{
    // Reports each control input's current value as a float pointing into controlValues, and gives
    // null with size and type 0 for an unknown symbol.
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

void Host::saveStateTo (const std::string& folder)
{
    // The same folder serves lilv as the copy, link and save directory. The state goes to
    // state.ttl there, which restoreStateFrom finds when it is given the folder.
    const auto flags = (std::uint32_t) (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    LilvState* state =
        lilv_state_new_from_instance (plugin, instance, urids.mapFeature(), nullptr, folder.c_str(), folder.c_str(),
                                      folder.c_str(), getPortValueCallback, this, flags, features.data());

    if (state == nullptr)
        throw RenderError ("the plug-in's state could not be taken");

    lilv_state_set_label (state, "calderwyn-render");
    const auto result =
        lilv_state_save (world, urids.mapFeature(), urids.unmapFeature(), state, nullptr, folder.c_str(), "state.ttl");
    lilv_state_free (state);

    if (result != 0)
        throw RenderError ("saving the plug-in's state in " + folder + " failed");
}

} // namespace calderwyn::render
