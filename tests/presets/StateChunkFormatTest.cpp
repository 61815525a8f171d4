// Reads a saved state chunk with a decoder written here from the binary value-tree format
// itself (null-terminated UTF-8 names, length-prefixed little-endian integers, typed
// values), not with the framework's reader: what a host stores is what we think it is.
#include "support/ProcessorFixture.h"

#include <cstring>
#include <map>
#include <string>
#include <variant>

using namespace calderwyn::test;

namespace
{
// One decoded node: its type name, each property's typed value keyed by name, and its children in
// stored order.
struct Node
{
    std::string type;
    // std::monostate stands for a property stored with length 0, which carries no type byte.
    std::map<std::string, std::variant<std::monostate, int, bool, double, std::string, long long>> properties;
    std::vector<Node> children;
};

// Reads the binary tree format byte by byte from a fixed buffer. Any read past the end throws, so
// a truncated chunk fails the test instead of reading outside the buffer.
class Decoder
{
public:
    Decoder (const void* d, size_t n)
        : data (static_cast<const unsigned char*> (d)),
          size (n)
    {
    }

    // Reads in the format's order: type name, property count, each name followed by its value,
    // child count, and then each child recursively.
    Node node()
    {
        Node n;
        n.type = text();
        const int numProperties = compressed();
        for (int i = 0; i < numProperties; ++i)
        {
            auto name = text();
            n.properties[name] = value();
        }
        const int numChildren = compressed();
        for (int i = 0; i < numChildren; ++i)
            n.children.push_back (node());
        return n;
    }

    // Bytes consumed so far; after the root node it must equal the chunk size.
    size_t position() const { return pos; }

private:
    unsigned char byte()
    {
        if (pos >= size)
            throw std::runtime_error ("ran past the end");
        return data[pos++];
    }

    std::string text()
    {
        std::string s;
        for (unsigned char c; (c = byte()) != 0;)
            s += (char) c;
        return s;
    }

    // The head byte's low seven bits give how many value bytes follow, least significant first,
    // and its top bit negates the result. For example, 0x01 followed by 0x15 reads 21, and 0x81
    // followed by 0x15 reads -21.
    int compressed()
    {
        const auto head = byte();
        unsigned v = 0;
        for (int i = 0; i < (head & 0x7f); ++i)
            v |= (unsigned) byte() << (8 * i);
        return (head & 0x80) ? -(int) v : (int) v;
    }

    template <typename T> T little()
    {
        unsigned char bytes[sizeof (T)];
        for (auto& b : bytes)
            b = byte();
        T v;
        std::memcpy (&v, bytes, sizeof (T)); // the machine is little-endian, like the format
        return v;
    }

    // The length counts the type byte too, so a string of length n carries n - 1 bytes, the last
    // being its terminating zero, which is dropped. Integers and doubles are read at their fixed
    // sizes.
    decltype (Node::properties)::mapped_type value()
    {
        const int length = compressed();
        if (length == 0)
            return std::monostate {};
        switch (byte())
        {
        case 1: return little<int>();
        case 2: return true;
        case 3: return false;
        case 4: return little<double>();
        case 5:
        {
            std::string s;
            for (int i = 0; i < length - 1; ++i)
                s += (char) byte();
            if (! s.empty() && s.back() == '\0')
                s.pop_back();
            return s;
        }
        case 6: return little<long long>();
        default: throw std::runtime_error ("unexpected value type");
        }
    }

    const unsigned char* data;
    size_t size;
    size_t pos = 0;
};

// Returns "<missing>" when the key is absent or does not hold a string, so a failed expectation
// prints something readable.
std::string str (const Node& n, const char* key)
{
    auto it = n.properties.find (key);
    if (it == n.properties.end() || ! std::holds_alternative<std::string> (it->second))
        return "<missing>";
    return std::get<std::string> (it->second);
}
} // namespace

class StateChunkFormat : public ProcessorFixture
{
};

TEST_F (StateChunkFormat, SavedChunkDecodesToTheRackStateTree)
{
    slot (6).setGear (DelayGainModule::id, nullptr, false);
    setValue (processor->getParameters(), "outVolume", -2.5f);
    processor->setNotes ("check the snare");
    const auto chunk = saveState();

    Decoder decoder (chunk.getData(), chunk.getSize());
    const auto root = decoder.node();
    EXPECT_EQ (decoder.position(), chunk.getSize()); // nothing after the tree

    EXPECT_EQ (root.type, "ViduZuvodari2");
    EXPECT_EQ (str (root, "version"), "1.0.1");
    EXPECT_EQ (str (root, "presetName"), "PRESETS");
    EXPECT_EQ (str (root, "notes"), "check the snare");
    // Eight slots are stored; only slot 6 holds a module, and every other slot stores an empty
    // string.
    for (int i = 0; i < 8; ++i)
    {
        const auto pedal = str (root, ("pedal" + std::to_string (i)).c_str());
        if (i == 6)
            EXPECT_NE (pedal.find ("<TestDelayGain"), std::string::npos) << pedal;
        else
            EXPECT_EQ (pedal, "") << i;
    }

    // Maps each PARAM child's id to its value. Ints widen to double, and any other type reads
    // -999, so a wrongly typed value fails the checks below.
    std::map<std::string, double> values;
    for (const auto& child : root.children)
    {
        ASSERT_EQ (child.type, "PARAM");
        const auto& v = child.properties.at ("value");
        values[str (child, "id")] = std::holds_alternative<double> (v) ? std::get<double> (v)
            : std::holds_alternative<int> (v)                          ? std::get<int> (v)
                                                                       : -999.0;
    }
    // 21 entries: the three host parameters inVolume, outVolume and power, plus Automation1 to
    // Automation18.
    EXPECT_EQ (values.size(), 21u);
    EXPECT_DOUBLE_EQ (values["outVolume"], -2.5);
    EXPECT_DOUBLE_EQ (values["inVolume"], 0.0);
    EXPECT_DOUBLE_EQ (values["power"], 1.0);
    for (int n = 1; n <= 18; ++n)
        EXPECT_DOUBLE_EQ (values["Automation" + std::to_string (n)], 0.0) << n;
}
