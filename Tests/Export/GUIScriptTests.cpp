// The in-game GUI as game scripts use it (GUIScripts.dll): the order in which OnGUI calls see
// events at different depths and the windows, the mouse-used flag, style records filled from
// managed styles, record and replay of GUI events, and a panel of controls drawn and clicked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextUtil.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/GuiManager.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptGUICalls.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/BuiltinTextures.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TestClock.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/GUI/GUITestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"

namespace
{
const char* const kGUIIdentifier = "Assembly - GUI";

InputEvent Mouse(InputEvent::Type type, float x, float y)
{
    return InputEvent::MakeMouseEvent(type, x, y, 0, 0, 0, type <= InputEvent::kMouseUp ? 1 : 0, 0);
}

class GUIScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        monotest::InitializeScriptMessages();
        ASSERT_TRUE(monotest::LoadScriptManager(m_Manager, "Managed/GUIScripts.dll", kGUIIdentifier));
        monotest::InstallFrameManagers();
        InstallSeam<ScriptGUIRegistry>() = GetGuiManagerScriptRegistry();
        Call("Clear");
    }

    void TearDown() override
    {
        if (m_Manager == nullptr)
            return;
        for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
            if (Object* object = InstanceIDToObject(*it))
                UnpersistAndDeleteObject(object);
        // The departures reach the manager's set at its next dispatch.
        InputEvent flush(InputEvent::kRepaint);
        GetGuiManager().DoGUIEvent(flush, GuiManager::kRepaint);
        InstallSeam<ScriptGUIRegistry>() = GetDefaultScriptGUIRegistry();
        monotest::RemoveWorldManagers();
    }

    MonoScript* Script(const std::string& className)
    {
        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->SetName(className);
        script->Init(std::string(), className, kGUIIdentifier, false);
        script->OnAfterLoad(0);
        m_Made.push_back(script->GetInstanceID());
        m_Manager->GetScripts().insert(MonoScriptRef{script->GetInstanceID()});
        return script;
    }

    // A game object carrying one behaviour of the script.
    MonoBehaviour* Behaviour(const std::string& className)
    {
        MonoScript* script = Script(className);
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(className, {"Transform"});
        m_Made.insert(m_Made.begin(), go->GetInstanceID());
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
        behaviour->SetScript(script->GetInstanceID());
        go->AddComponentInternal(behaviour);
        return behaviour;
    }

    MonoObject* Call(const char* name, std::vector<void*> arguments = {})
    {
        MonoClass* probe = mono_class_from_name(m_Manager->GetAssemblyImage(2), "", "GUIProbe");
        MonoMethod* method = probe != nullptr ? mono_class_get_method_from_name(probe, name, (int)arguments.size())
                                              : nullptr;
        EXPECT_NE(method, nullptr) << name;
        if (method == nullptr)
            return nullptr;
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(method, nullptr, arguments.data(), &exception);
        EXPECT_EQ(exception, nullptr) << name;
        return result;
    }
    std::string Log() { return ManagedStringToString(reinterpret_cast<MonoString*>(Call("Log"))); }
    int IntResult(const char* name) { return *static_cast<int*>(mono_object_unbox(Call(name))); }
    std::string StringResult(const char* name) { return ManagedStringToString(reinterpret_cast<MonoString*>(Call(name))); }
    bool MouseUsed() { return *static_cast<MonoBoolean*>(mono_object_unbox(Call("MouseUsed"))) != 0; }

    void Dispatch(const InputEvent& event)
    {
        InputEvent copy = event;
        GetGuiManager().DoGUIEvent(copy, GuiManager::kInput);
    }
    void Repaint()
    {
        InputEvent event(InputEvent::kRepaint);
        GetGuiManager().DoGUIEvent(event, GuiManager::kRepaint);
    }

    MonoManager* m_Manager = nullptr;
    std::vector<SInt32> m_Made;
};

