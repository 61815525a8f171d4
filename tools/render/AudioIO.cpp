/*
 * Implements the render tool's file handling. FileSource and NoiseSource deliver de-interleaved
 * float frames and pad with silence once their length is used up. PendingFile and PendingFolder
 * build output under a hidden temporary name beside the final path, move it into place only on
 * commit(), and remove it when destroyed uncommitted. WavWriter owns a PendingFile, hands its
 * descriptor to libsndfile, interleaves each block into it, and renames it into place only after
 * libsndfile has closed the file. Every failure is reported as a RenderError whose message names
 * the file involved.
 */
#include "render/AudioIO.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calderwyn::render
{

namespace
{
    // Reads errno, so it has to be called right after the failing system call, before another call
    // can change it.
    std::string systemError()
    {
        return std::strerror (errno);
    }
} // namespace

// Examples: "mix.wav" gives ".", "/mix.wav" gives "/", and "out/mix.wav" gives "out".
std::string folderOf (const std::string& path)
{
    const auto slash = path.rfind ('/');

    if (slash == std::string::npos)
        return ".";

    if (slash == 0)
        return "/";

    return path.substr (0, slash);
}

//==============================================================================
FileSource::FileSource (const std::string& pathIn, const std::string& whatIn)
    : path (pathIn),
      what (whatIn)
{
    struct stat st
    {
    };

    // Checking with stat first gives separate messages for a missing path and for a folder, which
    // sf_open alone would report less precisely.
    if (::stat (path.c_str(), &st) != 0)
        throw RenderError ("cannot read the " + what + " file " + path + ": " + systemError());

    if (S_ISDIR (st.st_mode))
        throw RenderError ("the " + what + " file " + path + " is a folder");

    SF_INFO info {};
    file = sf_open (path.c_str(), SFM_READ, &info);

    // With a null handle, sf_strerror reports the error from the last failed open.
    if (file == nullptr)
        throw RenderError ("cannot read the " + what + " file " + path + " as audio: " + sf_strerror (nullptr));

    // The handle is closed here because the destructor does not run when a constructor throws.
    if (info.channels <= 0 || info.frames < 0 || info.samplerate <= 0)
    {
        sf_close (file);
        file = nullptr;
        throw RenderError ("the " + what + " file " + path + " has no usable audio");
    }

    numChannels = info.channels;
    rate = info.samplerate;
    numFrames = static_cast<std::uint64_t> (info.frames);
}

FileSource::~FileSource()
{
    if (file != nullptr)
        sf_close (file);
}

// Example: with numFrames 100, position 90 and count 32, available is 10, so 10 frames are read
// and the last 22 samples of each channel become zero. Once position reaches numFrames, later
// reads return only silence.
void FileSource::read (float* const* channels, std::uint32_t count)
{
    const auto available = position < numFrames ? numFrames - position : 0;
    const auto toRead = static_cast<std::uint32_t> (std::min<std::uint64_t> (count, available));

    if (toRead > 0)
    {
        interleaved.resize (static_cast<std::size_t> (toRead) * (std::size_t) numChannels);
        const auto got = sf_readf_float (file, interleaved.data(), toRead);

        // A short read throws instead of passing on silence, and the message counts the frames
        // that were delivered before the failure.
        if (got != static_cast<sf_count_t> (toRead))
            throw RenderError ("reading the " + what + " file " + path + " failed after "
                               + std::to_string (position + (got > 0 ? (std::uint64_t) got : 0))
                               + " frames (the file may be truncated): " + sf_strerror (file));

        // In the interleaved buffer, the sample of frame i for channel c sits at i * numChannels +
        // c.
        for (int c = 0; c < numChannels; ++c)
            for (std::uint32_t i = 0; i < toRead; ++i)
                channels[c][i] = interleaved[(std::size_t) i * (std::size_t) numChannels + (std::size_t) c];

        position += toRead;
    }

    // Silences the tail of the block; when the whole count was read, the range is empty.
    for (int c = 0; c < numChannels; ++c)
        std::fill (channels[c] + toRead, channels[c] + count, 0.0f);
}

//==============================================================================
NoiseSource::NoiseSource (int channelsIn, double sampleRateIn, std::uint64_t framesIn, std::uint64_t seed)
    : numChannels (channelsIn),
      rate (sampleRateIn),
      numFrames (framesIn),
      random (seed)
{
}

// Draws happen frame by frame in channel order, and the generator is not advanced past the end, so
// the same seed gives the same noise whatever the block sizes.
void NoiseSource::read (float* const* channels, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const bool inside = position < numFrames;

        for (int c = 0; c < numChannels; ++c)
            channels[c][i] = inside ? 0.5f * random.nextBipolar() : 0.0f;

        if (inside)
            ++position;
    }
}

