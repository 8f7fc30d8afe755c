/*
 * Gives each query a real body instead of leaving it pure virtual, so a source that overrides only
 * GetKey can still be instantiated and answers the rest with false, 0.0f or null.
 */
#include "Runtime/Input/InputInterface.h"

bool InputInterface::GetKey(int) const
{
    return false;
}

bool InputInterface::GetKeyDown(int) const
{
    return false;
}

bool InputInterface::GetKeyUp(int) const
{
    return false;
}

bool InputInterface::GetButton(const std::string&) const
{
    return false;
}

bool InputInterface::GetButtonDown(const std::string&) const
{
    return false;
}

bool InputInterface::GetButtonUp(const std::string&) const
{
    return false;
}

float InputInterface::GetAxis(const std::string&) const
{
    return 0.0f;
}

float InputInterface::GetAxisRaw(const std::string&) const
{
    return 0.0f;
}

const InputEvent* InputInterface::TakeNextEvent()
{
    return nullptr;
}