TEST_F(GUIScripts, InputGoesFrontWindowsBackAndRepaintGoesBackToFront)
{
    Behaviour("GUIBack");
    Behaviour("GUIFront");
    // The first dispatch lets the behaviours in and registers the window.
    Repaint();
    Call("Clear");

    Dispatch(Mouse(InputEvent::kMouseDown, 5, 5));
    EXPECT_EQ(Log(), "front:MouseDown window:MouseDown back:MouseDown");
    Call("Clear");
    // The windows are drawn right after the back behaviour, whose front neighbour is at -1.
    Repaint();
    EXPECT_EQ(Log(), "back:Repaint window:Repaint front:Repaint");
}

TEST_F(GUIScripts, AUsedMouseDownStopsTheWalkAndStaysUsedUntilTheNextButtonEvent)
{
    Behaviour("GUIBack");
    Behaviour("GUIFront");
    Repaint();
    Call("Clear");
    Call("FrontUsesMouseDown");
    EXPECT_FALSE(MouseUsed());
    Dispatch(Mouse(InputEvent::kMouseDown, 5, 5));
    EXPECT_EQ(Log(), "front:MouseDown");
    EXPECT_TRUE(MouseUsed());
    Dispatch(Mouse(InputEvent::kMouseMove, 6, 6));
    EXPECT_TRUE(MouseUsed()) << "a move leaves the flag alone";
    Dispatch(Mouse(InputEvent::kMouseUp, 6, 6));
    EXPECT_FALSE(MouseUsed()) << "nobody used the button-up";
}

TEST_F(GUIScripts, RecordedEventsReplayToTheSameOnGUICalls)
{
    Behaviour("GUIBack");
    Behaviour("GUIFront");
    Repaint();
    Call("Clear");
    GuiManager& gui = GetGuiManager();
    const InputEvent session[] = {Mouse(InputEvent::kMouseDown, 12, 30), Mouse(InputEvent::kMouseDrag, 14, 31),
                                  Mouse(InputEvent::kMouseUp, 14, 31),
                                  InputEvent::MakeKeyEvent(InputEvent::kKeyDown, 'q', 'q', 0)};
    for (const InputEvent& e : session)
        gui.QueueEvent(e);
    std::stringstream log;
    gui.WriteEvents(log);
    gui.SendQueuedEvents();
    const std::string live = Log();
    ASSERT_NE(live, "");

    // An empty frame records as a count of 0 and an empty line.
    std::stringstream empty;
    gui.WriteEvents(empty);
    EXPECT_EQ(empty.str(), "Events\n0\n\n");

    Call("Clear");
    ASSERT_TRUE(gui.ReadEvents(log));
    EXPECT_EQ(gui.GetQueuedEventCount(), 4u);
    gui.SendQueuedEvents();
    EXPECT_EQ(Log(), live);
}

TEST_F(GUIScripts, ApplyToCacheFillsEverySlotOfTheRecord)
{
    Texture2D* hover = static_cast<Texture2D*>(Object::CreateInstanceOfClass(Texture2D::kClassID));
    m_Made.push_back(hover->GetInstanceID());
    Font* font = static_cast<Font*>(Object::CreateInstanceOfClass(Font::kClassID));
    m_Made.push_back(font->GetInstanceID());
    const int handle = *static_cast<int*>(
        mono_object_unbox(Call("StyleWithDistinctSlots", {ObjectToManaged(hover), ObjectToManaged(font)})));
    GUIStyle* style = GetGUIStyleRecord((UInt32)handle);
    ASSERT_NE(style, nullptr);
    const GUIRectOffset* slots[] = {&style->border, &style->margin, &style->padding, &style->overflow};
    // Border, margin, padding, overflow: the managed style's border, margin, padding, overflow
    // land in their own slots even though they are passed as border, padding, margin, overflow.
    const int want[4][4] = {{1, 2, 3, 4}, {9, 10, 11, 12}, {5, 6, 7, 8}, {13, 14, 15, 16}};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(slots[i]->left, want[i][0]) << i;
        EXPECT_EQ(slots[i]->right, want[i][1]) << i;
        EXPECT_EQ(slots[i]->top, want[i][2]) << i;
        EXPECT_EQ(slots[i]->bottom, want[i][3]) << i;
    }
    EXPECT_EQ(style->states[GUIStyle::kHover].background, hover->GetInstanceID());
    EXPECT_EQ(style->states[GUIStyle::kHover].textColor.g, 0.5f);
    EXPECT_EQ(style->states[GUIStyle::kNormal].background, 0);
    EXPECT_EQ(style->font, font->GetInstanceID());
    EXPECT_EQ(style->alignment, 8);
    EXPECT_TRUE(style->wordWrap);
    EXPECT_EQ(style->clipping, 1);
    EXPECT_EQ(style->contentOffset.x, 3.0f);
    EXPECT_EQ(style->contentOffset.y, -2.0f);
    EXPECT_EQ(style->imagePosition, 1);
    EXPECT_EQ(style->fixedWidth, 50.0f);
    EXPECT_EQ(style->fixedHeight, 20.0f);

    // A background destroyed since counts as none: hover then falls back to normal.
    UnpersistAndDeleteObject(hover);
    Call("ApplyKeptStyleAgain");
    EXPECT_EQ(style->states[GUIStyle::kHover].background, 0);
    EXPECT_EQ(style->states[GUIStyle::kHover].textColor.g, 0.5f);
}