//==============================================================================
std::string resolveOutputFile (const std::string& path)
{
    struct stat st
    {
    };

    // lstat is used rather than stat so that a symbolic link is seen as a link instead of as its
    // target. A path that does not exist is returned unchanged as a new file.
    if (::lstat (path.c_str(), &st) != 0)
        return path; // a new file

    std::string resolved = path;

    // realpath follows the whole chain of links and returns null when the chain ends at nothing.
    // Output errors use exit status 2.
    if (S_ISLNK (st.st_mode))
    {
        // Replace the file the link points to, and keep the link.
        char* real = ::realpath (path.c_str(), nullptr);

        if (real == nullptr)
            throw RenderError ("the output " + path + " is a link to nothing", 2);

        resolved = real;
        std::free (real);

        // The target's type is read again so that the folder and regular-file checks below apply
        // to the file the link leads to.
        if (::stat (resolved.c_str(), &st) != 0)
            throw RenderError ("the output " + path + " is a link to nothing", 2);
    }

    if (S_ISDIR (st.st_mode))
        throw RenderError ("the output " + path + " is a folder", 2);

    // Devices, pipes and sockets are never replaced by a file.
    if (! S_ISREG (st.st_mode))
        throw RenderError ("the output " + path
                               + " exists and is not a regular file; name a file "
                                 "(or leave the output out to render without writing)",
                           2);

    return resolved;
}

// The target is resolved first so that the temporary file is made in the real file's folder,
// because the rename in commit() only works within one filesystem.
PendingFile::PendingFile (const std::string& finalPath)
    : target (resolveOutputFile (finalPath))
{

    const auto folder = folderOf (target);
    const auto slash = target.rfind ('/');
    const auto name = slash == std::string::npos ? target : target.substr (slash + 1);

    // Example: the target "out/mix.wav" gives "out/.mix.wav.XXXXXX.partial". When the folder is
    // "/", it is dropped so the pattern does not start with "//".
    std::string pattern = (folder == "/" ? std::string() : folder) + "/." + name + ".XXXXXX.partial";
    std::vector<char> buffer (pattern.begin(), pattern.end());
    buffer.push_back ('\0');

    // The suffix length tells mkstemps to keep ".partial" and replace only the six X's. It writes
    // the chosen name back into the buffer, which is why a writable copy is used.
    fd = ::mkstemps (buffer.data(), (int) std::strlen (".partial"));

    if (fd < 0)
        throw RenderError ("cannot create a file in " + folder + " for the output " + target + ": " + systemError());

    tempPath = buffer.data();

    // mkstemps makes the file private; give it the permissions a new file would have.
    const auto mask = ::umask (0);
    ::umask (mask);
    ::fchmod (fd, 0666 & ~mask);
}

// The descriptor is closed only while this object still owns it. The temporary file is unlinked
// unless commit() succeeded, so a render that throws leaves nothing behind.
PendingFile::~PendingFile()
{
    if (fd >= 0)
        ::close (fd);

    if (! committed && ! tempPath.empty())
        ::unlink (tempPath.c_str());
}

// After this call fd is -1, so neither the destructor nor commit() closes a descriptor that now
// belongs to the caller.
int PendingFile::releaseDescriptor() noexcept
{
    const auto result = fd;
    fd = -1;
    return result;
}

// rename replaces an existing target in one step. If it fails, committed stays false and the
// destructor removes the temporary file.
void PendingFile::commit()
{
    if (fd >= 0)
    {
        ::close (fd);
        fd = -1;
    }

    if (::rename (tempPath.c_str(), target.c_str()) != 0)
        throw RenderError ("cannot move the finished output to " + target + ": " + systemError());

    committed = true;
}

//==============================================================================
namespace
{
    // Returns an empty list when the folder cannot be opened. It lists only the top level, without
    // recursion.
    std::vector<std::string> folderEntries (const std::string& folder)
    {
        std::vector<std::string> names;

        if (DIR* dir = ::opendir (folder.c_str()))
        {
            while (const dirent* entry = ::readdir (dir))
            {
                const std::string name = entry->d_name;

                if (name != "." && name != "..")
                    names.push_back (name);
            }

            ::closedir (dir);
        }

        return names;
    }
} // namespace

// Trailing slashes are stripped so that "state/" and "state" split into the same folder and name;
// the size check keeps the root "/" intact.
PendingFolder::PendingFolder (const std::string& finalPath)
{
    target = finalPath;

    while (target.size() > 1 && target.back() == '/')
        target.pop_back();

    struct stat st
    {
    };

    // A target that does not exist is accepted; only an existing non-folder is refused.
    if (::stat (target.c_str(), &st) == 0 && ! S_ISDIR (st.st_mode))
        throw RenderError ("the state folder " + target + " exists and is not a folder");

    const auto folder = folderOf (target);
    const auto slash = target.rfind ('/');
    const auto name = slash == std::string::npos ? target : target.substr (slash + 1);

    std::string pattern = (folder == "/" ? std::string() : folder) + "/." + name + ".XXXXXX";
    std::vector<char> buffer (pattern.begin(), pattern.end());
    buffer.push_back ('\0');

    if (::mkdtemp (buffer.data()) == nullptr)
        throw RenderError ("cannot create a folder in " + folder + " for the state " + target + ": " + systemError());

    tempPath = buffer.data();

    const auto mask = ::umask (0);
    ::umask (mask);
    ::chmod (tempPath.c_str(), 0777 & ~mask);
}

