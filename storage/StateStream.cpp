#include "storage/StateStream.h"

#include "storage/Utf8.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace calderwyn
{

namespace
{
    constexpr int maxDepth = 64;

    /** Where a string value's bytes lie in the stream. */
    struct Span
    {
        std::size_t start = 0, length = 0;
    };

    /** Values the framework must not be handed as they are: strings that are not UTF-8 (by their
        bytes) and doubles that are not finite (by their type marker; the framework's text
        conversion of a NaN double is undefined). */
    struct Damaged
    {
        std::vector<Span> strings;
        std::vector<std::size_t> doubleMarkers;

        bool empty() const noexcept { return strings.empty() && doubleMarkers.empty(); }
    };

    class Walker
    {
    public:
        Walker (const std::uint8_t* d, std::size_t n, Damaged* found) noexcept
            : data (d),
              size (n),
              damaged (found)
        {
        }

        bool tree (int depth) noexcept
        {
            if (depth > maxDepth)
                return false;

            std::size_t typeLength = 0;
            if (! string (typeLength) || typeLength == 0 || ! isValidUtf8 (data + pos - typeLength - 1, typeLength))
                return false;

            int numProperties = 0;
            if (! compressedInt (numProperties) || numProperties < 0 || (std::size_t) numProperties > remaining())
                return false;

            for (int i = 0; i < numProperties; ++i)
            {
                std::size_t nameLength = 0;
                if (! string (nameLength) || nameLength == 0 || ! isValidUtf8 (data + pos - nameLength - 1, nameLength)
                    || ! var (depth))
                    return false;
            }

            int numChildren = 0;
            if (! compressedInt (numChildren) || numChildren < 0 || (std::size_t) numChildren > remaining())
                return false;

            for (int i = 0; i < numChildren; ++i)
                if (! tree (depth + 1))
                    return false;

            return true;
        }

    private:
        std::size_t remaining() const noexcept { return size - pos; }

        bool skip (std::size_t n) noexcept
        {
            if (n > remaining())
                return false;
            pos += n;
            return true;
        }

        bool byte (std::uint8_t& b) noexcept
        {
            if (remaining() < 1)
                return false;
            b = data[pos++];
            return true;
        }

        /** A null-terminated string; `length` excludes the terminator. */
        bool string (std::size_t& length) noexcept
        {
            const void* end = std::memchr (data + pos, 0, remaining());
            if (end == nullptr)
                return false;
            length = (std::size_t) (static_cast<const std::uint8_t*> (end) - (data + pos));
            pos += length + 1;
            return true;
        }

        bool compressedInt (int& value) noexcept
        {
            std::uint8_t sizeByte = 0;
            if (! byte (sizeByte))
                return false;
            const int numBytes = sizeByte & 0x7f;
            if (numBytes > 4 || (std::size_t) numBytes > remaining())
                return false;
            std::uint32_t v = 0;
            for (int i = 0; i < numBytes; ++i)
                v |= (std::uint32_t) data[pos + (std::size_t) i] << (8 * i);
            pos += (std::size_t) numBytes;
            value = (sizeByte & 0x80) != 0 ? -(int) v : (int) v;
            return true;
        }

        /** One value, consumed exactly as the framework's reader consumes it. */
        bool var (int depth) noexcept
        {
            if (depth > maxDepth)
                return false;

            int numBytes = 0;
            if (! compressedInt (numBytes))
                return false;
            if (numBytes <= 0)
                return true;

            std::uint8_t marker = 0;
            if (! byte (marker))
                return false;

            switch (marker)
            {
            case 1: return skip (4); // int
            case 6: return skip (8); // int64
            case 2:
            case 3: return true; // bools
            case 4:              // double
            {
                // The framework reads eight bytes whatever the size says.
                const auto markerPos = pos - 1;
                if (remaining() < 8)
                    return false;
                double value = 0.0;
                std::memcpy (&value, data + pos, sizeof (value)); // little-endian, as the framework writes it
                if (! std::isfinite (value))
                {
                    // Rewritten as an empty string of the same size below; a double with an
                    // odd size cannot be, and spoils the chunk.
                    if (damaged == nullptr || numBytes != 9)
                        return false;
                    damaged->doubleMarkers.push_back (markerPos);
                }
                return skip (8);
            }
            case 7: // array
            {
                int count = 0;
                if (! compressedInt (count) || count < 0 || (std::size_t) count > remaining())
                    return false;
                for (int i = 0; i < count; ++i)
                    if (! var (depth + 1))
                        return false;
                return true;
            }
            case 5: // string: its bytes and a terminator
            {
                const auto start = pos;
                if (! skip ((std::size_t) numBytes - 1))
                    return false;
                const auto length = numBytes >= 2 ? (std::size_t) numBytes - 2 : 0;
                if (! isValidUtf8 (data + start, length))
                {
                    if (damaged == nullptr)
                        return false;
                    damaged->strings.push_back ({ start, length });
                }
                return true;
            }
            default: return skip ((std::size_t) numBytes - 1); // binary, others
            }
        }

        const std::uint8_t* data;
        std::size_t size;
        Damaged* damaged;
        std::size_t pos = 0;
    };
} // namespace

bool isCompleteValueTreeStream (const void* data, std::size_t size) noexcept
{
    if (data == nullptr || size == 0)
        return false;
    return Walker (static_cast<const std::uint8_t*> (data), size, nullptr).tree (0);
}

juce::ValueTree readValueTreeSafely (const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    Damaged damaged;
    if (! Walker (static_cast<const std::uint8_t*> (data), size, &damaged).tree (0))
        return {};
    if (damaged.empty())
        return juce::ValueTree::readFromData (data, size);

    // Strings that are not valid UTF-8 and doubles that are not finite are read as empty
    // strings: the framework never builds a string from them, and the entry they belong to is
    // treated as missing (a parameter takes its default).
    juce::MemoryBlock copy (data, size);
    auto* bytes = static_cast<std::uint8_t*> (copy.getData());
    for (const auto& span : damaged.strings)
        std::memset (bytes + span.start, 0, span.length);
    for (const auto marker : damaged.doubleMarkers)
    {
        bytes[marker] = 5; // a string whose eight bytes are all terminators: ""
        std::memset (bytes + marker + 1, 0, 8);
    }
    return juce::ValueTree::readFromData (copy.getData(), copy.getSize());
}

} // namespace calderwyn