TEST_F(GUIScripts, ClipboardSkinAndDragObjectCallsReachTheEngine)
{
    Clipboard& clipboard = *GetPlatformServices().clipboard;
    MonoString* copied = StringToManaged("copied");
    Call("SetCopyBuffer", {copied});
    EXPECT_EQ(clipboard.GetText(), "copied");
    clipboard.SetText("from another program");
    EXPECT_EQ(StringResult("CopyBuffer"), "from another program");

    {
        LogCapture log;
        int mode = 1;
        EXPECT_EQ(ManagedStringToString(reinterpret_cast<MonoString*>(Call("LoadSkin", {&mode}))), "null");
        EXPECT_NE(log.Text().find("Asked for builtin editor skin in a player - This should NEVER happen"),
                  std::string::npos);
    }

    Texture2D* dragged = static_cast<Texture2D*>(Object::CreateInstanceOfClass(Texture2D::kClassID));
    dragged->SetName("dragged");
    m_Made.push_back(dragged->GetInstanceID());
    for (int id : {dragged->GetInstanceID(), 0, 0x7FFFFFF0})
        EXPECT_EQ(ManagedStringToString(reinterpret_cast<MonoString*>(Call("DragObject", {&id}))),
                  id == dragged->GetInstanceID() ? "dragged" : "fallback")
            << id;
}

// A panel of controls on the batch player's EGL context: drawn by a repaint, clicked through
// the reproduction log's events.
class GUIPanelPixels : public GUIScripts
{
protected:
    // The batch context's surface.
    static const int kSize = 64;

