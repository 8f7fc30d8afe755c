#include "PlatformDependent/Linux/ScreenSelector.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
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
#include "Runtime/Utilities/LogAssert.h"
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

[[noreturn]] void QuitFromDialog()
{
    fflush(stdout);
    _exit(1);
}

void Announce(const char* line)
{
    printf("%s\n", line);
    fflush(stdout);
}

// The key window that is up, drawn over the dialog by its passes; null while none is. The
// scope of one ChooseKey or ChooseJoystickAxis.
class KeyWindow
{
public:
    KeyWindow(const std::string& name, bool joystick)
        : m_Prompt(FormatToString(joystick ? "Move the Joystick Axis for \"%s\" or press escape."
                                           : "Press the button or key for \"%s\"",
                                  name.c_str()))
    {
        s_Open = this;
        Announce("Key window: waiting");
    }
    ~KeyWindow()
    {
        s_Open = nullptr;
        Announce("Key window: closed");
    }
    KeyWindow(const KeyWindow&) = delete;
    KeyWindow& operator=(const KeyWindow&) = delete;

    static const KeyWindow* Open() { return s_Open; }
    const std::string& GetPrompt() const { return m_Prompt; }

private:
    static KeyWindow* s_Open;
    std::string m_Prompt;
};
KeyWindow* KeyWindow::s_Open = nullptr;

// Polls until a poll reports no key that went down, so a press under way when a key window
// opens is not taken. Each poll only applies what is queued, so this ends.
void PollUntilNoKeyWentDown(InputManager& input)
{
    int code = 0;
    do
        PollInputForDialog();
    while (input.GetFirstKeyDownThisFrame(code));
}

void AssignJoystickAxis(InputAxis& axis, int joystick, int number)
{
    axis.joyNum = joystick;
    axis.axis = number;
    PlayerPrefs::SetString("__Input Joystick Number " + axis.m_Name, IntToString(joystick));
    PlayerPrefs::SetString("__Input Joystick Axis " + axis.m_Name, IntToString(number));
}

bool IsCloseEvent(const SDL_Event& event)
{
    return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

// One window of its own with a GL context and Dear ImGui over it, for the dialogs before
// the game's window exists. While it is open the window system's events reach the device
// state in the dialog's way (see SetDialogInputMode); what they leave there is cleared when
// it closes.
class DialogWindow
{
public:
    DialogWindow() = default;
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;
    ~DialogWindow() { Close(); }

    // False (with a line saying why) when the window could not be opened.
    bool Open(const std::string& title, int width, int height);
    void Close();
    // Takes the pending events (the hook sees each first; true: it took it, and the dialog's
    // controls do not see it) and draws one frame with draw.
    void Pass(const std::function<bool(const SDL_Event&)>& hook, const std::function<void()>& draw);
    SDL_Window* GetWindow() const { return m_Window; }
    // Grows or shrinks the window by that many pixels, within the display's usable height;
    // false when it cannot change (at the limit already).
    bool ChangeHeight(int pixels);

private:
    // Feeds one event to the device state and, unless the hook takes it, to the controls.
    void Feed(const SDL_Event& event, const std::function<bool(const SDL_Event&)>& hook);

    SDL_Window* m_Window = nullptr;
    SDL_GLContext m_Context = nullptr;
    // A mouse event held for the next pass (see Pass).
    std::optional<SDL_Event> m_Held;
    // The pointer and buttons as the events fed so far leave them; the controls see these,
    // not the window system's state of the moment, which may be ahead of the events.
    bool m_PointerKnown = false;
    ImVec2 m_Pointer;
    bool m_Buttons[3] = {};
};

bool DialogWindow::Open(const std::string& title, int width, int height)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    m_Window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    m_Context = m_Window != nullptr ? SDL_GL_CreateContext(m_Window) : nullptr;
    if (m_Context == nullptr)
    {
        printf("Couldn't open the window \"%s\": %s\n", title.c_str(), SDL_GetError());
        if (m_Window != nullptr)
            SDL_DestroyWindow(m_Window);
        m_Window = nullptr;
        return false;
    }
    SDL_GL_MakeCurrent(m_Window, m_Context);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(m_Window, m_Context);
    ImGui_ImplOpenGL2_Init();
    SetDialogInputMode(true);
    return true;
}

