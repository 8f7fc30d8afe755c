#include "PlatformDependent/Linux/ScreenSelector.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>

#include "PlatformDependent/Linux/PlatformInput.h"
#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Input/KeyTables.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
const char kWidthKey[] = "Screenmanager Resolution Width";
const char kHeightKey[] = "Screenmanager Resolution Height";
const char kFullScreenKey[] = "Screenmanager Is Fullscreen mode";
const char kPressAltKey[] = "Screenmanager Press alt to display";
const char kQualityKey[] = "ZorvaGraphicsQuality";
const int kQualityLevels = 6;
const char* const kQualityNames[kQualityLevels] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};

bool HasRow(const InputAxis& axis)
{
    return axis.type == 0 || axis.type == 2;
}

bool HasNegativeRow(const InputAxis& axis)
{
    return HasRow(axis) && axis.negativeButton != 0;
}

void ApplyStoredKey(const std::string& key, SInt32& code)
{
    const int stored = KeyNameToKeyCode(PlayerPrefs::GetString(key));
    if (stored != 0)
        code = stored;
}

void ApplyStoredNumber(const std::string& key, SInt32& value)
{
    const std::string text = PlayerPrefs::GetString(key);
    if (IsNumberString(text))
        value = (SInt32)StringToInt(text);
}

// A real display: the selector needs a window someone can see and answer.
bool HasDisplay()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && (strcmp(driver, "x11") == 0 || strcmp(driver, "wayland") == 0);
}

// No key and no mouse button is down: a press from now on is a new one.
bool NothingHeld()
{
    if (SDL_GetMouseState(nullptr, nullptr) != 0)
        return false;
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    for (int i = 0; i < count; i++)
        if (keys[i] != 0)
            return false;
    return true;
}

[[noreturn]] void QuitFromDialog()
{
    fflush(stdout);
    _exit(1);
}

// The key window's state: which row is waiting for a key, and whether the press that opened
// it has been let go (until then nothing is taken, so the opening click is never assigned).
struct KeyCapture
{
    int row = -1;
    bool alternative = false;
    bool released = false;
    bool shown = false;
};

class SelectorDialog
{
public:
    explicit SelectorDialog(std::vector<ScreenManager::Resolution> resolutions)
        : m_Resolutions(std::move(resolutions))
    {
        m_Choice.selectedRow = FindNearestDisplayMode(m_Resolutions, PlayerPrefs::GetInt(kWidthKey, 0),
                                                      PlayerPrefs::GetInt(kHeightKey, 0));
        m_Choice.windowed = PlayerPrefs::GetInt(kFullScreenKey, 0) == 0;
        m_Choice.pressAltToDisplay = PlayerPrefs::GetInt(kPressAltKey, 0) != 0;
        m_Choice.quality = PlayerPrefs::GetInt(kQualityKey, 0);
    }

    // Runs until Play (true) or Quit (false).
    bool Run(const std::string& title);

private:
    void Draw();
    void DrawInputTable();
    // A key event while a key window is up: true when it was taken.
    bool Capture(int keyCode);

    std::vector<ScreenManager::Resolution> m_Resolutions;
    ScreenSelectorChoice m_Choice;
    KeyCapture m_Capture;
    bool m_Play = false;
    bool m_Quit = false;
};

bool SelectorDialog::Capture(int keyCode)
{
    if (m_Capture.row < 0 || keyCode == 0)
        return false;
    if (!m_Capture.released)
        return true;
    InputManager* input = GetInputManager();
    InputAxis* axis = nullptr;
    bool negative = false;
    if (input != nullptr && InputRowToAxis(input->GetAxes(), m_Capture.row, axis, negative) && axis->type == 0)
        AssignAxisKey(*axis, negative, m_Capture.alternative, keyCode);
    m_Capture = KeyCapture();
    return true;
}