    void SetUp() override
    {
        GUIScripts::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The built-in font and skin, as the player reads them.
        m_Persistent = new PathNamePersistentManager(m_Temp.Path(), 0, 8);
        InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
        m_Persistent->SetBuiltinResourcesPath(
            JoinPath(monotest::ResourcesFolderOf(monotest::Bundle()), "zorva default resources"));
        GetBuiltinResources().Clear();
        RegisterBuiltinResources(GetBuiltinResources());
        InstallSeam<BuiltinScriptServices>().initializeBuiltinScript = &InitBuiltinScript;
        RegisterExtraBuiltinResources(GetBuiltinResources());

        ASSERT_TRUE(guitest::StartGUIPixelDevice<kSize>());
        Clear();
    }
    void TearDown() override
    {
        if (m_Persistent != nullptr)
        {
            EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            guitest::StopGUIPixelDevice();
        }
        GUIScripts::TearDown();
        if (m_Persistent != nullptr)
        {
            // What the built-in file gave: the skin and its scripts, the font with its texture
            // and material.
            for (SInt32 pathID : {11000, 12000, 12001, 10102, 10103, 10100})
                if (Object* object = InstanceIDToObject(
                        m_Persistent->FindOrAllocateInstanceID("Library/zorva default resources", pathID)))
                    UnpersistAndDeleteObject(object);
            GetBuiltinResources().Clear();
            InstallSeam<BuiltinScriptServices>() = GetDefaultBuiltinScriptServices();
            delete m_Persistent;
        }
    }
    void Clear()
    {
        GfxDevice& device = *GetGfxDevice();
        device.SetViewport(0, 0, kSize, kSize);
        const float black[4] = {0, 0, 0, 1};
        device.Clear(true, true, black, 1.0f);
    }
    // At a point in GUI pixels (y down).
    static ColorRGBA32 Read(int x, int y)
    {
        unsigned char rgba[4] = {};
        gGL.glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return ColorRGBA32(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    static void ExpectPixel(int x, int y, int r, int g, int b)
    {
        const ColorRGBA32 got = Read(x, y);
        EXPECT_TRUE(std::abs(got.r - r) <= 3 && std::abs(got.g - g) <= 3 && std::abs(got.b - b) <= 3)
            << "at (" << x << ", " << y << "): " << (int)got.r << " " << (int)got.g << " " << (int)got.b << ", want "
            << r << " " << g << " " << b;
    }
    static int BrightPixels(int x0, int y0, int x1, int y1)
    {
        int count = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                count += Read(x, y).r > 160 ? 1 : 0;
        return count;
    }
    // With ZORVA_GUI_PICTURE set, the frame is written there as a PPM picture to look at.
    static void KeepPicture()
    {
        const char* path = getenv("ZORVA_GUI_PICTURE");
        if (path == nullptr)
            return;
        std::vector<unsigned char> rgba((size_t)kSize * kSize * 4);
        gGL.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        FILE* f = fopen(path, "wb");
        if (f == nullptr)
            return;
        fprintf(f, "P6\n%d %d\n255\n", kSize, kSize);
        for (int y = kSize - 1; y >= 0; y--)
            for (int x = 0; x < kSize; x++)
                fwrite(&rgba[((size_t)y * kSize + x) * 4], 1, 3, f);
        fclose(f);
    }

    TempFolder m_Temp{"guipanel"};
    PersistentManager* m_Persistent = nullptr;
};

// Scripts reach built-in objects by name and type (a base type finds the derived object); a
// name the file lacks gives null.
TEST_F(GUIPanelPixels, ScriptsGetBuiltinResourcesByNameAndType)
{
    LogCapture log;
    EXPECT_EQ(ManagedStringToString(reinterpret_cast<MonoString*>(Call("BuiltinResources"))),
              "Arial Rounded Bold.ttf | Texture2D | True");
}

TEST_F(GUIPanelPixels, ButtonLabelLayoutAndWindowAreDrawnAndTheButtonClicksOnce)
{
    Behaviour("GUIPanel");
    SendQueuedGUIEvents();
    {
        LogCapture log;
        RepaintGUI();
        EXPECT_EQ(log.Text(), "");
    }
    EXPECT_EQ(Log(), "panel:Repaint");
    KeepPicture();
    // The button's grey face, away from its caption; the window's dark blue, at 0.9 alpha.
    ExpectPixel(5, 19, 89, 89, 89);
    ExpectPixel(5, 61, 34, 34, 69);
    ExpectPixel(1, 30, 0, 0, 0);
    // Text in the button, the label, the window's title and the layout column.
    EXPECT_GT(BrightPixels(12, 4, 32, 20), 10);
    EXPECT_GT(BrightPixels(2, 23, 42, 41), 10);
    EXPECT_GT(BrightPixels(20, 42, 44, 60), 5);
    EXPECT_GT(BrightPixels(44, 0, 64, 40), 10);

    // A press and release on the button, as a replayed frame carries them.
    std::stringstream frame("Events\n2\n0 30 12 0 0 0 0 1 1 0 0 1 30 12 0 0 0 0 1 1 0 0 \n");
    ASSERT_TRUE(ReadGUIReproductionEvents(frame));
    SendQueuedGUIEvents();
    EXPECT_EQ(IntResult("Clicks"), 1);
    // The next frames have no events: no more clicks.
    for (int i = 0; i < 2; i++)
    {
        SendQueuedGUIEvents();
        Clear();
        RepaintGUI();
    }
    EXPECT_EQ(IntResult("Clicks"), 1);
    EXPECT_EQ(IntResult("LayoutClicks"), 0);
    ExpectPixel(5, 19, 89, 89, 89);
}

TEST_F(GUIPanelPixels, ATextFieldTakesKeysAndItsCaretBlinksFromTheLastClickOrKey)
{
    TestClock clock(1000.0);
    // The caret is drawn with the built-in white texture, as the player makes it at start.
    InitializeBuiltinTextures();
    ASSERT_NE(GetBuiltinWhiteTexture(), nullptr);
    GetBuiltinWhiteTexture()->Apply();
    Behaviour("GUIField");
    SendQueuedGUIEvents();
    RepaintGUI();
    GuiManager& gui = GetGuiManager();
    auto send = [&](std::vector<InputEvent> events) {
        for (const InputEvent& e : events)
            gui.QueueEvent(e);
        SendQueuedGUIEvents();
    };
    auto key = [](UInt16 character, int keyCode) {
        return InputEvent::MakeKeyEvent(InputEvent::kKeyDown, character, keyCode, 0);
    };
    // Red pixels of the caret's column, after a repaint at that time.
    auto caretPixels = [&](double at) {
        TestClock::Set(at);
        Clear();
        RepaintGUI();
        const int x = IntResult("CaretX"), y = IntResult("CaretY");
        int red = 0;
        for (int row = y; row < y + 10 && row < kSize; row++)
        {
            const ColorRGBA32 c = Read(x, row);
            red += c.r > 160 && c.g < 80 && c.b < 80 ? 1 : 0;
        }
        return red;
    };
    EXPECT_EQ(caretPixels(1000.0), 0) << "no caret before the field has the keyboard";

    // A click right of the text puts the caret at its end; a typed key goes there.
    send({Mouse(InputEvent::kMouseDown, 50, 12), Mouse(InputEvent::kMouseUp, 50, 12), key('c', 'c')});
    EXPECT_EQ(StringResult("FieldText"), "abc");
    // Half a second on, half a second off (a flash speed of 2), counted from the last key.
    EXPECT_GT(caretPixels(1000.1), 2);
    EXPECT_EQ(caretPixels(1000.6), 0);
    EXPECT_GT(caretPixels(1001.1), 2);
    TestClock::Set(1001.3);
    send({key('d', 'd')});
    EXPECT_GT(caretPixels(1001.7), 2) << "the key started the flash again";
    EXPECT_EQ(caretPixels(1001.9), 0);

    // Editing keys: left, backspace, a selection typed over.
    send({key(0, 276), key(8, 8)});
    EXPECT_EQ(StringResult("FieldText"), "abd");
    send({key(0, 278), InputEvent::MakeKeyEvent(InputEvent::kKeyDown, 0, 275, 1), key('x', 'x')});
    EXPECT_EQ(StringResult("FieldText"), "xbd");
    // A click elsewhere takes the keyboard away: keys no longer reach the field.
    send({Mouse(InputEvent::kMouseDown, 50, 50), Mouse(InputEvent::kMouseUp, 50, 50), key('z', 'z')});
    EXPECT_EQ(StringResult("FieldText"), "xbd");
    EXPECT_EQ(caretPixels(1002.1), 0);
}

TEST_F(GUIPanelPixels, GroupsCutWhatIsDrawnInsideThemAndTheOuterClipComesBackAfter)
{
    Behaviour("GUIGroups");
    SendQueuedGUIEvents();
    RepaintGUI();
    KeepPicture();
    // The inner group is 60 wide but lies in one 20 wide: its label ends at x 20.
    EXPECT_GT(BrightPixels(0, 2, 20, 22), 10);
    EXPECT_EQ(BrightPixels(20, 0, 64, 30), 0);
    // After both groups the label runs on past x 20.
    EXPECT_GT(BrightPixels(0, 32, 20, 52), 10);
    EXPECT_GT(BrightPixels(21, 32, 64, 52), 10);
}
} // namespace
