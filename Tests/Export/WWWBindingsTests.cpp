// Downloads, text assets, gizmos and resources as game scripts use them (the probes of
// WWWScripts.cs), against a server of the test's own on 127.0.0.1; and a coroutine that
// yields a download.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/ImageCodec.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/WWW.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/Common/TestClock.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptProbeSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"
#include "Tests/Network/FifoWatch.h"
#include "Tests/Network/LocalHttpServer.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// Checks script-side results by running named probe methods of a test assembly and comparing the
// one line of text each returns, so a single expected string covers several values at once.
// WWWBindings loads the assembly, connects downloads to coroutines and garbage collection through
// two process-wide seams, and starts the local server; ResourceBindings adds a resource manager
// filled with a few known paths. Download tests wait in real time, while the coroutine test also
// moves game time by hand with Frame. TearDown puts the shared seams and settings back first, then
// deletes objects and scripts before the managers they live under.
const char* const kIdentifier = "Assembly - WWW";

// What the composition root wires: a coroutine's download wait is the download layer's, and
// the downloads' collections are the script runtime's.
void WaitForScriptDownload(void* download, void (*continuation)(Object*, void*), Object* target, void* userData,
                           void (*cleanup)(void*))
{
    // The coroutine side knows the download only as a void pointer, so this cast is right only
    // while a WWW is what gets passed in.
    WaitForDownload(static_cast<WWW*>(download), continuation, target, userData, cleanup);
}

class WWWBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        monotest::InitializeScriptMessages();
        // A failed assertion returns from SetUp at once, before the seams are installed; TearDown
        // still runs then, which is why it tests m_Manager.
        ASSERT_TRUE(monotest::LoadScriptManager(m_Manager, "Managed/WWWScripts.dll", kIdentifier));
        monotest::InstallFrameManagers();
        InstallSeam<CoroutineDownloadServices>().waitForDownload = &WaitForScriptDownload;
        InstallSeam<DownloadGarbageServices>().collectGarbage = &CollectManagedGarbageFromAnyThread;
        // The length is given because the text holds a zero byte: 5 + 1 + 6 = 12 bytes, where a
        // plain C string would end after "hello".
        m_Server.SetFile("text", std::string("hello\0hidden", 12));
        m_Server.SetFile("empty", "");
    }

    void TearDown() override
    {
        // The seams and settings outlive the fixture, so they are reset before the early return
        // below; otherwise a test that failed in SetUp could hand its state to the next one.
        InstallSeam<CoroutineDownloadServices>() = GetDefaultCoroutineDownloadServices();
        InstallSeam<DownloadGarbageServices>() = GetDefaultDownloadGarbageServices();
        GetWWWSettings() = WWWSettings();
        if (m_Manager == nullptr)
            return;
        // Objects are found again by instance ID, so one that a test has already destroyed is
        // skipped rather than deleted through a stale pointer.
        for (SInt32 id : m_Objects)
            if (Object* object = InstanceIDToObject(id))
                UnpersistAndDeleteObject(object);
        // Scripts go after the game objects, whose behaviours refer to them. They are held as
        // plain pointers, so nothing else may delete one before this point.
        for (MonoScript* script : m_Scripts)
            UnpersistAndDeleteObject(script);
        monotest::RemoveWorldManagers();
    }

    MonoString* S(const std::string& text) { return mono_string_new_len(mono_domain_get(), text.data(), (unsigned)text.size()); }
    // Gives the managed Type object for an engine class name. Engine classes come from image 0,
    // the probes from image 2. The name must exist in the namespace, since the class found is
    // passed straight on.
    MonoObject* T(const char* className)
    {
        MonoClass* klass = mono_class_from_name(m_Manager->GetAssemblyImage(0), "ZorvaEngine", className);
        return reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(klass)));
    }

    // Arguments follow Mono's calling convention: a managed object is passed as its own pointer, a
    // value such as an int as the address of the value. The vector is taken by copy because the
    // call needs a writable array. With WithClass, an exception that leaves the probe is reported
    // with its class name, as in "<escaped NullReferenceException>".
    std::string ProbeOf(const char* className, const char* name, std::vector<void*> arguments)
    {
        return monotest::RunProbe(m_Manager->GetAssemblyImage(2), className, name, arguments.data(),
                                  (int)arguments.size(), monotest::EscapedText::WithClass);
    }
    std::string Probe(const char* name, std::vector<void*> arguments = {})
    {
        return ProbeOf("WWWProbe", name, std::move(arguments));
    }

    // Registers an object for deletion in TearDown and hands the same pointer back, so it can wrap
    // the expression that creates the object. The object must already have its instance ID.
    template <class T> T* Keep(T* object)
    {
        m_Objects.push_back(object->GetInstanceID());
        return object;
    }

    // Builds a game object with a DownloadWaiter behaviour. The script is initialised and
    // registered with the manager before the behaviour is pointed at it. Only the game object is
    // kept for deletion, as the behaviour is its component; the script is tracked apart in
    // m_Scripts so that it can go later.
    MonoBehaviour* MakeWaiter()
    {
        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->Init(std::string(), "DownloadWaiter", kIdentifier, false);
        script->OnAfterLoad(0);
        m_Scripts.push_back(script);
        m_Manager->GetScripts().insert(MonoScriptRef{script->GetInstanceID()});
        GameObject* go = Keep(new GameObject());
        go->AddComponentInternal(new Transform());
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
        behaviour->SetScript(script->GetInstanceID());
        go->AddComponentInternal(behaviour);
        return behaviour;
    }

    // Reads the script's "seen" field directly from the managed instance, so a test can look at
    // the coroutine's progress without running any script code. The behaviour must have an
    // instance.
    std::string Seen(MonoBehaviour* behaviour)
    {
        MonoClassField* field = mono_class_get_field_from_name(behaviour->GetClass(), "seen");
        MonoString* value = nullptr;
        mono_field_get_value(behaviour->GetInstance(), field, &value);
        return ManagedStringToString(value);
    }

    // Plays one frame of game time. The clock moves before the time manager updates, so that the
    // update sees the new step, and the delayed calls run after both.
    void Frame(double step)
    {
        TestClock::Advance(step);
        static_cast<TimeManager*>(GetManagerByIndex(ManagerTable::kTimeManager))->Update();
        GetDelayedCallManager()->Update(DelayedCallManager::kRunDynamicFrameRate);
        // The second pass gives calls queued during the first one a chance to run within the same
        // frame.
        GetDelayedCallManager()->Update(DelayedCallManager::kRunDynamicFrameRate);
    }

    TestClock m_Clock{0.0};
    // As a member, the server is destroyed only after TearDown has finished, so it is still up
    // while the test's objects are deleted.
    LocalHttpServer m_Server;
    MonoManager* m_Manager = nullptr;
    std::vector<SInt32> m_Objects;
    std::vector<MonoScript*> m_Scripts;
};

