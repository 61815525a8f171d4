#include "gui/GraphicLoader.h"

#include "storage/Utf8.h"

#include <png.h>

#include <map>
#include <mutex>
#include <sys/stat.h>

namespace
{
/** Longer names than any image of ours has; a record name past this is damage. */
constexpr size_t maxNameBytes = 1024;

/** Reads the records of a file (nothing when it cannot be opened). */
void readRecords (const juce::File& file, GraphicLoader::Records& records)
{
    auto* fileStream = new juce::FileInputStream (file);
    if (fileStream->failedToOpen())
    {
        delete fileStream;
        return;
    }
    const auto total = fileStream->getTotalLength();
    juce::BufferedInputStream in (fileStream, 65536, true);
    while (! in.isExhausted())
    {
        // The name: bytes up to a terminator, refused (and the reading ended, earlier records
        // kept) when it is not UTF-8 or runs on without end.
        juce::MemoryOutputStream nameBytes;
        bool terminated = false;
        while (! in.isExhausted() && nameBytes.getDataSize() <= maxNameBytes)
        {
            const char c = in.readByte();
            if (c == 0)
            {
                terminated = true;
                break;
            }
            nameBytes.writeByte (c);
        }
        if (! terminated || ! calderwyn::isValidUtf8 (nameBytes.getData(), nameBytes.getDataSize()))
            break;
        const auto name =
            juce::String::fromUTF8 (static_cast<const char*> (nameBytes.getData()), (int) nameBytes.getDataSize());
        if (total - in.getPosition() < 8)
            break;
        const auto length = in.readInt64();
        if (length < 0 || length > total - in.getPosition())
            break;
        juce::MemoryBlock block;
        if (length > 0 && in.readIntoMemoryBlock (block, (ssize_t) length) != (size_t) length)
            break;
        records.names.add (name);
        records.blocks.add (std::move (block));
    }
}

/** What tells one version of a file from another without reading it. */
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};

    static FileIdentity of (const juce::File& file)
    {
        FileIdentity id;
        struct stat st
        {
        };
        if (::stat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode))
        {
            id.exists = true;
            id.device = st.st_dev;
            id.inode = st.st_ino;
            id.size = st.st_size;
            id.modified = st.st_mtim;
        }
        return id;
    }

    bool operator== (const FileIdentity& o) const noexcept
    {
        return exists && o.exists && device == o.device && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

/** The records read in this process, by path: shared while some loader holds them. */
class SharedRecords
{
public:
    static SharedRecords& get()
    {
        static SharedRecords instance;
        return instance;
    }

    std::shared_ptr<const GraphicLoader::Records> load (const juce::File& file)
    {
        std::lock_guard<std::mutex> guard (lock);
        const auto identity = FileIdentity::of (file);
        auto& entry = entries[file.getFullPathName()];
        if (identity.exists && entry.identity == identity)
            if (auto alive = entry.records.lock())
                return alive;

        auto records = std::make_shared<GraphicLoader::Records>();
        readRecords (file, *records);
        // The same file again (its records freed meanwhile) keeps its keys, so images still in
        // the image cache are found again; a changed or new file gets keys no other file had.
        const bool sameFile = entry.used && identity.exists && entry.identity == identity;
        records->keyBase = sameFile ? entry.keyBase : nextKeyBase();
        entry.identity = identity;
        entry.keyBase = records->keyBase;
        entry.used = true;
        entry.records = records;
        return records;
    }

    juce::int64 nextKeyBase()
    {
        return GraphicLoader::keyOffset + (juce::int64) (generations++) * ((juce::int64) 1 << 32);
    }

private:
    struct Entry
    {
        FileIdentity identity;
        juce::int64 keyBase = GraphicLoader::keyOffset;
        bool used = false;
        std::weak_ptr<const GraphicLoader::Records> records;
    };
    std::mutex lock;
    std::map<juce::String, Entry> entries;
    juce::int64 generations = 0;
};
} // namespace

void GraphicLoader::loadImages (const juce::File& file)
{
    auto loaded = SharedRecords::get().load (file);
    if (records->names.isEmpty())
    {
        records = std::move (loaded);
        return;
    }
    // A second file for the same loader: the records of both, in a copy of its own.
    auto both = std::make_shared<Records> (*records);
    both->names.addArray (loaded->names);
    both->blocks.addArray (loaded->blocks);
    both->keyBase = SharedRecords::get().nextKeyBase();
    records = std::move (both);
}