void SelectorDialog::DrawInputTable()
{
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return;
    std::vector<InputAxis>& axes = input->GetAxes();
    const int rows = CountInputRows(axes);
    if (!ImGui::BeginTable("input", 3, ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY))
        return;
    ImGui::TableSetupColumn("Input");
    ImGui::TableSetupColumn("Primary");
    ImGui::TableSetupColumn("Alternative");
    ImGui::TableHeadersRow();
    for (int row = 0; row < rows; row++)
    {
        InputAxis* axis = nullptr;
        bool negative = false;
        if (!InputRowToAxis(axes, row, axis, negative))
            continue;
        ImGui::PushID(row);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(axis->GetDisplayName(negative).c_str());
        bool opened = false;
        for (int column = 0; column < 2; column++)
        {
            const bool alternative = column == 1;
            ImGui::TableNextColumn();
            std::string text;
            if (axis->type == 0)
                text = GetKeyDisplayName(alternative ? (negative ? axis->altNegativeButton : axis->altPositiveButton)
                                                     : (negative ? axis->negativeButton : axis->positiveButton));
            else if (!alternative)
                text = GetJoystickAxisName(axis->joyNum, axis->axis);
            ImGui::PushID(column);
            if (ImGui::Selectable(text.empty() ? " " : text.c_str(), false) && axis->type == 0 && m_Capture.row < 0)
            {
                m_Capture.row = row;
                m_Capture.alternative = alternative;
                m_Capture.released = NothingHeld();
                opened = true;
            }
            ImGui::PopID();
        }
        // Opened and drawn under the row's ID alone: the popup's ID must be the same for both.
        if (opened)
            ImGui::OpenPopup("key");
        if (ImGui::BeginPopupModal("key", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        {
            ImGui::Text("Press the button or key for \"%s\"", axis->GetDisplayName(negative).c_str());
            if (!m_Capture.shown && m_Capture.row == row)
            {
                m_Capture.shown = true;
                printf("Key window: waiting\n");
                fflush(stdout);
            }
            // A modal left open would keep every click from the rest of the dialog.
            if (m_Capture.row != row)
            {
                ImGui::CloseCurrentPopup();
                printf("Key window: closed\n");
                fflush(stdout);
            }
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void SelectorDialog::Draw()
{
    if (ImGui::BeginTabBar("pages"))
    {
        if (ImGui::BeginTabItem("Graphics"))
        {
            ImGui::TextUnformatted("Screen resolution");
            if (ImGui::BeginListBox("##resolutions", ImVec2(-1, 160)))
            {
                for (int i = 0; i < (int)m_Resolutions.size(); i++)
                {
                    char label[64];
                    snprintf(label, sizeof(label), "%d x %d", m_Resolutions[i].width, m_Resolutions[i].height);
                    if (ImGui::Selectable(label, m_Choice.selectedRow == i))
                        m_Choice.selectedRow = i;
                }
                ImGui::EndListBox();
            }
            ImGui::Checkbox("Windowed", &m_Choice.windowed);
            ImGui::TextUnformatted("Graphics quality");
            for (int level = 0; level < kQualityLevels; level++)
                ImGui::RadioButton(kQualityNames[level], &m_Choice.quality, level);
            ImGui::Checkbox("Show this dialog only when Alt is held", &m_Choice.pressAltToDisplay);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Input"))
        {
            DrawInputTable();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::Separator();
    if (ImGui::Button("Play!"))
        m_Play = true;
    ImGui::SameLine();
    if (ImGui::Button("Quit"))
        m_Quit = true;
}

// One window of its own with a GL context and Dear ImGui over it, for the dialogs before
// the game's window exists. The hook sees each event first (true: taken); the frame draws
// and says whether the dialog is done. False when the window could not be opened.
bool RunDialogWindow(const std::string& title, int width, int height, const std::function<bool(const SDL_Event&)>& hook,
                     const std::function<bool()>& frame)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr)
    {
        printf("Couldn't open the window \"%s\": %s\n", title.c_str(), SDL_GetError());
        if (window != nullptr)
            SDL_DestroyWindow(window);
        return false;
    }
    SDL_GL_MakeCurrent(window, context);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL2_Init();

    bool done = false;
    while (!done)
    {
        SDL_Event event;
        SDL_WaitEventTimeout(nullptr, 50);
        while (SDL_PollEvent(&event))
            if (!hook(event))
                ImGui_ImplSDL2_ProcessEvent(&event);
        ImGui_ImplOpenGL2_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->Pos);
        ImGui::SetNextWindowSize(viewport->Size);
        ImGui::Begin("dialog", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        done = frame();
        ImGui::End();
        ImGui::Render();
        int drawableWidth = 0, drawableHeight = 0;
        SDL_GL_GetDrawableSize(window, &drawableWidth, &drawableHeight);
        glViewport(0, 0, drawableWidth, drawableHeight);
        glClearColor(0.2f, 0.2f, 0.22f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(window);
    }

    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_GL_ResetAttributes();
    // What was typed into the dialog is not the game's input.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    return true;
}

bool IsCloseEvent(const SDL_Event& event)
{
    return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

bool SelectorDialog::Run(const std::string& title)
{
    printf("Screen selector: waiting\n");
    fflush(stdout);
    auto hook = [this](const SDL_Event& event) {
        // Closing the window saves and goes on, as Play does.
        if (IsCloseEvent(event))
        {
            m_Play = true;
            return true;
        }
        if (m_Capture.row >= 0)
        {
            if (event.type == SDL_KEYDOWN && event.key.repeat == 0)
                Capture(HIDUsageToKeyCode(event.key.keysym.scancode));
            else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button >= 1 && event.button.button <= 7)
                Capture(MouseButtonKeyCode(event.button.button == SDL_BUTTON_MIDDLE  ? 2
                                           : event.button.button == SDL_BUTTON_RIGHT ? 1
                                                                                     : event.button.button - 1));
            else if (event.type == SDL_KEYUP || event.type == SDL_MOUSEBUTTONUP)
                m_Capture.released = m_Capture.released || NothingHeld();
            return true;
        }
        if (event.type == SDL_KEYDOWN && event.key.repeat == 0)
        {
            const SDL_Keycode key = event.key.keysym.sym;
            if (key == SDLK_RETURN || key == SDLK_KP_ENTER)
                m_Play = true;
            else if (key == SDLK_ESCAPE)
                m_Quit = true;
        }
        return false;
    };
    auto frame = [this]() {
        Draw();
        return m_Play || m_Quit;
    };
    // A window that cannot open leaves the stored choices as they are and the game goes on.
    if (!RunDialogWindow(title, 480, 420, hook, frame))
        return true;
    if (m_Play)
    {
        SaveScreenSelectorChoice(m_Resolutions, m_Choice);
        PlayerPrefs::Synchronize();
    }
    return m_Play;
}
} // namespace

bool InputRowToAxis(std::vector<InputAxis>& axes, int row, InputAxis*& axis, bool& negative)
{
    int index = 0;
    for (InputAxis& candidate : axes)
    {
        if (!HasRow(candidate))
            continue;
        if (index == row)
        {
            axis = &candidate;
            negative = false;
            return true;
        }
        index++;
        if (HasNegativeRow(candidate))
        {
            if (index == row)
            {
                axis = &candidate;
                negative = true;
                return true;
            }
            index++;
        }
    }
    axis = nullptr;
    negative = false;
    return false;
}

int CountInputRows(const std::vector<InputAxis>& axes)
{
    int rows = 0;
    for (const InputAxis& axis : axes)
        rows += (HasRow(axis) ? 1 : 0) + (HasNegativeRow(axis) ? 1 : 0);
    return rows;
}

void SaveScreenSelectorChoice(const std::vector<ScreenManager::Resolution>& resolutions,
                              const ScreenSelectorChoice& choice)
{
    // No row chosen keeps the stored size rather than reading outside the list.
    if (choice.selectedRow >= 0 && choice.selectedRow < (int)resolutions.size())
    {
        PlayerPrefs::SetInt(kWidthKey, resolutions[choice.selectedRow].width);
        PlayerPrefs::SetInt(kHeightKey, resolutions[choice.selectedRow].height);
    }
    PlayerPrefs::SetInt(kFullScreenKey, choice.windowed ? 0 : 1);
    PlayerPrefs::SetInt(kQualityKey, choice.quality);
    PlayerPrefs::SetBool(kPressAltKey, choice.pressAltToDisplay);
}

void AssignAxisKey(InputAxis& axis, bool negative, bool alternative, int keyCode)
{
    SInt32& code = alternative ? (negative ? axis.altNegativeButton : axis.altPositiveButton)
                               : (negative ? axis.negativeButton : axis.positiveButton);
    code = keyCode;
    PlayerPrefs::SetString("__Input Key Pos" + axis.m_Name, KeyCodeToKeyName(axis.positiveButton));
    PlayerPrefs::SetString("__Input Key Neg" + axis.m_Name, KeyCodeToKeyName(axis.negativeButton));
    PlayerPrefs::SetString("__Input Key Alt Pos" + axis.m_Name, KeyCodeToKeyName(axis.altPositiveButton));
    PlayerPrefs::SetString("__Input Key Alt Neg" + axis.m_Name, KeyCodeToKeyName(axis.altNegativeButton));
}

void LoadKeyConfiguration()
{
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return;
    for (InputAxis& axis : input->GetAxes())
    {
        if (axis.type == 0)
        {
            ApplyStoredKey("__Input Key Pos" + axis.m_Name, axis.positiveButton);
            ApplyStoredKey("__Input Key Neg" + axis.m_Name, axis.negativeButton);
            ApplyStoredKey("__Input Key Alt Pos" + axis.m_Name, axis.altPositiveButton);
            ApplyStoredKey("__Input Key Alt Neg" + axis.m_Name, axis.altNegativeButton);
        }
        else if (axis.type == 2)
        {
            ApplyStoredNumber("__Input Joystick Number " + axis.m_Name, axis.joyNum);
            ApplyStoredNumber("__Input Joystick Axis " + axis.m_Name, axis.axis);
        }
    }
}

void RunScreenSelector()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
        return;
    const std::string title = settings->productName + " Configuration";
    PlayerPrefs::RegisterDefaultInt(kWidthKey, settings->defaultScreenWidth);
    PlayerPrefs::RegisterDefaultInt(kHeightKey, settings->defaultScreenHeight);
    PlayerPrefs::RegisterDefaultInt(kFullScreenKey, settings->defaultIsFullScreen ? 1 : 0);
    if (QualitySettings* quality = GetQualitySettings())
        PlayerPrefs::RegisterDefaultInt(kQualityKey, quality->GetDefaultStandaloneQuality());
    PlayerPrefs::RegisterDefaultInt(kPressAltKey, settings->displayResolutionDialog != 1 ? 1 : 0);
    if (settings->displayResolutionDialog == 0)
        return;
    LoadKeyConfiguration();
    if (!HasDisplay())
        return;
    if (PlayerPrefs::GetInt(kPressAltKey, 0) != 0 && !IsAltKeyHeld())
        return;
    SelectorDialog dialog(GetScreenManager().GetDisplayModes(0));
    if (!dialog.Run(title))
        QuitFromDialog();
}

int RunReproductionLogPrompt(bool logExists)
{
    if (!HasDisplay())
        return 0;
    int choice = -1;
    auto hook = [&choice](const SDL_Event& event) {
        if (IsCloseEvent(event) ||
            (event.type == SDL_KEYDOWN && (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_ESCAPE)))
        {
            choice = 0;
            return true;
        }
        return false;
    };
    auto frame = [&choice, logExists]() {
        ImGui::TextUnformatted("Record Input Log");
        if (ImGui::Button("Continue"))
            choice = 0;
        ImGui::SameLine();
        if (ImGui::Button("Record"))
            choice = 1;
        if (logExists)
        {
            ImGui::SameLine();
            if (ImGui::Button("Playback Log"))
                choice = 2;
        }
        return choice >= 0;
    };
    printf("Reproduction log prompt: waiting\n");
    fflush(stdout);
    if (!RunDialogWindow("Record Input Log", 320, 90, hook, frame))
        return 0;
    return choice < 0 ? 0 : choice;
}
