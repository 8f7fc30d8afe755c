#pragma once
// Opening a URL with the system's default handler. Batch mode has no desktop to hand the URL
// to, so the default does nothing; a shell with a desktop installs its own form (and tests a
// recording one).
#include <string>

typedef void (*OpenURLFunction)(const std::string& url);

void OpenURL(const std::string& url);
// Installs the form OpenURL uses and returns the previous one; null restores the default.
OpenURLFunction SetOpenURLFunction(OpenURLFunction function);