void DialogWindow::Close()
{
    if (m_Window == nullptr)
        return;
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_MakeCurrent(m_Window, nullptr);
    SDL_GL_DeleteContext(m_Context);
    SDL_DestroyWindow(m_Window);
    m_Window = nullptr;
    m_Context = nullptr;
    SDL_GL_ResetAttributes();
    // What was typed into the dialog is not the game's input.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SetDialogInputMode(false);
    ResetPlatformInput();
}

void DialogWindow::Pass(const std::function<bool(const SDL_Event&)>& hook, const std::function<void()>& draw)
{
    // The controls take a click only on what the pointer was already over in the frame before,
    // and a press and its release in different frames. Events that come in together (a tap on a
    // touch screen, a pointer that jumps, a slow frame) are spread over passes as that needs: a
    // pass ends before a button event that follows a movement, and after a button event.
    bool moved = false;
    // A held event is a button's: it has this pass to itself.
    bool clicked = false;
    if (m_Held)
    {
        const SDL_Event held = *m_Held;
        m_Held.reset();
        Feed(held, hook);
        clicked = true;
    }
    else
        SDL_WaitEventTimeout(nullptr, 50);
    const auto isButton = [](const SDL_Event& e) {
        return e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
    };
    SDL_Event event;
    while (!clicked && SDL_PollEvent(&event))
    {
        if (moved && isButton(event))
        {
            m_Held = event;
            break;
        }
        moved = moved || event.type == SDL_MOUSEMOTION;
        clicked = isButton(event);
        Feed(event, hook);
    }
    FinishPlatformEvents();
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    if (m_PointerKnown)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = m_Pointer;
        for (int i = 0; i < 3; i++)
            io.MouseDown[i] = m_Buttons[i];
    }
    ImGui::NewFrame();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::Begin("dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    draw();
    ImGui::End();
    ImGui::Render();
    int drawableWidth = 0, drawableHeight = 0;
    SDL_GL_GetDrawableSize(m_Window, &drawableWidth, &drawableHeight);
    glViewport(0, 0, drawableWidth, drawableHeight);
    glClearColor(0.2f, 0.2f, 0.22f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(m_Window);
}

void DialogWindow::Feed(const SDL_Event& event, const std::function<bool(const SDL_Event&)>& hook)
{
    HandlePlatformEvent(event);
    const bool taken = hook(event);
    if (!taken)
        ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_MOUSEMOTION)
    {
        m_PointerKnown = true;
        m_Pointer = ImVec2((float)event.motion.x, (float)event.motion.y);
    }
    else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
    {
        m_PointerKnown = true;
        m_Pointer = ImVec2((float)event.button.x, (float)event.button.y);
        // SDL numbers left, middle, right from 1; the controls left, right, middle from 0.
        const int index = event.button.button == SDL_BUTTON_LEFT     ? 0
                          : event.button.button == SDL_BUTTON_RIGHT  ? 1
                          : event.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                     : -1;
        // A press a key window took is not the controls' (a release always ends one).
        if (index >= 0 && (event.type == SDL_MOUSEBUTTONUP || !taken))
            m_Buttons[index] = event.type == SDL_MOUSEBUTTONDOWN;
    }
    else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_LEAVE)
        m_Pointer = ImVec2(-FLT_MAX, -FLT_MAX);
}

bool DialogWindow::ChangeHeight(int pixels)
{
    int width = 0, height = 0;
    SDL_GetWindowSize(m_Window, &width, &height);
    int wanted = std::max(120, height + pixels);
    SDL_Rect usable{};
    const int display = SDL_GetWindowDisplayIndex(m_Window);
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.h > 0)
        wanted = std::min(wanted, usable.h);
    if (wanted == height)
        return false;
    SDL_SetWindowSize(m_Window, width, wanted);
    SDL_SetWindowPosition(m_Window, SDL_WINDOWPOS_CENTERED_DISPLAY(std::max(display, 0)),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(std::max(display, 0)));
    return true;
}

