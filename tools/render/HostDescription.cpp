// The Host's view of the plug-in: the LV2 world, and what lilv tells about the
// plug-in's ports, parameters and features.

#include "render/Host.h"

#include "render/AudioIO.h"
#include "render/HostSupport.h"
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
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace calderwyn::render
{

namespace
{
    // Full RDF Schema URIs, turned into nodes by Nodes for the label and range that
    // describeProperties looks up on each writable property.
    constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
    constexpr const char* rdfsRange = "http://www.w3.org/2000/01/rdf-schema#range";
    // Built from the core prefix; isSideChainInput checks a port for this property before it looks
    // at port groups.
    constexpr const char* isSideChainUri = LV2_CORE_PREFIX "isSideChain";

    /** Features this host provides. Flag features carry no data. */
    const std::vector<std::string>& providedFeatures()
    {
        // Built once on first use. missingFeatures and describe compare against it by exact string
        // equality, so a required feature counts as provided only when its URI matches an entry
        // character for character.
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

    // Gives a number only for float or int literals. A missing node, a string or a URI gives
    // nullopt, so callers can tell an absent bound from a bound of 0.
    std::optional<float> nodeNumber (const LilvNode* node)
    {
        if (node != nullptr && (lilv_node_is_float (node) || lilv_node_is_int (node)))
            return lilv_node_as_float (node);

        return std::nullopt;
    }

    // Natural order: runs of digits compare by numeric value and every other character compares as
    // a char. For "Gain9" against "Gain10", "Gain" matches, then the runs "9" and "10" have
    // lengths 1 and 2, so "Gain9" is smaller.
    bool naturalLess (const std::string& a, const std::string& b)
    {
        std::size_t i = 0, j = 0;

        while (i < a.size() && j < b.size())
        {
            // The cast to unsigned char keeps isdigit defined for bytes above 127, which a plain
            // char may hold as negative values.
            const bool da = std::isdigit ((unsigned char) a[i]) != 0, db = std::isdigit ((unsigned char) b[j]) != 0;

            if (da && db)
            {
                // ei and ej move to one past the end of each digit run.
                auto ei = i, ej = j;

                while (ei < a.size() && std::isdigit ((unsigned char) a[ei]))
                    ++ei;

                while (ej < b.size() && std::isdigit ((unsigned char) b[ej]))
                    ++ej;

                // Compare the runs by value: shorter (leading zeros aside) is smaller.
                auto si = i, sj = j;

                // Skips leading zeros but keeps a run's last digit, so "000" becomes "0" and not
                // an empty run.
                while (si + 1 < ei && a[si] == '0')
                    ++si;

                while (sj + 1 < ej && b[sj] == '0')
                    ++sj;

                // With leading zeros gone, the longer run is the larger number: "12" (two digits)
                // is greater than "9" (one digit).
                if (ei - si != ej - sj)
                    return ei - si < ej - sj;

                // For runs of equal length, character order equals numeric order: "23" < "31".
                const auto c = a.compare (si, ei - si, b, sj, ej - sj);

                if (c != 0)
                    return c < 0;

                // Runs of equal value, such as "007" and "7", continue after each run even though
                // their raw lengths differ.
                i = ei;
                j = ej;
            }
            else
            {
                // At least one side is not a digit here, so the characters compare directly: a
                // letter against a digit is decided by their char codes.
                if (a[i] != b[j])
                    return a[i] < b[j];

                ++i;
                ++j;
            }
        }

        // One string is used up, and the one with fewer characters left is smaller. A prefix
        // therefore sorts first, and a string is never less than itself.
        return a.size() - i < b.size() - j;
    }
} // namespace

// Holds every lilv URI node the description code queries with. Each node is made once against the
// world and recorded in all, so the destructor frees them together.
struct Host::Nodes
{
    // Each make call both creates a node and records it, so a new node needs only a line here and
    // its declaration below.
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

    // These nodes come from the world, so they must be freed before it; ~Host resets nodes before
    // it calls lilv_world_free.
    ~Nodes()
    {
        for (auto* n : all)
            lilv_node_free (n);
    }

    // The node is stored before it is returned, so every created node reaches the cleanup in the
    // destructor.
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

// The world lives from findPlugin() to the end, the instance from instantiate().
Host::Host() = default;

// Teardown reverses setup: deactivate if activate() succeeded, free the instance, free the URI
// nodes, then free the world they all come from.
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
    // The URI is stored first, so the error messages below can name it.
    uri = uriIn;

    // lilv reads LV2_PATH itself and fails on relative folders.
    if (const char* path = std::getenv ("LV2_PATH"))
    {
        // getcwd writes a NUL-terminated path into the 4096-byte buffer, and the resize trims the
        // string to that text.
        std::string cwd (4096, '\0');

        if (::getcwd (cwd.data(), cwd.size()) != nullptr)
        {
            cwd.resize (std::strlen (cwd.c_str()));
            // The environment is changed only when the absolute form differs, and before the world
            // below is created and loaded.
            const auto absolute = absoluteSearchPath (path, cwd);

            if (absolute != path)
                ::setenv ("LV2_PATH", absolute.c_str(), 1);
        }
    }

    world = lilv_world_new();

    if (world == nullptr)
        throw RenderError ("cannot create the LV2 world");

    // Loads every bundle on the search path; the plug-in lookup and all port and property queries
    // below rely on it.
    lilv_world_load_all (world);
    // Nodes need the world, so they are made only now; describePorts and describeProperties use
    // them.
    nodes = std::make_unique<Nodes> (world);

    // A URI that yields no node leaves plugin null, which leads to the same not-installed error as
    // a URI that is not found.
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

    // Verification comes before any description, so a plug-in lilv cannot verify never reaches
    // describePorts.
    if (! lilv_plugin_verify (plugin))
        throw RenderError ("the plug-in <" + uri + "> is described incompletely in its bundle (lilv cannot verify it)");

    // Each of the two clears its vector first, so calling findPlugin again rebuilds both lists
    // instead of appending.
    describePorts();
    describeProperties();
}

std::string Host::pluginName() const
{
    // lilv returns the name as a new node owned by the caller, hence the OwnedNode wrapper.
    OwnedNode name (lilv_plugin_get_name (plugin));
    return nodeText (name.node);
}

void Host::describePorts()
{
    // Each info.index equals its position in portInfos, so portInfos[i] describes port i.
    const auto count = lilv_plugin_get_num_ports (plugin);
    portInfos.clear();

    for (std::uint32_t i = 0; i < count; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        PortInfo info;
        info.index = i;
        // The symbol node belongs to lilv and is not freed, unlike the name node below, which lilv
        // returns as a new node.
        info.symbol = nodeText (lilv_port_get_symbol (plugin, port));

        {
            OwnedNode name (lilv_port_get_name (plugin, port));
            info.name = nodeText (name.node);
        }

        info.isInput = lilv_port_is_a (plugin, port, nodes->inputPort);
        info.optional = lilv_port_has_property (plugin, port, nodes->connectionOptional);

        // The first matching class wins; a port of none of these classes keeps Type::other.
        if (lilv_port_is_a (plugin, port, nodes->audioPort))
            info.type = PortInfo::Type::audio;
        else if (lilv_port_is_a (plugin, port, nodes->controlPort))
            info.type = PortInfo::Type::control;
        else if (lilv_port_is_a (plugin, port, nodes->cvPort))
            info.type = PortInfo::Type::cv;
        else if (lilv_port_is_a (plugin, port, nodes->atomPort))
            info.type = PortInfo::Type::atom;

        // hasRange needs both bounds, and a missing bound becomes 0 or 1. The default falls back
        // to the minimum, then to 0. For example, a port with only lv2:minimum -3 gives hasRange
        // false, range -3 .. 1 and default -3.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, port, &def, &min, &max);
        const auto d = nodeNumber (def), lo = nodeNumber (min), hi = nodeNumber (max);
        info.hasRange = lo.has_value() && hi.has_value();
        info.minimum = lo.value_or (0.0f);
        info.maximum = hi.value_or (1.0f);
        info.defaultValue = d ? *d : (lo ? *lo : 0.0f);
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);

        // designated compares against the port's lv2:designation value; a port without a
        // designation matches nothing.
        OwnedNode designation (lilv_port_get (plugin, port, nodes->designation));
        const auto designated = [&] (const LilvNode* what)
        { return designation.node != nullptr && lilv_node_equals (designation.node, what); };

        // A port takes at most one role, and the checks run in the order written, so an output is
        // tested only for latency.
        switch (info.type)
        {
        case PortInfo::Type::audio:
            if (! info.isInput)
                info.role = PortInfo::Role::output;
            else
                info.role =
                    isSideChainInput (port, info.optional) ? PortInfo::Role::sidechainInput : PortInfo::Role::mainInput;
            break;

        case PortInfo::Type::control:
            // A control output becomes the latency port through either lv2:reportsLatency or the
            // lv2:latency designation.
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

            info.supportsPatch = lilv_port_supports_event (plugin, port, nodes->patchMessage);

            OwnedNode size (lilv_port_get (plugin, port, nodes->minimumSize));

            // Only positive integers count, capped at 1 << 28 (268435456); any other value leaves
            // minimumSize at 0.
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

// An audio input is a side-chain when any one of three tests holds: the lv2:isSideChain property,
// a group that has a pg:sideChainOf statement, or the main-group rule below.
bool Host::isSideChainInput (const LilvPort* port, bool optional) const
{
    if (lilv_port_has_property (plugin, port, nodes->isSideChain))
        return true;

    OwnedNode group (lilv_port_get (plugin, port, nodes->group));

    // A null object asks whether the group has any pg:sideChainOf statement at all.
    if (group.node != nullptr && lilv_world_ask (world, group.node, nodes->sideChainOf, nullptr))
        return true;

    // A plug-in that names its main input group: optional inputs outside it are the
    // side-chain (JUCE's extra input buses). Optional inputs inside it are main inputs
    // that merely may stay unconnected (the right input of a mono-capable effect).
    LilvNodes* mainGroups = lilv_plugin_get_value (plugin, nodes->mainInput);
    // hasMainGroup records whether the plug-in declares any pg:mainInput; inMainGroup whether this
    // port's group is one of them.
    bool inMainGroup = false, hasMainGroup = false;

    LILV_FOREACH (nodes, it, mainGroups)
    {
        hasMainGroup = true;
        inMainGroup =
            inMainGroup || (group.node != nullptr && lilv_node_equals (group.node, lilv_nodes_get (mainGroups, it)));
    }

    lilv_nodes_free (mainGroups);

    // With a main group declared, an optional input in another group is a side-chain. A required
    // input is never a side-chain under this rule.
    if (hasMainGroup)
        return optional && ! inMainGroup;

    // With no main group declared, connectionOptional alone decides.
    return optional;
}

void Host::describeProperties()
{
    propertyInfos.clear();
    // patch:writable is read from the plug-in's own description; a plug-in without any leaves the
    // list empty.
    LilvNodes* writable = lilv_plugin_get_value (plugin, nodes->patchWritable);

    if (writable == nullptr)
        return;

    LILV_FOREACH (nodes, it, writable)
    {
        const LilvNode* node = lilv_nodes_get (writable, it);

        // Only URI values can name a property; literals are skipped.
        if (! lilv_node_is_uri (node))
            continue;

        PropertyInfo info;
        info.uri = lilv_node_as_uri (node);
        info.id = propertyId (info.uri, uri);

        // Each attribute is a statement about the property node, not about the plug-in.
        // lilv_world_get gives one matching object or null, and nodeNumber leaves a non-numeric
        // default or bound empty.
        OwnedNode label (lilv_world_get (world, node, nodes->label, nullptr));
        OwnedNode range (lilv_world_get (world, node, nodes->range, nullptr));
        OwnedNode def (lilv_world_get (world, node, nodes->lv2Default, nullptr));
        OwnedNode min (lilv_world_get (world, node, nodes->lv2Minimum, nullptr));
        OwnedNode max (lilv_world_get (world, node, nodes->lv2Maximum, nullptr));

        info.label = nodeText (label.node);
        info.range = nodeText (range.node);
        info.defaultValue = nodeNumber (def.node);
        info.minimum = nodeNumber (min.node);
        info.maximum = nodeNumber (max.node);
        propertyInfos.push_back (info);
    }

    lilv_nodes_free (writable);

    // lilv hands the properties over in no useful order; list them by id, numbers
    // inside ids compared by value ("Automation2" before "Automation10").
    std::sort (propertyInfos.begin(), propertyInfos.end(),
               [] (const PropertyInfo& a, const PropertyInfo& b) { return naturalLess (a.id, b.id); });
}

// Indices come back in port order, and the vector is empty when no port has the role. Roles such
// as none or output can match many ports.
std::vector<int> Host::portsWithRole (PortInfo::Role role) const
{
    std::vector<int> result;

    for (const auto& p : portInfos)
        if (p.role == role)
            result.push_back ((int) p.index);

    return result;
}

// An empty result means every feature the plug-in requires is in providedFeatures.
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

// Properties first, then control inputs only. A port target is addressed by its symbol and carries
// no URI.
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
    // The lambda frees list itself. Only the required features are checked against
    // providedFeatures.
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

    // The bundle URI node belongs to lilv and is read without being freed.
    os << "Plug-in: " << pluginName() << "\n"
       << "URI:     " << uri << "\n"
       << "Bundle:  " << nodeText (lilv_plugin_get_bundle_uri (plugin)) << "\n";

    listNodes ("Required features", lilv_plugin_get_required_features (plugin), true);
    listNodes ("Optional features", lilv_plugin_get_optional_features (plugin), false);
    listNodes ("Extension data", lilv_plugin_get_extension_data (plugin), false);

    os << "Ports:\n";

    for (const auto& p : portInfos)
    {
        // The table is indexed by the enum value, so its order must match PortInfo::Type, from
        // audio (0) to other (4).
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

        // Only control inputs show a default, and their range appears only when both bounds were
        // declared.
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
        // A property without rdfs:range is shown as Float; otherwise shortType shortens the range
        // URI.
        os << "  " << p.id << "  \"" << p.label << "\"  " << (p.range.empty() ? "Float" : shortType (p.range));

        if (p.defaultValue)
            os << "  default " << formatNumber (*p.defaultValue);

        // The range is printed only with both bounds present; a lone minimum or maximum is left
        // out.
        if (p.minimum && p.maximum)
            os << ", range " << formatNumber (*p.minimum) << " .. " << formatNumber (*p.maximum);

        os << "\n";
    }

    return os.str();
}

} // namespace calderwyn::render
