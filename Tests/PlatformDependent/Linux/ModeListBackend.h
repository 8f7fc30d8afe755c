/*
 * Stands in for a real window system in tests of the screen manager: display queries get fixed
 * answers, every request to open succeeds whatever its size, and one flag, set by opening and
 * cleared by closing, decides whether a native window is reported.
 */
#pragma once
// A window system that offers three modes on a 1024 x 768 desktop and opens every window.
#include <string>
#include <vector>

#include "PlatformDependent/Linux/ScreenManager.h"

class ModeListBackend : public WindowBackend
{
public:
    bool GetDisplayModes(std::vector<DisplayModeInfo>& modes) override
    {
        modes = {{800, 600, 60, 32}, {640, 480, 60, 32}, {800, 600, 75, 32}};
        return true;
    }
    DisplayModeInfo GetCurrentDisplayMode() override { return {1024, 768, 60, 32}; }
    DisplayRect GetDisplayBounds() override { return {0, 0, 1024, 768}; }
    bool OpenFullScreen(int, int, int) override { return m_Open = true; }
    bool OpenWindow(int, int, int, int, const std::string&) override { return m_Open = true; }
    void CloseWindow() override { m_Open = false; }
    // The object's own address serves as a non-null handle; it is no real window and must not be
    // passed to SDL.
    void* GetNativeWindow() override { return m_Open ? this : nullptr; }
    DisplayRect GetWindowFrame() override { return {0, 0, 640, 480}; }
    std::string GetLastError() override { return std::string(); }
    void SetCursorVisible(bool) override {}
    void WarpCursor(float, float) override {}
    void SetMouseMovesCursor(bool) override {}

private:
    bool m_Open = false;
};
