#include "gui/GraphicLoader.h"

#include "storage/Utf8.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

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

void GraphicLoader::prepareImages (const juce::StringArray& wanted) const
{
    std::vector<int> todo;
    for (auto name : wanted)
    {
        const int index = records->names.indexOf (name.fromLastOccurrenceOf ("/", false, false));
        if (index >= 0 && std::find (todo.begin(), todo.end(), index) == todo.end()
            && ! juce::ImageCache::getFromHashCode (getCacheKey (index)).isValid())
            todo.push_back (index);
    }
    // The largest first, so the threads finish together.
    std::sort (todo.begin(), todo.end(),
               [this] (int a, int b) { return getBlock (a).getSize() > getBlock (b).getSize(); });

    std::vector<juce::Image> decoded (todo.size());
    std::atomic<size_t> next { 0 };
    auto work = [&]
    {
        for (size_t i = next++; i < todo.size(); i = next++)
            decoded[i] = decode (getBlock (todo[i]));
    };
    const auto cores = (size_t) juce::jlimit (1, 8, (int) std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < juce::jmin (cores, todo.size()); ++t)
        helpers.emplace_back (work);
    work();
    for (auto& t : helpers)
        t.join();

    for (size_t i = 0; i < todo.size(); ++i)
        if (decoded[i].isValid())
            juce::ImageCache::addImageToCache (decoded[i], getCacheKey (todo[i]));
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
/** The PNG reader's state. Only plain data lives here: the reading functions below return
    through longjmp when libpng reports a fault, which must skip no destructor. */
struct PngRead
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    const juce::uint8* data = nullptr;
    size_t size = 0, position = 0;
    png_uint_32 width = 0, height = 0;
};

void readBytes (png_structp png, png_bytep out, size_t count)
{
    auto* r = static_cast<PngRead*> (png_get_io_ptr (png));
    if (count > r->size - r->position)
        png_error (png, "truncated");
    std::memcpy (out, r->data + r->position, count);
    r->position += count;
}

/** libpng's faults come back to the setjmp of the running step; warnings are not ours to show. */
void fault (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

void warning (png_structp, png_const_charp) {}

/** Reads the header and sets the output to 8-bit BGRA rows; false on a fault. */
bool readHeader (PngRead& r)
{
    if (setjmp (png_jmpbuf (r.png)))
        return false;
    png_set_read_fn (r.png, &r, readBytes);
    png_read_info (r.png, r.info);
    int depth = 0, colourType = 0;
    png_get_IHDR (r.png, r.info, &r.width, &r.height, &depth, &colourType, nullptr, nullptr, nullptr);
    png_set_expand (r.png); // palettes, low bit depths and tRNS to 8-bit channels with alpha
    png_set_strip_16 (r.png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (r.png);
    png_set_filler (r.png, 0xff, PNG_FILLER_AFTER); // no effect when there is alpha already
    png_set_bgr (r.png);
    png_set_interlace_handling (r.png);
    png_read_update_info (r.png, r.info);
    return png_get_rowbytes (r.png, r.info) == (size_t) r.width * 4;
}

/** Reads every row into the given lines; false on a fault. */
bool readRows (PngRead& r, png_bytepp lines)
{
    if (setjmp (png_jmpbuf (r.png)))
        return false;
    png_read_image (r.png, lines);
    png_read_end (r.png, nullptr);
    return true;
}

/** PNG through libpng, decoded straight into the image's rows. Debian's JUCE hands libpng an
    error callback that returns, and libpng then aborts the process on any damaged file; here a
    fault only gives a null image. */
juce::Image decodePng (const juce::MemoryBlock& block)
{
    PngRead r;
    r.data = static_cast<const juce::uint8*> (block.getData());
    r.size = block.getSize();
    r.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, fault, warning);
    if (r.png == nullptr)
        return {};
    r.info = png_create_info_struct (r.png);
    if (r.info == nullptr || ! readHeader (r) || r.width == 0 || r.height == 0
        || r.width > (png_uint_32) GraphicLoader::maxSide || r.height > (png_uint_32) GraphicLoader::maxSide)
    {
        png_destroy_read_struct (&r.png, &r.info, nullptr);
        return {};
    }

    const auto width = (int) r.width, height = (int) r.height;
    juce::Image image (juce::Image::ARGB, width, height, false);
    bool read = false;
    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        std::vector<png_bytep> lines ((size_t) height);
        for (int y = 0; y < height; ++y)
            lines[(size_t) y] = pixels.getLinePointer (y);
        read = readRows (r, lines.data());
        if (read)
        {
            // Rows arrive as B, G, R, A: the framework's ARGB in memory, still unpremultiplied.
            for (int y = 0; y < height; ++y)
            {
                auto* p = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
                for (int x = 0; x < width; ++x, ++p)
                    if (p->getAlpha() != 0xff)
                        p->premultiply();
            }
        }
    }
    png_destroy_read_struct (&r.png, &r.info, nullptr);
    return read ? image : juce::Image();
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