TEST_F(WWWBindings, FinishedDownloadsGiveTheirData)
{
    // Text ends at the first zero byte; bytes and size are the whole download.
    EXPECT_EQ(Probe("Fetch", {S(m_Server.URL("/file/text"))}), "[hello] 12 12 null 1.000 True");
    // An empty file is a finished download as well: no bytes and no error, yet progress is 1.
    EXPECT_EQ(Probe("Fetch", {S(m_Server.URL("/file/empty"))}), "[] 0 0 null 1.000 True");
    // An error status is no download error: its body is the data.
    {
        LogCapture log;
        // The two numbers are the body's length: "answer 500" is 10 characters, and the page in
        // the next check is 22.
        EXPECT_EQ(Probe("Fetch", {S(m_Server.URL("/status/500"))}), "[answer 500] 10 10 null 1.000 True");
        EXPECT_EQ(Probe("Fetch", {S(m_Server.URL("/missing"))}), "[<html>not found</html>] 22 22 null 1.000 True");
        EXPECT_EQ(log.Text(), "");
    }
    // A transfer that fails gives its error and no data.
    {
        int closedPort;
        {
            // The server lives only in this block. Its port is read while it listens, and once it
            // is destroyed nobody answers there, so the connection is refused.
            LocalHttpServer gone;
            closedPort = gone.Port();
        }
        LogCapture log;
        const std::string seen = Probe("Fetch", {S("http://127.0.0.1:" + std::to_string(closedPort) + "/")});
        // Searching backwards from position 0 is a test for a prefix: no text and no bytes. The
        // error that follows is checked only for a fragment, not word for word.
        EXPECT_EQ(seen.rfind("[] 0 0 ", 0), 0u) << seen;
        EXPECT_NE(seen.find("Couldn't connect to server"), std::string::npos) << seen;
        EXPECT_TRUE(log.Contains("which had the following error when downloading.\n")) << log.Text();
    }
    EXPECT_EQ(Probe("Post", {S(m_Server.URL("/echo")), S("posted text")}).substr(0, 10), "POST /echo");
    const std::string echo = Probe("Post", {S(m_Server.URL("/echo")), S("posted text")});
    EXPECT_NE(echo.find("\r\nContent-Length: 11\r\n"), std::string::npos) << echo;
    // The last 17 characters are the posted body (11), a separator (1) and the progress "1.000"
    // (5).
    EXPECT_EQ(echo.substr(echo.size() - 17), "posted text|1.000");
}

