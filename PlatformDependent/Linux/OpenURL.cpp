#include "PlatformDependent/Linux/OpenURL.h"

namespace
{
void OpenNothing(const std::string&)
{
}

OpenURLFunction gOpenURL = &OpenNothing;
} // namespace

void OpenURL(const std::string& url)
{
    gOpenURL(url);
}

OpenURLFunction SetOpenURLFunction(OpenURLFunction function)
{
    OpenURLFunction previous = gOpenURL;
    gOpenURL = function != nullptr ? function : &OpenNothing;
    return previous;
}
