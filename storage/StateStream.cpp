#include "storage/StateStream.h"

#include <cstdint>
#include <cstring>

namespace calderwyn
{

namespace
{
    constexpr int maxDepth = 64;

    class Walker
    {
    public:
        Walker (const std::uint8_t* d, std::size_t n) noexcept
            : data (d),
              size (n)
        {
        }

        bool tree (int depth) noexcept
        {
            if (depth > maxDepth)
                return false;

            std::size_t typeLength = 0;
            if (! string (typeLength) || typeLength == 0)
                return false;

            int numProperties = 0;
            if (! compressedInt (numProperties) || numProperties < 0 || (std::size_t) numProperties > remaining())
                return false;

            for (int i = 0; i < numProperties; ++i)
            {
                std::size_t nameLength = 0;
                if (! string (nameLength) || nameLength == 0 || ! var (depth))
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
            case 3: return true;     // bools
            case 4: return skip (8); // double
            case 7:                  // array
            {
                int count = 0;
                if (! compressedInt (count) || count < 0 || (std::size_t) count > remaining())
                    return false;
                for (int i = 0; i < count; ++i)
                    if (! var (depth + 1))
                        return false;
                return true;
            }
            default: return skip ((std::size_t) numBytes - 1); // string, binary, others
            }
        }

        const std::uint8_t* data;
        std::size_t size;
        std::size_t pos = 0;
    };
} // namespace

bool isCompleteValueTreeStream (const void* data, std::size_t size) noexcept
{
    if (data == nullptr || size == 0)
        return false;
    return Walker (static_cast<const std::uint8_t*> (data), size).tree (0);
}

juce::ValueTree readValueTreeSafely (const void* data, std::size_t size)
{
    if (! isCompleteValueTreeStream (data, size))
        return {};
    return juce::ValueTree::readFromData (data, size);
}

} // namespace calderwyn
