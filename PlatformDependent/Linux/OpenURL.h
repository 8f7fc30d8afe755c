#pragma once
// Opening a URL with the system's default handler. Batch mode has no desktop to hand the URL
// to, so the default does nothing; a shell with a desktop installs the desktop form (and tests
// a recording one). Whatever the form, only web and mail addresses reach it: the address comes
// from game scripts.
#include <string>

#include "Runtime/Utilities/Seam.h"

// The form OpenURL uses, which the composition root picks for the player mode.
#define ZORVA_OPEN_URL_HANDLER(ENTRY) ENTRY(void, openURL, (const std::string& url))

struct OpenURLHandler
{
    ZORVA_OPEN_URL_HANDLER(ZORVA_SEAM_FIELD)
};
const OpenURLHandler& GetOpenURLHandler();
OpenURLHandler GetDefaultOpenURLHandler();
ZORVA_SEAM_DECLARE(OpenURLHandler)

// Refuses (with an error in the log) anything IsOpenableURL refuses.
void OpenURL(const std::string& url);

// An http, https or mailto address (scheme in any case) with something after the scheme and
// no control characters.
bool IsOpenableURL(const std::string& url);

// The desktop form: starts "xdg-open" with the address as its one argument, without a shell,
// and does not wait for it.
void OpenURLWithDesktopHandler(const std::string& url);