TEST_F(WWWBindings, HeaderArraysPairNamesWithValues)
{
    // The array is flat: name, value, name, value. A repeated name keeps its last value, so A is
    // sent as 2, and a name left without a value at the end, such as B, is not sent. The leading
    // line breaks make a match start at the beginning of a header line.
    const struct
    {
        std::vector<std::string> headers;
        std::vector<std::string> sent;
        std::vector<std::string> absent;
    } cases[] = {
        {{"A", "1", "A", "2"}, {"\r\nA: 2\r\n"}, {"A: 1"}},
        {{"A", "1", "B"}, {"\r\nA: 1\r\n"}, {"\r\nB:"}},
        {{"X-One", "1", "X-Two", "2"}, {"\r\nX-One: 1\r\n", "\r\nX-Two: 2\r\n"}, {}},
    };
    for (const auto& c : cases)
    {
        MonoArray* headers = mono_array_new(mono_domain_get(), mono_get_string_class(), c.headers.size());
        for (size_t i = 0; i < c.headers.size(); i++)
            mono_array_setref(headers, i, S(c.headers[i]));
        const std::string echo = Probe("HeaderArray", {S(m_Server.URL("/echo")), headers});
        for (const std::string& line : c.sent)
            EXPECT_NE(echo.find(line), std::string::npos) << echo;
        for (const std::string& line : c.absent)
            EXPECT_EQ(echo.find(line), std::string::npos) << echo;
    }
}

TEST_F(WWWBindings, TexturesFromDownloadedPictures)
{
    // A black picture of 5 x 3 pixels with 3 bytes each. The sides differ so that swapped width
    // and height would show in the result.
    const UInt8 rgb[5 * 3 * 3] = {};
    std::vector<UInt8> png;
    ASSERT_TRUE(ConvertRGB24ToPNGBuffer(5, 3, rgb, png));
    m_Server.SetFile("picture.png", std::string(png.begin(), png.end()));
    EXPECT_EQ(Probe("Texture", {S(m_Server.URL("/file/picture.png"))}), "5x3 5x3");
}

TEST_F(WWWBindings, DownloadsStillArrivingGiveEmptyAnswers)
{
    LogCapture log;
    // The placeholder picture is 8 x 8; a texture argument is checked only when ready.
    EXPECT_EQ(Probe("NotReady", {S(m_Server.URL("/trickle"))}), "[] 0 0 True False null 8x8 | NullReferenceException");
    // Reading too early is not silent: the empty answers above come with this message in the log.
    EXPECT_TRUE(log.Contains("has not completed the download yet"));
    EXPECT_EQ(Probe("GetURL", {S(m_Server.URL("/trickle"))}), "[]");
    // Data that is no Ogg Vorbis makes no clip, and leaves none behind.
    EXPECT_EQ(Probe("NotVorbis", {S(m_Server.URL("/file/text"))}), "True 0");
}

TEST_F(WWWBindings, GetURLReadsLocalFilesToTheirEnd)
{
    TempFolder folder("www-bindings");
    std::ofstream(folder / "level.txt") << "local text";
    // File addresses are read only from inside this folder, so it must be set before the probe
    // runs. TearDown puts the default back.
    GetWWWSettings().localFileFolder = folder.Path();
    EXPECT_EQ(Probe("GetURL", {S("file://" + (folder / "level.txt"))}), "[local text]");
    // A file outside the data folder reads as nothing.
    EXPECT_EQ(Probe("GetURL", {S("file:///etc/hostname")}), "[]");
}