// The display under the dialog's window, chosen as ChooseDialogDisplay says; -1 for none.
int DisplayOfDialog(SDL_Window* window)
{
    const int index = window != nullptr ? SDL_GetWindowDisplayIndex(window) : -1;
    SDL_Rect frame{};
    if (index < 0 || SDL_GetDisplayBounds(index, &frame) != 0)
        return -1;
    std::vector<DisplayRect> displays;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); i++)
    {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) != 0)
            bounds = SDL_Rect{0, 0, 0, 0};
        displays.push_back(DisplayRect{bounds.x, bounds.y, bounds.w, bounds.h});
    }
    return ChooseDialogDisplay(DisplayRect{frame.x, frame.y, frame.w, frame.h}, displays);
}

class SelectorDialog
{
public:
    SelectorDialog(std::vector<ScreenManager::Resolution> resolutions, DialogQuitCheck quitRequested)
        : m_Resolutions(std::move(resolutions)), m_QuitRequested(quitRequested)
    {
        m_Choice.selectedRow = FindNearestDisplayMode(m_Resolutions, PlayerPrefs::GetInt(kWidthKey, 0),
                                                      PlayerPrefs::GetInt(kHeightKey, 0));
        m_Choice.windowed = PlayerPrefs::GetInt(kFullScreenKey, 0) == 0;
        m_Choice.pressAltToDisplay = PlayerPrefs::GetInt(kPressAltKey, 0) != 0;
        m_Choice.quality = PlayerPrefs::GetInt(kQualityKey, 0);
    }

    // Runs until Play (true) or Quit (false); Save and Quit ends the process itself.
    bool Run(const std::string& title);

private:
    // One pass of the dialog's modal loop; false once it is ending.
    bool Pass();
    bool Hook(const SDL_Event& event);
    void Draw();
    void DrawGraphicsPage();
    void DrawInputTable();
    void DrawKeyWindow();
    void FitToContents();
    void Save();

    std::vector<ScreenManager::Resolution> m_Resolutions;
    DialogQuitCheck m_QuitRequested;
    ScreenSelectorChoice m_Choice;
    DialogWindow m_Window;
    bool m_Play = false;
    bool m_Quit = false;
    bool m_Save = false;
    bool m_SaveAndQuit = false;
    // The input row whose cell was clicked, edited after the pass that saw the click.
    int m_EditRow = -1;
    bool m_EditAlternative = false;
    // How much taller the shown page would like to be than it is; measured by each frame.
    float m_PageShortfall = 0.0f;
    int m_Fittings = 0;
    bool m_Announced = false;
};

bool SelectorDialog::Hook(const SDL_Event& event)
{
    // Closing the window saves and goes on, as Play does.
    if (IsCloseEvent(event))
    {
        m_Play = true;
        return true;
    }
    // A key window takes everything (through the device state); the dialog's controls wait.
    if (KeyWindow::Open() != nullptr)
        return event.type != SDL_WINDOWEVENT;
    if (event.type == SDL_KEYDOWN && event.key.repeat == 0)
    {
        const SDL_Keycode key = event.key.keysym.sym;
        if (key == SDLK_RETURN || key == SDLK_KP_ENTER)
            m_Play = true;
        else if (key == SDLK_ESCAPE)
            m_Quit = true;
    }
    return false;
}

bool SelectorDialog::Pass()
{
    // A signal quits as Escape does.
    if (m_QuitRequested != nullptr && m_QuitRequested())
    {
        Announce("Screen selector: quitting, as asked");
        m_Quit = true;
    }
    if (m_Play || m_Quit)
        return false;
    m_Window.Pass([this](const SDL_Event& event) { return Hook(event); }, [this]() { Draw(); });
    FitToContents();
    return !m_Play && !m_Quit;
}

// The window takes the height its first page wants, so every control and the buttons below
// the pages show; on a display too small for that the pages scroll.
void SelectorDialog::FitToContents()
{
    if (m_Announced)
        return;
    const int shortfall = (int)std::lround(m_PageShortfall);
    if (shortfall != 0 && m_Fittings < 4 && m_Window.ChangeHeight(shortfall))
    {
        m_Fittings++;
        return;
    }
    m_Announced = true;
    Announce("Screen selector: waiting");
}