juce::Image GraphicLoader::getImage (juce::String name) const
{
    name = name.fromLastOccurrenceOf ("/", false, false);
    const int index = records->names.indexOf (name);
    if (index < 0)
        return {};
    const auto key = getCacheKey (index);
    auto cached = juce::ImageCache::getFromHashCode (key);
    if (cached.isValid())
        return cached;
    auto image = decode (records->blocks.getReference (index));
    juce::ImageCache::addImageToCache (image, key);
    return image;
}

namespace
{
int bigEndian16 (const juce::uint8* p)
{
    return (p[0] << 8) | p[1];
}
juce::int64 bigEndian32 (const juce::uint8* p)
{
    return ((juce::int64) p[0] << 24) | ((juce::int64) p[1] << 16) | ((juce::int64) p[2] << 8) | p[3];
}
} // namespace

bool GraphicLoader::readDeclaredSize (const void* data, size_t size, int& width, int& height)
{
    const auto* p = static_cast<const juce::uint8*> (data);
    if (p == nullptr)
        return false;
    static const juce::uint8 png[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (size >= 24 && std::memcmp (p, png, 8) == 0 && std::memcmp (p + 12, "IHDR", 4) == 0)
    {
        const auto w = bigEndian32 (p + 16), h = bigEndian32 (p + 20);
        width = (int) juce::jmin<juce::int64> (w, std::numeric_limits<int>::max());
        height = (int) juce::jmin<juce::int64> (h, std::numeric_limits<int>::max());
        return true;
    }
    if (size >= 10 && (std::memcmp (p, "GIF87a", 6) == 0 || std::memcmp (p, "GIF89a", 6) == 0))
    {
        width = p[6] | (p[7] << 8);
        height = p[8] | (p[9] << 8);
        return true;
    }
    if (size >= 4 && p[0] == 0xff && p[1] == 0xd8)
    {
        size_t at = 2;
        while (at + 4 <= size)
        {
            if (p[at] != 0xff)
                return false;
            const int marker = p[at + 1];
            if (marker == 0xff)
            {
                ++at;
                continue;
            }
            const size_t length = (size_t) bigEndian16 (p + at + 2);
            const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (frame)
            {
                if (at + 9 > size)
                    return false;
                height = bigEndian16 (p + at + 5);
                width = bigEndian16 (p + at + 7);
                return true;
            }
            if (length < 2)
                return false;
            at += 2 + length;
        }
    }
    return false;
}

namespace
{
/** PNG through libpng's own simplified reader. Debian's JUCE hands libpng an error callback that
    returns, and libpng then aborts the process on any damaged file; this reader reports the
    fault instead, so a damaged record is only a null image. */
juce::Image decodePng (const juce::MemoryBlock& block)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory (&png, block.getData(), block.getSize()) == 0)
        return {};
    png.format = PNG_FORMAT_BGRA;
    const auto width = (int) png.width, height = (int) png.height;
    std::vector<juce::uint8> pixels ((size_t) width * (size_t) height * 4);
    if (png_image_finish_read (&png, nullptr, pixels.data(), 0, nullptr) == 0)
    {
        png_image_free (&png);
        return {};
    }
    juce::Image image (juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto* in = pixels.data() + (size_t) y * (size_t) width * 4;
        for (int x = 0; x < width; ++x, in += 4)
        {
            juce::PixelARGB pixel (in[3], in[2], in[1], in[0]);
            pixel.premultiply();
            *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y)) = pixel;
        }
    }
    return image;
}
} // namespace

juce::Image GraphicLoader::decode (const juce::MemoryBlock& block)
{
    int width = 0, height = 0;
    if (! readDeclaredSize (block.getData(), block.getSize(), width, height))
        return {};
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide || (juce::int64) width * height > maxPixels)
        return {};
    // Our records are PNG, decoded by our own reader. The framework's GIF reader reads outside
    // its tables on damaged data (found by fuzzing) and its JPEG error handler returns where
    // the library expects it not to, so a record in any other format is refused rather than
    // handed to them.
    if (block.getSize() >= 8 && png_sig_cmp (static_cast<png_const_bytep> (block.getData()), 0, 8) == 0)
        return decodePng (block);
    return {};
}
