#pragma once

#include "render/BlockSizes.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace calderwyn::render
{

/** A failure the tool reports to the user and exits on; `code` is the exit status. */
class RenderError : public std::runtime_error
{
public:
    explicit RenderError (const std::string& message, int exitCode = 1)
        : std::runtime_error (message),
          code (exitCode)
    {
    }

    int code;
};

/** A stream of de-interleaved audio frames. */
class AudioSource
{
public:
    virtual ~AudioSource() = default;

    virtual int channels() const = 0;
    virtual double sampleRate() const = 0;
    virtual std::uint64_t frames() const = 0;

    /** Reads the next `count` frames into channels[c][0 .. count); past the end of the
        stream the frames are silence. Throws RenderError on a read failure. */
    virtual void read (float* const* channels, std::uint32_t count) = 0;
};

/** Reads a sound file through libsndfile, any format it knows, as float. */
class FileSource : public AudioSource
{
public:
    /** Opens the file; throws RenderError naming `what` ("input", "side-chain") when it
        cannot be read or has no channels. */
    FileSource (const std::string& path, const std::string& what);
    ~FileSource() override;

    int channels() const override { return numChannels; }
    double sampleRate() const override { return rate; }
    std::uint64_t frames() const override { return numFrames; }

    void read (float* const* channels, std::uint32_t count) override;

private:
    std::string path, what;
    SNDFILE* file = nullptr;
    int numChannels = 0;
    double rate = 0.0;
    std::uint64_t numFrames = 0, position = 0;
    std::vector<float> interleaved;
};

/** Seeded white noise, uniform, peak 0.5 (-6 dBFS), independent per channel. */
class NoiseSource : public AudioSource
{
public:
    NoiseSource (int channels, double sampleRate, std::uint64_t frames, std::uint64_t seed);

    int channels() const override { return numChannels; }
    double sampleRate() const override { return rate; }
    std::uint64_t frames() const override { return numFrames; }

    void read (float* const* channels, std::uint32_t count) override;

private:
    int numChannels;
    double rate;
    std::uint64_t numFrames, position = 0;
    SeededRandom random;
};

/**
    A file that appears at its final path only when complete: it is written under a
    temporary name in the same folder and renamed over the final path by commit().
    Destroying an uncommitted PendingFile removes the temporary file.
*/
class PendingFile
{
public:
    /** Creates the temporary file; throws RenderError when the folder is not writable or
        the final path is not a place for a regular file (see resolveOutputFile). */
    explicit PendingFile (const std::string& finalPath);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    const std::string& temporaryPath() const noexcept { return tempPath; }
    const std::string& finalPath() const noexcept { return target; }

    /** Hands the open descriptor over (the caller closes it). */
    int releaseDescriptor() noexcept;

    void commit();

private:
    std::string target, tempPath;
    int fd = -1;
    bool committed = false;
};

/**
    A folder that appears at its final path only when complete: its files are made in
    a temporary folder beside it, and commit() renames that folder into place, or, when
    the final folder already exists, moves each file into it (replacing files of the
    same name). Destroying an uncommitted PendingFolder removes the temporary folder.
*/
class PendingFolder
{
public:
    explicit PendingFolder (const std::string& finalPath);
    ~PendingFolder();

    PendingFolder (const PendingFolder&) = delete;
    PendingFolder& operator= (const PendingFolder&) = delete;

    const std::string& temporaryPath() const noexcept { return tempPath; }

    void commit();

private:
    std::string target, tempPath;
    bool committed = false;
};

/**
    The file an output at `path` really replaces: the path itself for a new or regular
    file, the file a symbolic link leads to for a link. Throws RenderError for folders,
    devices, pipes and sockets, which an output must never replace.
*/
std::string resolveOutputFile (const std::string& path);

/** Writes 32-bit float WAV (RF64 when it would pass 4 GB) to a PendingFile. */
class WavWriter
{
public:
    WavWriter (const std::string& path, int channels, double sampleRate, std::uint64_t expectedFrames);
    ~WavWriter();

    /** Interleaves and writes `count` frames from channels[c][offset ..]. */
    void write (const float* const* channels, std::uint32_t offset, std::uint32_t count);

    /** Finishes the file and renames it into place. */
    void commit();

    std::uint64_t framesWritten() const noexcept { return written; }

private:
    PendingFile pending;
    SNDFILE* file = nullptr;
    int numChannels;
    std::uint64_t written = 0;
    std::vector<float> interleaved;
};

/** Reads a whole file into memory (with a size limit); throws RenderError naming `what`. */
std::vector<std::uint8_t> readWholeFile (const std::string& path, const std::string& what, std::uint64_t maxBytes);

/** The folder part of a path ("." when there is none). */
std::string folderOf (const std::string& path);

} // namespace calderwyn::render
