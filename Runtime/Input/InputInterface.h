#pragma once
// The questions a source of input answers, in the input manager's terms: key states by key
// code, virtual buttons and axes by name, and queued GUI events. Every answer of this base is
// "nothing": no key or button held, pressed or released, axes at rest, no event waiting. A
// source overrides the answers it can give; the player itself polls its window system through
// the input manager and makes no source of this kind.
#include <string>

#include "Runtime/Input/InputEvent.h"

class InputInterface
{
public:
    virtual ~InputInterface() = default;

    virtual bool GetKey(int keyCode) const;
    virtual bool GetKeyDown(int keyCode) const;
    virtual bool GetKeyUp(int keyCode) const;

    virtual bool GetButton(const std::string& name) const;
    virtual bool GetButtonDown(const std::string& name) const;
    virtual bool GetButtonUp(const std::string& name) const;

    virtual float GetAxis(const std::string& name) const;
    virtual float GetAxisRaw(const std::string& name) const;

    // The oldest queued event, taken off the queue; null when none waits.
    virtual const InputEvent* TakeNextEvent();
};