// A script reading a local FIFO at once gets nothing, instead of its main thread waiting for
// a writer that may never come.
TEST_F(WWWBindings, LocalFIFOAnswersAtOnce)
{
    TempFolder folder("www-bindings-fifo");
    GetWWWSettings().localFileFolder = folder.Path();
    // The first string of a case serves twice, as the name of the probe method and as the name of
    // the FIFO it reads.
    const std::pair<const char*, const char*> cases[] = {{"AtOnce", "[] 0 0"}, {"GetURL", "[]"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        FifoWatch fifo(folder / c.first);
        ASSERT_TRUE(fifo.Made());
        LogCapture log;
        EXPECT_EQ(Probe(c.first, {S("file://" + (folder / c.first))}), c.second);
        // Asked only after the probe has returned; a true answer means the script had been waiting
        // on the FIFO.
        EXPECT_FALSE(fifo.Finish()) << "the script waited for a writer";
    }
}

// A local file is ready at once: a script reading it straight away gets all of it, also while
// downloads that never end are running.
TEST_F(WWWBindings, LocalFilesReadAtOnceAreWhole)
{
    TempFolder folder("www-bindings-local");
    GetWWWSettings().localFileFolder = folder.Path();
    // A text of a few MB ending in 'z', and a picture of as many.
    std::string text(4 << 20, 'a');
    // The pattern would end in 'j', since index 4194303 leaves 9 when divided by 26. The last byte
    // is therefore set to 'z' below, whose code is the 122 in the expected text: a file cut short
    // would end in some other letter or length.
    for (size_t i = 0; i < text.size(); i++)
        text[i] = (char)('a' + i % 26);
    text.back() = 'z';
    std::ofstream(folder / "level.txt", std::ios::binary) << text;
    const int side = 1024;
    std::vector<UInt8> noise((size_t)side * side * 3);
    // Noise hardly compresses, so the 3 MiB of pixels still make a PNG of over 2 MiB, as asserted
    // below. The unsigned state wraps around by definition, and the top byte is used because the
    // low bits of such a generator repeat quickly.
    UInt32 state = 12345;
    for (UInt8& byte : noise)
        byte = (UInt8)((state = state * 1664525u + 1013904223u) >> 24);
    std::vector<UInt8> png;
    ASSERT_TRUE(ConvertRGB24ToPNGBuffer(side, side, noise.data(), png));
    ASSERT_GT(png.size(), 2u << 20);
    std::ofstream(folder / "level.png", std::ios::binary) << std::string(png.begin(), png.end());
    const std::string textSize = std::to_string(text.size()), pngSize = std::to_string(png.size());

    // Once with nothing else running, then with eight endless downloads that could hold up a local
    // file if it had to queue behind them.
    for (int slow : {0, 8})
    {
        SCOPED_TRACE(slow);
        MonoArray* others = mono_array_new(mono_domain_get(), mono_get_string_class(), (uintptr_t)slow);
        for (int i = 0; i < slow; i++)
            mono_array_setref(others, i, S(m_Server.URL("/drip")));
        // The slow ones are still running when the script lets them go.
        std::string stillRunning;
        for (int i = 0; i < slow; i++)
            stillRunning += " False";
        LogCapture log;
        // Text is no picture: its texture is the placeholder.
        EXPECT_EQ(Probe("LocalAtOnce", {others, S("file://" + (folder / "level.txt"))}),
                  textSize + " 122 " + textSize + " " + textSize + " 8x8" + stillRunning);
        const std::string seen = Probe("LocalAtOnce", {others, S("file://" + (folder / "level.png"))});
        // The search starts at the second field, because the first depends on how the picture's
        // bytes read as text. What counts is that both sizes are whole and the texture is the real
        // one, not the 8 x 8 placeholder.
        EXPECT_NE(seen.find(" " + pngSize + " " + pngSize + " 1024x1024" + stillRunning), std::string::npos) << seen;
    }
    // Read whole by GetURL too.
    EXPECT_EQ(Probe("GetURL", {S("file://" + (folder / "level.txt"))}).size(), text.size() + 2);
}

// Downloads a script leaves to the garbage collector hold their bytes only until it collects
// them: bytes that nobody can reach any more refuse no new download.
TEST_F(WWWBindings, DownloadsLeftToTheCollectorRefuseNoOther)
{
    m_Server.SetFile("level", std::string(200000, 'x'));
    // Room for five at once, as 2 GiB are for a hundred of 20 MB.
    GetWWWSettings().maxTotalDownloadSize = 5 * 200000;
    // Thirty downloads of 200000 bytes are 6 MB against room for 1 MB, so the series gets through
    // only if bytes of dropped downloads are given back along the way. The count is passed by
    // address because the probe takes it as a value.
    int count = 30;
    EXPECT_EQ(Probe("LeftToTheCollector", {S(m_Server.URL("/file/level")), &count}), "0 null");
}

TEST_F(WWWBindings, CoroutineYieldingADownloadResumesWhenItIsDone)
{
    MonoBehaviour* waiter = MakeWaiter();
    ASSERT_NE(waiter->GetInstance(), nullptr);
    // The server holds its answer back for 400 ms of real time, so the coroutine has to reach its
    // yield and wait there.
    EXPECT_EQ(ProbeOf("DownloadWaiter", "Begin", {waiter->GetInstance(), S(m_Server.URL("/delay/400/text"))}), "waiting");
    // Five frames move game time by 0.1 s but take hardly any real time, so the download cannot be
    // done yet and the coroutine must not have gone on.
    for (int i = 0; i < 5; i++)
        Frame(0.02);
    EXPECT_EQ(Seen(waiter), "waiting");
    // The transfer needs real time, which Frame does not supply. 700 ms leaves a margin over the
    // server's 400 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Frame(0.25);
    EXPECT_EQ(Seen(waiter), "resumed True [hello]");
    // Once the coroutine has resumed, its wait must leave no call behind in the queue.
    EXPECT_EQ(GetDelayedCallManager()->GetQueuedCallCount(), 0u);
}

TEST_F(WWWBindings, TextAssetsAndGizmos)
{
    TextAsset* asset = Keep(static_cast<TextAsset*>(Object::CreateInstanceOfClass(TextAsset::kClassID)));
    asset->AssignScriptText("line one\nline two");
    EXPECT_EQ(Probe("Text", {ObjectToManaged(asset)}), "line one\nline two");
    // This is one argument that is null, not an empty argument list.
    EXPECT_EQ(Probe("Text", std::vector<void*>{nullptr}), "<escaped NullReferenceException>");
    EXPECT_EQ(Probe("Gizmo"), "1.000 1.000 1.000 1.000 True");
}

// A script's question (a path and a type name) and what it finds.
struct ResourceCase
{
    const char* path;
    // Looked up by T, so it must name a class of the engine's own namespace.
    const char* type;
    // The probe's exact text. When nothing fits, Load answers "null" and LoadAll the bare
    // "Object:".
    const char* found;
};

class ResourceBindings : public WWWBindings
{
protected:
    void SetUp() override
    {
        WWWBindings::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before anything is built on the script manager.
        if (HasFatalFailure())
            return;
        m_Resources = static_cast<ResourceManager*>(Object::CreateInstanceOfClass(ResourceManager::kClassID));
        SetManagerByIndex(ManagerTable::kResourceManager, m_Resources);
        ResourceContainer& container = m_Resources->GetContainer();
        container.insert({"a", PPtr<Object>(Text("A"))});
        container.insert({"a/b/deep", PPtr<Object>(Text("Deep"))});
        // Starts with the same letter as folder "a" but lies outside it, which shows whether
        // folders are matched by whole names or just by leading characters.
        container.insert({"ab/sibling", PPtr<Object>(Text("Sibling"))});
        // A prefab with a component, so that one path can answer for several types: the game
        // object itself and its Transform.
        GameObject* prefab = Keep(new GameObject());
        prefab->SetName("Prefab");
        prefab->AddComponentInternal(new Transform());
        container.insert({"a/prefab", PPtr<Object>(prefab)});
        // An entry whose object is nowhere.
        container.insert({"a/lost", PPtr<Object>(1000000, 0)});
    }
    // The manager's slot is emptied before the manager is deleted, so it never points at a dead
    // object. The base comes last because it deletes the objects the container refers to and then
    // the script world.
    void TearDown() override
    {
        SetManagerByIndex(ManagerTable::kResourceManager, nullptr);
        UnpersistAndDeleteObject(m_Resources);
        WWWBindings::TearDown();
    }
    TextAsset* Text(const char* name)
    {
        TextAsset* asset = Keep(static_cast<TextAsset*>(Object::CreateInstanceOfClass(TextAsset::kClassID)));
        asset->SetName(name);
        return asset;
    }
    ResourceManager* m_Resources = nullptr;
};

TEST_F(ResourceBindings, LoadAllTakesWholeFolderNames)
{
    // "A" finds the entry "a" and everything below "a/", whatever the case of the letters. The
    // prefab adds its Transform when the type is Object, and the lost entry adds nothing. An empty
    // path takes the whole container, while "a/pre" is only part of a name and finds nothing.
    const ResourceCase cases[] = {
        {"A", "Object", "Object: TextAsset/A TextAsset/Deep GameObject/Prefab Transform/Prefab"},
        {"a", "TextAsset", "Object: TextAsset/A TextAsset/Deep"},
        {"a/b", "TextAsset", "Object: TextAsset/Deep"},
        {"", "TextAsset", "Object: TextAsset/A TextAsset/Deep TextAsset/Sibling"},
        {"ab", "Transform", "Object:"},
        {"a/pre", "Object", "Object:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Probe("LoadAll", {S(c.path), T(c.type)}), c.found) << c.path << " " << c.type;
}

TEST_F(ResourceBindings, LoadFindsOneByNameAndType)
{
    // A path alone is not enough, the type must fit too: "a/prefab" gives its Transform or its
    // GameObject but no TextAsset. A lost object and an unknown path both read as null.
    const ResourceCase cases[] = {
        {"A/B/Deep", "TextAsset", "TextAsset/Deep"},
        {"a/prefab", "Transform", "Transform/Prefab"},
        {"a/prefab", "GameObject", "GameObject/Prefab"},
        {"a/prefab", "TextAsset", "null"},
        {"a/lost", "Object", "null"},
        {"a/nothing", "Object", "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Probe("Load", {S(c.path), T(c.type)}), c.found) << c.path << " " << c.type;
    EXPECT_EQ(Probe("LoadWithoutType"), "NullReferenceException []");
}

// Scripts reach data files by name inside the data folder only: a name that leads out is
// refused with an error on every call, and nothing of the file is read.
TEST_F(ResourceBindings, DataFilesByPathStayInsideTheDataFolder)
{
    TempFolder folder("data-files");
    // The data folder is one level below the temporary folder, so "../outside" names a file that
    // really exists and could be loaded if the name were not refused.
    const std::string data = folder / "Data";
    std::filesystem::create_directories(data);
    for (const char* name : {"Data/level1", "outside"})
    {
        TextAsset* asset = Text(name);
        DataFileWriter writer;
        writer.AddObject(*asset, 1);
        ASSERT_TRUE(writer.WriteToFile(folder / name));
    }
    // The link's target is taken relative to the folder holding the link, so "escape" looks like a
    // plain name inside the data folder but leads to the same outside file. Looking for ".." in
    // the name would not catch it.
    std::filesystem::create_symlink("../outside", data + "/escape");
    PersistentManager* persistent = new PathNamePersistentManager(data, 0, 2);
    // Objects load from their files through the manager's hooks, as the player wires them.
    const ObjectPersistenceHooks savedHooks = GetObjectPersistenceHooks();
    InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();

    LogCapture log;
    EXPECT_EQ(Probe("DataFile", {S("level1")}), "1 Data/level1");
    EXPECT_EQ(Probe("DataFile", {S("../outside")}), "0 null");
    EXPECT_EQ(Probe("DataFile", {S("escape")}), "0 null");
    // One probe run leaves two messages for the name, so a repeated request is reported again
    // rather than dropped quietly.
    EXPECT_EQ(log.Count("The data file '../outside' lies outside the game's data folder: it is not loaded."), 2u)
        << log.Text();
    EXPECT_EQ(log.Count("The data file 'escape' lies outside the game's data folder"), 2u);
    // What the probe loaded from the file is not in m_Objects, so it is deleted here, while the
    // manager and its hooks are still in place.
    for (const auto& loaded : persistent->GetRemapper().m_InstanceIDToFileRef)
        if (Object* object = InstanceIDToObject(loaded.first))
            UnpersistAndDeleteObject(object);
    // The earlier hooks return before the manager is deleted, so that no object operation can
    // reach it afterwards.
    InstallSeam<ObjectPersistenceHooks>() = savedHooks;
    delete persistent;
}

TEST_F(ResourceBindings, EngineObjectsByClassName)
{
    LogCapture log;
    EXPECT_EQ(Probe("EngineObjects"), "TextAsset True True");
    EXPECT_TRUE(log.Contains("SaveAsset is not supported in the player!"));
}
} // namespace
