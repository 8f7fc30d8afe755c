/*
 * Opens addresses through a handler that can be swapped. OpenURL filters the address and then
 * calls the installed entry, so a handler reached that way sees accepted addresses only. The
 * desktop handler starts a child process, remembers its id and clears away finished children when
 * it is next called.
 */
#include "PlatformDependent/Linux/OpenURL.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <vector>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"

extern char** environ;

namespace
{
bool HasScheme(const std::string& url, const char* scheme)
{
    const size_t length = strlen(scheme);
    return url.size() > length && strncasecmp(url.c_str(), scheme, length) == 0;
}

// Handlers that have exited are reaped on the next call, so none stays a zombie for long and
// the caller never waits for a browser.
std::vector<pid_t>& RunningHandlers()
{
    static std::vector<pid_t> handlers;
    return handlers;
}

void ReapFinishedHandlers()
{
    std::vector<pid_t>& handlers = RunningHandlers();
    for (size_t i = 0; i < handlers.size();)
    {
        int status = 0;
        const pid_t done = waitpid(handlers[i], &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, so its entry goes as well. After
        // an erase the index stays put, because the next entry has moved into that place.
        if (done == handlers[i] || (done < 0 && errno == ECHILD))
            handlers.erase(handlers.begin() + (long)i);
        else
            i++;
    }
}
} // namespace

bool IsOpenableURL(const std::string& url)
{
    // Read as unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control
    // characters.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F)
            return false;
    return HasScheme(url, "http://") || HasScheme(url, "https://") || HasScheme(url, "mailto:");
}

void OpenURL(const std::string& url)
{
    if (!IsOpenableURL(url))
    {
        ErrorString("OpenURL only opens http, https and mailto addresses without control characters");
        return;
    }
    GetOpenURLHandler().openURL(url);
}

OpenURLHandler GetDefaultOpenURLHandler()
{
    OpenURLHandler table;
    ZORVA_OPEN_URL_HANDLER(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(OpenURLHandler)

void OpenURLWithDesktopHandler(const std::string& url)
{
    ReapFinishedHandlers();
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (result != 0)
    {
        ErrorString("OpenURL could not start xdg-open");
        return;
    }
    RunningHandlers().push_back(pid);
}
