#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace halvane::host
{

/** A file that is written beside its target under a unique temporary name and renamed over
    the target only when complete: on any failure the earlier file stays as it was and the
    temporary file is removed. A folder is never replaced. Every write is checked; a failure
    is reported with the system's reason (strerror).

    An instance belongs to one thread at a time; nothing here takes a lock. */
class ReplacingFile
{
public:
    explicit ReplacingFile (const juce::File& target);
    /** Removes the temporary file unless `commit` moved it over the target. */
    ~ReplacingFile();

    ReplacingFile (const ReplacingFile&) = delete;
    ReplacingFile& operator= (const ReplacingFile&) = delete;

    /** Creates the temporary file in the target's folder, so a target that can't be written
        is known before any work is done. False with a reason when the target is a folder or
        the folder takes no new file. */
    bool open (juce::String& error);

    /** A seekable stream into the temporary file for one writer at a time (a JUCE format
        writer may own and delete it); the file stays open after it is gone. A failed write
        is remembered for `commit`. Only after a successful `open`. */
    std::unique_ptr<juce::OutputStream> createOutputStream();

    /** Flushes the temporary file to disk, closes it and renames it over the target. False
        with the reason of the first write, sync, close or rename that failed, after removing
        the temporary file. */
    bool commit (juce::String& error);

    const juce::File& getTarget() const noexcept { return target; }

private:
    class Stream;

    bool fail (int errorNumber);
    juce::String reason() const;
    void discard();

    const juce::File target;
    juce::File temporary;
    int descriptor = -1;
    int firstError = 0;
};

} // namespace halvane::host
