/*
 * Finds the first name from getHandlerNames that is an executable file on PATH. On Linux and BSD
 * it runs that handler with the target as its only argument through a double fork, so the handler
 * never becomes a child the host must reap; the call waits only for the short-lived intermediate
 * child. On other platforms, web addresses go to JUCE's default-browser launch and anything else
 * to JUCE's process start for the file.
 */
#include "editor/DocumentLauncher.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

const juce::StringArray& DocumentLauncher::getHandlerNames()
{
    static const juce::StringArray names { "xdg-open", "x-www-browser", "sensible-browser", "firefox",
                                           "chromium" };
    return names;
}

#if JUCE_LINUX || JUCE_BSD

namespace
{
    juce::File findOnPath (const juce::String& name)
    {
        // If PATH is unset, a conventional system search path is used.
        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");

        for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
        {
            // Empty entries, as from "::" or a leading colon, are skipped rather than resolved as
            // a folder.
            if (folder.isEmpty())
                continue;

            const auto candidate = juce::File (folder).getChildFile (name);
            // The file must both exist and be executable for this process; a matching name without
            // X_OK is passed over.
            if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate;
        }

        return {};
    }
} // namespace

bool DocumentLauncher::open (const juce::String& target)
{
    juce::File handler;
    // The assignment inside the condition keeps the first handler found, in getHandlerNames order.
    for (const auto& name : getHandlerNames())
        if ((handler = findOnPath (name)) != juce::File())
            break;

    if (handler == juce::File())
        return false;

    // Everything the child needs is made before fork: after it, a multi-threaded process may
    // only make async-signal-safe calls.
    const std::string program = handler.getFullPathName().toStdString();
    const std::string argument = target.toStdString();
    char* const argv[] = { const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr };

    // A failed fork returns false before any child exists.
    const pid_t child = fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        // The grandchild runs the handler and is adopted by init when its parent ends at once,
        // so the host never has a child of ours to wait for.
        const pid_t grandchild = fork();
        if (grandchild == 0)
        {
            // setsid puts the handler in a new session, so it is detached from the host's terminal
            // and process group.
            setsid();
            // Standard input, output and error go to /dev/null. If opening it fails, the inherited
            // descriptors stay.
            const int devNull = ::open ("/dev/null", O_RDWR);
            if (devNull >= 0)
            {
                dup2 (devNull, 0);
                dup2 (devNull, 1);
                dup2 (devNull, 2);
            }
            execv (argv[0], argv);
            // _exit skips the copied host's atexit handlers and stdio flushing. Status 127 marks a
            // failed execv, which no one waits for.
            _exit (127);
        }

        // The intermediate child exits at once with 1 if the second fork failed, or 0 otherwise;
        // this is all the parent learns.
        _exit (grandchild < 0 ? 1 : 0);
    }

    int status = 0;
    // waitpid is retried when a signal interrupts it, so the intermediate child is always reaped.
    while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    // True only for a normal exit with status 0. A handler that fails to start in the grandchild
    // still yields true.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

#else

bool DocumentLauncher::open (const juce::String& target)
{
    // The scheme test ignores case, so "HTTPS:" also counts as a web page.
    const bool isWebPage = target.startsWithIgnoreCase ("http:") || target.startsWithIgnoreCase ("https:");
    return isWebPage ? juce::URL (target).launchInDefaultBrowser() : juce::File (target).startAsProcess();
}

#endif
