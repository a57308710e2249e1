/*
 * Writes a file under a unique hidden name beside its target and renames it into place only when
 * every step succeeded. open creates the temporary file with O_EXCL. createOutputStream hands out
 * a Stream that writes straight to the shared descriptor, and commit then syncs, closes and
 * renames. Every step records only the first errno in firstError, so later steps skip their work
 * and the reported reason is the original one. A Stream holds a reference to its ReplacingFile and
 * must not outlive it. The destructor and any failed commit go through discard, which closes and
 * unlinks.
 */
#include "host/ReplacingFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace halvane::host
{

/** Writes straight to the temporary file's descriptor, whole buffers at a time: a short
    write (a disk filling up) goes on until the system gives an error. */
class ReplacingFile::Stream : public juce::OutputStream
{
public:
    // The stream starts at the descriptor's current offset, so a second stream continues where the
    // first one stopped.
    explicit Stream (ReplacingFile& f) : file (f), position (::lseek (f.descriptor, 0, SEEK_CUR)) {}

    void flush() override {}

    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // After any failure, seeks are refused as well as writes.
        if (file.firstError != 0)
            return false;
        if (::lseek (file.descriptor, off_t (newPosition), SEEK_SET) < 0)
            return file.fail (errno);
        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t size) override
    {
        auto* bytes = static_cast<const char*> (data);
        // This loop handles short writes by advancing past what was written. EINTR is retried; any
        // other error is recorded, and the loop ends because firstError is no longer zero.
        while (size > 0 && file.firstError == 0)
        {
            const auto written = ::write (file.descriptor, bytes, size);
            if (written < 0)
            {
                if (errno != EINTR)
                    file.fail (errno);
                continue;
            }
            bytes += written;
            size -= size_t (written);
            position += written;
        }
        return file.firstError == 0;
    }

private:
    ReplacingFile& file;
    juce::int64 position;
};

ReplacingFile::ReplacingFile (const juce::File& targetToReplace) : target (targetToReplace) {}

ReplacingFile::~ReplacingFile()
{
    discard();
}

bool ReplacingFile::open (juce::String& error)
{
    jassert (descriptor < 0);
    // A folder target is refused here, since renaming a file over it would fail only at commit.
    if (target.isDirectory())
    {
        error = "cannot write " + target.getFullPathName() + ": it is a folder; name a file to write";
        return false;
    }

    // unique beside the target, so the rename stays within one file system
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    juce::Random random;
    int reasonNumber = EEXIST;
    // Only a name collision (EEXIST) is retried, up to 100 times; any other errno ends the loop at
    // once. For example, target "out.wav" gives names like ".out.wav." plus six of the 62 letters,
    // where sizeof minus one skips the terminating null.
    for (int attempt = 0; attempt < 100 && reasonNumber == EEXIST; ++attempt)
    {
        juce::String name = "." + target.getFileName() + ".";
        for (int i = 0; i < 6; ++i)
            name += letters[random.nextInt (int (sizeof (letters)) - 1)];
        const auto candidate = target.getSiblingFile (name);
        // 0666 lets the umask decide, as for any new file
        descriptor = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0)
        {
            temporary = candidate;
            return true;
        }
        reasonNumber = errno;
    }
    // After 100 collisions the reason reported is EEXIST.
    firstError = reasonNumber;
    error = reason();
    return false;
}

std::unique_ptr<juce::OutputStream> ReplacingFile::createOutputStream()
{
    jassert (descriptor >= 0);
    return std::make_unique<Stream> (*this);
}

bool ReplacingFile::commit (juce::String& error)
{
    // Calling commit without a successful open reports EBADF instead of touching the target.
    if (descriptor < 0)
        fail (EBADF);
    else
    {
        // The sync is skipped after an earlier error, but the descriptor is still closed.
        if (firstError == 0 && ::fsync (descriptor) != 0)
            fail (errno);
        // Linux has closed the descriptor even when close reports EINTR
        if (::close (descriptor) != 0 && errno != EINTR)
            fail (errno);
        descriptor = -1;
    }
    // The rename happens only when every write, sync and close succeeded, and it stays within one
    // folder, so the target is replaced in one step.
    if (firstError == 0 && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        fail (errno);

    if (firstError != 0)
    {
        error = reason();
        discard();
        return false;
    }
    // Clearing the temporary path keeps the destructor's discard from unlinking a name that now
    // belongs to the target.
    temporary = juce::File();
    return true;
}

bool ReplacingFile::fail (int errorNumber)
{
    // Only the first error is kept, so reason names the root cause rather than a follow-on
    // failure.
    if (firstError == 0)
        firstError = errorNumber;
    return false;
}

juce::String ReplacingFile::reason() const
{
    return "cannot write " + target.getFullPathName() + ": " + juce::String (std::strerror (firstError));
}

void ReplacingFile::discard()
{
    // discard can run more than once: after the first call, descriptor and temporary are already
    // cleared.
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
    if (temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());
    temporary = juce::File();
}

} // namespace halvane::host