// Cleanup works on one level: each entry is unlinked, and then the folder itself is removed.
PendingFolder::~PendingFolder()
{
    if (committed || tempPath.empty())
        return;

    for (const auto& name : folderEntries (tempPath))
        ::unlink ((tempPath + "/" + name).c_str());

    ::rmdir (tempPath.c_str());
}

void PendingFolder::commit()
{
    struct stat st
    {
    };

    // When the target does not exist, the whole temporary folder is renamed into place at once.
    if (::stat (target.c_str(), &st) != 0)
    {
        if (::rename (tempPath.c_str(), target.c_str()) != 0)
            throw RenderError ("cannot move the saved state to " + target + ": " + systemError());

        committed = true;
        return;
    }

    // When the target already exists, files in it that the temporary folder does not hold are left
    // untouched.
    for (const auto& name : folderEntries (tempPath))
        if (::rename ((tempPath + "/" + name).c_str(), (target + "/" + name).c_str()) != 0)
            throw RenderError ("cannot move the saved state file " + name + " into " + target + ": " + systemError());

    ::rmdir (tempPath.c_str());
    committed = true;
}

//==============================================================================
WavWriter::WavWriter (const std::string& path, int channels, double sampleRate, std::uint64_t expectedFrames)
    : pending (path),
      numChannels (channels)
{
    SF_INFO info {};
    info.channels = channels;
    info.samplerate = (int) sampleRate;

    // Counts 4 bytes per sample because the format is 32-bit float. An estimate above the
    // threshold selects the RF64 container instead of plain WAV.
    const auto expectedBytes = expectedFrames * (std::uint64_t) channels * 4u;
    const auto container = expectedBytes > 0xF0000000ull ? SF_FORMAT_RF64 : SF_FORMAT_WAV;
    info.format = container | SF_FORMAT_FLOAT;

    // With SF_TRUE, libsndfile closes the descriptor itself. Releasing it first keeps PendingFile
    // from closing it a second time.
    file = sf_open_fd (pending.releaseDescriptor(), SFM_WRITE, &info, SF_TRUE);

    // Throwing here destroys the pending file, which removes its temporary file.
    if (file == nullptr)
        throw RenderError ("cannot write the output " + path + ": " + sf_strerror (nullptr));

    // The PEAK chunk carries a time stamp; without it the same render gives the same bytes.
    sf_command (file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

WavWriter::~WavWriter()
{
    if (file != nullptr)
        sf_close (file);
}

// The offset lets a caller write only part of a block, starting inside the channel arrays.
void WavWriter::write (const float* const* channels, std::uint32_t offset, std::uint32_t count)
{
    if (count == 0)
        return;

    interleaved.resize (static_cast<std::size_t> (count) * (std::size_t) numChannels);

    for (std::uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < numChannels; ++c)
            interleaved[(std::size_t) i * (std::size_t) numChannels + (std::size_t) c] = channels[c][offset + i];

    const auto put = sf_writef_float (file, interleaved.data(), count);

    if (put != static_cast<sf_count_t> (count))
        throw RenderError ("writing the output " + pending.finalPath() + " failed: " + sf_strerror (file));

    written += count;
}

// sf_close finishes the file before the rename, so the final path never shows an unfinished file.
// On a close error, the rename is skipped and the temporary file is removed on destruction.
void WavWriter::commit()
{
    const auto status = sf_close (file);
    file = nullptr;

    if (status != 0)
        throw RenderError ("finishing the output " + pending.finalPath() + " failed: " + sf_error_number (status));

    pending.commit();
}

//==============================================================================
std::vector<std::uint8_t> readWholeFile (const std::string& path, const std::string& what, std::uint64_t maxBytes)
{
    struct stat st
    {
    };

    if (::stat (path.c_str(), &st) != 0)
        throw RenderError ("cannot read the " + what + " " + path + ": " + systemError());

    if (! S_ISREG (st.st_mode))
        throw RenderError ("the " + what + " " + path + " is not a regular file");

    // The size limit is checked from stat before anything is read.
    if ((std::uint64_t) st.st_size > maxBytes)
        throw RenderError ("the " + what + " " + path + " is larger than " + std::to_string (maxBytes) + " bytes");

    std::FILE* f = std::fopen (path.c_str(), "rb");

    if (f == nullptr)
        throw RenderError ("cannot read the " + what + " " + path + ": " + systemError());

    std::vector<std::uint8_t> bytes ((std::size_t) st.st_size);
    // An empty file yields an empty vector without calling fread.
    const auto got = bytes.empty() ? 0 : std::fread (bytes.data(), 1, bytes.size(), f);
    // A file that shrinks between stat and the read gives a short count, which is reported as a
    // failure.
    const bool failed = std::ferror (f) != 0 || got != bytes.size();
    std::fclose (f);

    if (failed)
        throw RenderError ("reading the " + what + " " + path + " failed");

    return bytes;
}

} // namespace calderwyn::render