void SelectorDialog::DrawGraphicsPage()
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
    ImGui::TableSetupScrollFreeze(0, 1);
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
            if (ImGui::Selectable(text.empty() ? " " : text.c_str(), false) && KeyWindow::Open() == nullptr)
            {
                m_EditRow = row;
                m_EditAlternative = alternative;
            }
            ImGui::PopID();
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void SelectorDialog::DrawKeyWindow()
{
    const KeyWindow* window = KeyWindow::Open();
    if (window != nullptr && !ImGui::IsPopupOpen("key"))
        ImGui::OpenPopup("key");
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("key", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar))
    {
        // A modal left open would keep every click from the rest of the dialog.
        if (window == nullptr)
            ImGui::CloseCurrentPopup();
        else
        {
            ImGui::TextUnformatted(window->GetPrompt().c_str());
            // Waiting, and showing it.
            ImGui::ProgressBar(std::fmod((float)ImGui::GetTime(), 1.0f), ImVec2(-1.0f, 4.0f), "");
        }
        ImGui::EndPopup();
    }
}

void SelectorDialog::Draw()
{
    const ImGuiStyle& style = ImGui::GetStyle();
    // The pages end where the separator and the buttons below them still fit.
    const ImVec2 pageSize(0.0f, -(ImGui::GetFrameHeight() + style.ItemSpacing.y * 2.0f));
    if (ImGui::BeginTabBar("pages"))
    {
        if (ImGui::BeginTabItem("Graphics"))
        {
            ImGui::BeginChild("graphics", pageSize);
            DrawGraphicsPage();
            m_PageShortfall = ImGui::GetCursorPosY() - style.ItemSpacing.y - ImGui::GetWindowHeight();
            ImGui::EndChild();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Input"))
        {
            // The table scrolls by itself.
            ImGui::BeginChild("input", pageSize);
            DrawInputTable();
            ImGui::EndChild();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::Separator();
    if (ImGui::Button("Play!"))
        m_Play = true;
    ImGui::SameLine();
    if (ImGui::Button("Save"))
        m_Save = true;
    ImGui::SameLine();
    if (ImGui::Button("Save and Quit"))
        m_SaveAndQuit = true;
    ImGui::SameLine();
    if (ImGui::Button("Quit"))
        m_Quit = true;
    DrawKeyWindow();
}

// What Play, Save and Save and Quit store: the choices, the display the dialog is on (the
// player's window opens there), and the preferences file.
void SelectorDialog::Save()
{
    SaveScreenSelectorChoice(m_Resolutions, m_Choice);
    const int display = DisplayOfDialog(m_Window.GetWindow());
    if (display >= 0)
        GetScreenManager().SetDisplay(display);
    PlayerPrefs::Synchronize();
}

bool SelectorDialog::Run(const std::string& title)
{
    // A window that cannot open leaves the stored choices as they are and the game goes on.
    if (!m_Window.Open(title, 480, 420))
        return true;
    const InputRowChoosers choosers = {
        [this](const std::string& label) { return ChooseKey(label, [this]() { return Pass(); }); },
        [this](const std::string& label, int& joystick, int& axis) {
            return ChooseJoystickAxis(label, [this]() { return Pass(); }, joystick, axis);
        }};
    while (Pass())
    {
        if (m_EditRow >= 0)
        {
            const int row = m_EditRow;
            m_EditRow = -1;
            if (InputManager* input = GetInputManager())
                EditInputRow(input->GetAxes(), row, m_EditAlternative, choosers);
        }
        if (m_Save || m_SaveAndQuit)
        {
            m_Save = false;
            Save();
            if (m_SaveAndQuit)
                QuitFromDialog();
        }
    }
    if (m_Play)
        Save();
    m_Window.Close();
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

void RunScreenSelector(DialogQuitCheck quitRequested)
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
    SelectorDialog dialog(GetScreenManager().GetDisplayModes(0), quitRequested);
    if (!dialog.Run(title))
        QuitFromDialog();
}

int RunReproductionLogPrompt(bool logExists, DialogQuitCheck quitRequested)
{
    if (!HasDisplay())
        return 0;
    DialogWindow window;
    if (!window.Open("Record Input Log", 320, 90))
        return 0;
    Announce(logExists ? "Reproduction log prompt: waiting (Continue, Record, Playback Log)"
                       : "Reproduction log prompt: waiting (Continue, Record)");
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
    auto draw = [&choice, logExists]() {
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
    };
    // A quit asked for while the prompt waits goes on without recording; the start-up then
    // ends as the quit asks.
    while (choice < 0 && (quitRequested == nullptr || !quitRequested()))
        window.Pass(hook, draw);
    return choice < 0 ? 0 : choice;
}

bool IsRecordingPromptChord(int heldModifiers)
{
    return (heldModifiers & (kHeldShift | kHeldControl | kHeldAlt | kHeldSuper)) ==
           (kHeldControl | kHeldAlt | kHeldSuper);
}

int ChooseDialogDisplay(const DisplayRect& screen, const std::vector<DisplayRect>& displays)
{
    const double x = screen.x + screen.width * 0.5;
    const double y = screen.y + screen.height * 0.5;
    int found = -1;
    int count = 0;
    for (int i = 0; i < (int)displays.size(); i++)
    {
        const DisplayRect& d = displays[i];
        if (x >= d.x && x < (double)d.x + d.width && y >= d.y && y < (double)d.y + d.height)
        {
            found = i;
            count++;
        }
    }
    return count == 1 ? found : -1;
}

void PollInputForDialog()
{
    if (InputManager* input = GetInputManager())
        input->ResetPerFrameState();
    UpdateMouseDeltaFromHID();
    UpdateMousePosition();
    UpdateKeyboardsFromHID();
    UpdateJoysticks();
}

int ChooseKey(const std::string& label, const DialogPass& pass)
{
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return 0;
    KeyWindow window(label, false);
    PollUntilNoKeyWentDown(*input);
    // Mouse buttons reach the input manager during the pass, keys and joystick buttons in the
    // poll before it: both are seen by the test after the pass.
    int code = 0;
    while (!input->GetFirstKeyDownThisFrame(code))
    {
        PollInputForDialog();
        if (!pass())
            return 0;
    }
    return code;
}

bool ChooseJoystickAxis(const std::string& label, const DialogPass& pass, int& joystick, int& axis)
{
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return false;
    KeyWindow window(label, true);
    PollUntilNoKeyWentDown(*input);
    float start[kJoystickRowCount][kJoystickAxisCount];
    for (int j = 0; j < kJoystickRowCount; j++)
        for (int a = 0; a < kJoystickAxisCount; a++)
            start[j][a] = input->GetJoystickAxis(j, a);
    const int escape = KeyNameToKeyCode("escape");
    for (;;)
    {
        // Row 0 answers for any joystick: the particular one is what is stored.
        for (int j = 1; j < kJoystickRowCount; j++)
            for (int a = 0; a < kJoystickAxisCount; a++)
                if (!(std::fabs(input->GetJoystickAxis(j, a) - start[j][a]) < 0.3f))
                {
                    joystick = j;
                    axis = a;
                    return true;
                }
        PollInputForDialog();
        if (!pass())
            return false;
        if (input->GetKeyDown(escape) || input->GetKeyDown(kKeyMouse0))
            return false;
    }
}

void EditInputRow(std::vector<InputAxis>& axes, int row, bool alternative, const InputRowChoosers& choosers)
{
    InputAxis* axis = nullptr;
    bool negative = false;
    if (!InputRowToAxis(axes, row, axis, negative))
        return;
    // The waits run the dialog, which draws these axes; the vector itself never changes there.
    if (axis->type == InputAxis::kKeyOrMouseButton)
    {
        const int code = choosers.chooseKey(axis->GetDisplayName(negative));
        if (code != 0)
            AssignAxisKey(*axis, negative, alternative, code);
    }
    else if (axis->type == InputAxis::kJoystickAxis)
    {
        int joystick = 0, number = 0;
        if (choosers.chooseJoystickAxis(axis->m_Name, joystick, number))
            AssignJoystickAxis(*axis, joystick, number);
    }
}
