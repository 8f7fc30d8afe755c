// The sequence of one camera render on the recording device: the skip rule, the order of the
// attached layers, the GUI layer of a camera rendered on demand, and the image-filter chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Camera/RenderLoopTestSupport.h"
#include "Tests/Shaders/ShaderTestSupport.h"

namespace
{
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

class CameraRenderTest : private looptest::KeepGlobalSheets, public ShaderLibraryTest
{
protected:
    CameraRenderTest()
    {
        Calls().clear();
        camera = world.MakeCamera("camera");
        world.renderManager->SetCurrentCamera(camera);
    }
    ~CameraRenderTest() override { GetGUIElementRegistry().Clear(); }

    scenetest::World world;
    Camera* camera;
};

// The GUI layer's draw starts by applying the GUI element registry's queued changes: an ID
// queued before a render and registered after it says that the GUI layer drew. Each note
// writes "gui" down once the layer has drawn since the last probe.
const SInt32 kGUIDrawProbe = 0x40000000;
void ProbeGUIDraw()
{
    GetGUIElementRegistry().Clear();
    GetGUIElementRegistry().QueueAdd(kGUIDrawProbe);
}
void NoteGUIDraw()
{
    if (GetGUIElementRegistry().GetRegistered().count(kGUIDrawProbe) != 0)
    {
        Calls().push_back("gui");
        ProbeGUIDraw();
    }
}

class LoggingLayer : public CameraRenderable
{
public:
    explicit LoggingLayer(std::string name) : m_Name(std::move(name)) {}
    void PreRender() override
    {
        NoteGUIDraw();
        Calls().push_back(m_Name + " pre");
        if (onPre)
            onPre();
    }
    void PostRender() override
    {
        NoteGUIDraw();
        Calls().push_back(m_Name + " post");
        if (onPost)
            onPost();
    }
    std::function<void()> onPre, onPost;

private:
    std::string m_Name;
};
} // namespace

TEST_F(CameraRenderTest, ASkippedCameraAnswersFalseAndDrawsNothing)
{
    struct Case
    {
        Rectf viewport;
        float nearClip, farClip;
        bool orthographic;
        bool rendered;
    } cases[] = {
        {Rectf(0, 0, 0, 1), 0.3f, 1000, false, false},
        {Rectf(0, 0, 1, 0.000001f), 0.3f, 1000, false, false},
        {Rectf(0, 0, 1, 1), 0.3f, 0.3f, false, false},
        {Rectf(0, 0, 1, 1), 0.0f, 10, false, false},
        {Rectf(0, 0, 1, 1), -5, 5, true, true},
        {Rectf(0, 0, 1, 1), 0.3f, 1000, false, true},
    };
    LoggingLayer layer("render");
    camera->AddCameraRenderable(&layer);
    for (const Case& c : cases)
    {
        camera->SetNormalizedViewportRect(c.viewport);
        camera->SetNear(c.nearClip);
        camera->SetFar(c.farClip);
        camera->SetOrthographic(c.orthographic);
        Calls().clear();
        EXPECT_EQ(camera->Cull(), c.rendered);
        EXPECT_EQ(camera->Render(kRenderFlagSetTarget), c.rendered);
        EXPECT_EQ(camera->RenderOnDemand(false), c.rendered);
        EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "render pre"), c.rendered ? 2 : 0)
            << c.nearClip << " " << c.farClip;
        EXPECT_EQ(GetRenderingCounter(), 0);
    }
    camera->RemoveCameraRenderable(&layer);
}

TEST_F(CameraRenderTest, LayersRunLastFirstBeforeTheSceneAndFirstFirstAfterItAndTheGUILayerLast)
{
    LoggingLayer a("a"), b("b");
    camera->AddCameraRenderable(&a);
    camera->AddCameraRenderable(&b);
    ASSERT_NE(GameObjectUtility::AddComponentByName(*camera->GetGameObject(), "GUILayer", nullptr), nullptr);
    struct Case
    {
        bool enabled;
        bool onDemand;
        std::vector<std::string> expected;
    } cases[] = {
        {true, false, {"b pre", "a pre", "a post", "b post", "gui"}},
        // Disabled (a script switched it off during its render): the scene only.
        {false, false, {"b pre", "a pre"}},
        // Rendered on demand, a disabled camera finishes its render, GUI layer included.
        {false, true, {"b pre", "a pre", "a post", "b post", "gui"}},
    };
    for (const Case& c : cases)
    {
        camera->SetEnabled(c.enabled);
        Calls().clear();
        ProbeGUIDraw();
        if (c.onDemand)
            EXPECT_TRUE(camera->RenderOnDemand(false));
        else
            EXPECT_TRUE(camera->Render(0));
        NoteGUIDraw();
        EXPECT_EQ(Calls(), c.expected) << c.enabled << c.onDemand;
    }
    camera->RemoveCameraRenderable(&a);
    camera->RemoveCameraRenderable(&b);
}

// A layer that attaches or detaches layers from its own call leaves the walk it is in as it
// started: each layer listed then is called once, and the list as it stands is what the
// next walk takes.
TEST_F(CameraRenderTest, LayersAttachedOrDetachedDuringAWalkWaitForTheNextWalk)
{
    using Names = std::vector<std::string>;
    struct Case
    {
        const char* what;
        bool duringPost;
        bool detach; // "a" detaches itself, or attaches "x" and "y" (the list grows past its storage)
        Names edited, next;
    };
    const Names all = {"c pre", "b pre", "a pre", "a post", "b post", "c post"};
    const Names withoutA = {"c pre", "b pre", "b post", "c post"};
    const Names withXY = {"y pre",  "x pre",  "c pre",  "b pre",  "a pre",
                           "a post", "b post", "c post", "x post", "y post"};
    const Case cases[] = {
        {"detached in post-render", true, true, all, withoutA},
        {"attached in post-render", true, false, all, withXY},
        {"detached in pre-render", false, true, {"c pre", "b pre", "a pre", "b post", "c post"}, withoutA},
        // The post-render walk starts after the pre-render one and so takes the new layers.
        {"attached in pre-render", false, false,
         {"c pre", "b pre", "a pre", "a post", "b post", "c post", "x post", "y post"}, withXY},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LoggingLayer a("a"), b("b"), cLayer("c"), x("x"), y("y");
        for (LoggingLayer* layer : {&a, &b, &cLayer})
            camera->AddCameraRenderable(layer);
        bool edited = false;
        std::function<void()> edit = [&]
        {
            if (edited)
                return;
            edited = true;
            if (c.detach)
                camera->RemoveCameraRenderable(&a);
            else
                for (LoggingLayer* layer : {&x, &y})
                    camera->AddCameraRenderable(layer);
        };
        (c.duringPost ? a.onPost : a.onPre) = edit;
        Calls().clear();
        EXPECT_TRUE(camera->Render(0));
        EXPECT_EQ(Calls(), c.edited);
        Calls().clear();
        EXPECT_TRUE(camera->Render(0));
        EXPECT_EQ(Calls(), c.next);
        for (LoggingLayer* layer : {&a, &b, &cLayer, &x, &y})
            camera->RemoveCameraRenderable(layer);
    }
}

// A layer that destroys another layer from its call, in the pre- or the post-render walk:
// the walk passes over it and goes on. One that destroys the camera's game object ends the
// render there: the camera answers false, and no layer after it is called.
TEST_F(CameraRenderTest, ALayerThatDestroysAnotherLayerOrTheCameraDuringAWalk)
{
    using Names = std::vector<std::string>;
    struct Case
    {
        const char* what;
        bool duringPost;
        bool destroysCamera;
        // Attached in this order; "halo" is the HaloLayer component the killer destroys.
        Names attach;
        Names calls;
        bool rendered;
    };
    const Case cases[] = {
        {"another layer in pre-render", false, false, {"after", "halo", "killer"},
         {"killer pre", "after pre", "after post", "killer post"}, true},
        {"another layer in post-render", true, false, {"killer", "halo", "after"},
         {"after pre", "killer pre", "killer post", "after post"}, true},
        {"the camera in pre-render", false, true, {"after", "killer"}, {"killer pre"}, false},
        {"the camera in post-render", true, true, {"killer", "after"}, {"after pre", "killer pre", "killer post"},
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Camera* victim = world.MakeCamera(std::string("victim ") + c.what);
        GameObject* go = victim->GetGameObject();
        const SInt32 goID = go->GetInstanceID();
        world.renderManager->SetCurrentCamera(victim);
        LoggingLayer killer("killer"), after("after");
        SInt32 haloID = 0;
        for (const std::string& name : c.attach)
        {
            if (name == "halo")
            {
                Component* halo = GameObjectUtility::AddComponentByName(*go, "HaloLayer", nullptr);
                ASSERT_NE(halo, nullptr);
                haloID = halo->GetInstanceID();
            }
            else
                victim->AddCameraRenderable(name == "killer" ? &killer : &after);
        }
        ASSERT_EQ(victim->GetCameraRenderables().size(), c.attach.size());
        (c.duringPost ? killer.onPost : killer.onPre) = [&] {
            if (c.destroysCamera)
                UnpersistAndDeleteObject(InstanceIDToObject(goID));
            else if (Component* halo = dynamic_object_cast<Component>(InstanceIDToObject(haloID)))
            {
                ASSERT_TRUE(GameObjectUtility::RemoveComponentWithCheck(*halo, nullptr));
                UnpersistAndDeleteObject(halo);
            }
        };
        Calls().clear();
        EXPECT_EQ(victim->Render(0), c.rendered);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(GetRenderingCounter(), 0);
        EXPECT_EQ(InstanceIDToObject(haloID), nullptr);
        if (c.destroysCamera)
        {
            EXPECT_EQ(InstanceIDToObject(goID), nullptr);
            // The first screen camera left is current, as after any removal of the current one.
            EXPECT_EQ(world.renderManager->GetCurrentCamera(), camera);
        }
        else
        {
            // The next render walks the layers that are left.
            killer.onPre = killer.onPost = nullptr;
            Calls().clear();
            EXPECT_TRUE(victim->Render(0));
            EXPECT_EQ(Calls().size(), 4u);
            victim->RemoveCameraRenderable(&killer);
            victim->RemoveCameraRenderable(&after);
        }
    }
}

namespace
{
struct FilterCall
{
    std::string name;
    RenderTexture* source;
    RenderTexture* destination;
};
std::vector<FilterCall>& FilterCalls()
{
    static std::vector<FilterCall> calls;
    return calls;
}

class LoggingFilter : public ImageFilter
{
public:
    LoggingFilter(std::string name, int order) : m_Name(std::move(name)), m_Order(order) {}
    void RenderImage(RenderTexture* source, RenderTexture* destination) override
    {
        FilterCalls().push_back(FilterCall{m_Name, source, destination});
        if (onRender)
            onRender();
    }
    int GetImageFilterOrder() override { return m_Order; }
    std::function<void()> onRender;

private:
    std::string m_Name;
    int m_Order;
};
} // namespace

TEST_F(CameraRenderTest, TheFilterChainIsTakenOnceWhenARenderStarts)
{
    GetGraphicsCaps().hasRenderTextures = true;
    GetGraphicsCaps().hasScreenRenderTextures = true;
    RenderTexture::SetEnabled(true);
    InstallSeam<RenderBufferCameraQueries>().getCurrentCameraPixelSize = [](int& w, int& h) {
        w = 64;
        h = 48;
        return true;
    };
    ImageFilterList& list = camera->GetImageFilters();
    LoggingFilter a("a", 0), b("b", 5), c("c", 3);
    list.AddImageFilter(&b);
    list.AddImageFilter(&a);
    // A script adds a filter while the chain runs.
    a.onRender = [&] {
        if (list.GetFilters().size() == 2)
            list.AddImageFilter(&c);
    };
    FilterCalls().clear();
    // No target set: the temporaries are taken but no surface is made.
    ASSERT_TRUE(camera->Render(kRenderFlagForce));
    ASSERT_EQ(FilterCalls().size(), 2u);
    EXPECT_EQ(FilterCalls()[0].name, "a");
    EXPECT_EQ(FilterCalls()[1].name, "b");
    // The steps chain: what a wrote, b reads; the last writes the screen; the scene went into
    // the temporary with a depth buffer.
    ASSERT_NE(FilterCalls()[0].destination, nullptr);
    EXPECT_EQ(FilterCalls()[1].source, FilterCalls()[0].destination);
    EXPECT_EQ(FilterCalls()[1].destination, nullptr);
    EXPECT_EQ(FilterCalls()[0].source->GetDepthFormat(), 2);
    EXPECT_EQ(FilterCalls()[0].destination->GetDepthFormat(), 0);
    EXPECT_EQ(list.GetTemporary(0), nullptr);
    EXPECT_EQ(list.GetTemporary(1), nullptr);

    // The next render runs the new filter at its place.
    FilterCalls().clear();
    ASSERT_TRUE(camera->Render(kRenderFlagForce));
    std::vector<std::string> names;
    for (const FilterCall& call : FilterCalls())
        names.push_back(call.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(FilterCalls()[2].destination, nullptr);

    // A filter that removes another while the chain runs: the removed one is skipped.
    b.onRender = nullptr;
    a.onRender = [&] { list.RemoveImageFilter(&c); };
    FilterCalls().clear();
    ASSERT_TRUE(camera->Render(kRenderFlagForce));
    names.clear();
    for (const FilterCall& call : FilterCalls())
        names.push_back(call.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

    list.RemoveImageFilter(&a);
    list.RemoveImageFilter(&b);
    RenderBufferManager::Cleanup();
    InstallSeam<RenderBufferCameraQueries>() = GetDefaultRenderBufferCameraQueries();
    RenderTexture::SetEnabled(true);
}

TEST(ImageFilterOrder, AFilterGoesAfterEveryFilterWithAnEqualKey)
{
    struct Keyed : ImageFilter
    {
        explicit Keyed(int k) : key(k) {}
        void RenderImage(RenderTexture*, RenderTexture*) override {}
        int GetImageFilterOrder() override { return key; }
        int key;
    };
    Keyed zero(0), two(2), copy(100000), another(2), first(-1);
    ImageFilterList list;
    for (Keyed* f : {&copy, &zero, &two})
        list.AddImageFilter(f);
    list.AddImageFilter(&another);
    list.AddImageFilter(&first);
    EXPECT_EQ(list.GetFilters(), (std::vector<ImageFilter*>{&first, &zero, &two, &another, &copy}));
    list.RemoveImageFilter(&two);
    EXPECT_EQ(list.GetFilters(), (std::vector<ImageFilter*>{&first, &zero, &another, &copy}));
}

TEST_F(CameraRenderTest, CameraGlobalsFollowTheClockAndTheTargetFlip)
{
    Lumacraft::PropertySheet sheet;
    Lumacraft::SetGlobalPropertySheet(0, &sheet);
    TimeManager* time = new TimeManager();
    SetManagerByIndex(ManagerTable::kTimeManager, time);
    const float pi = 3.1415927f;
    struct Case
    {
        double t;
        bool flipped;
        const char* name;
        float expected[4];
    } cases[] = {
        {10.0, false, "_Time", {0.5f, 10, 20, 30}},
        {4.0, false, "_PiTime", {4 - pi, 8 - 2 * pi, 12 - 3 * pi, 16 - 5 * pi}},
        {0.0, false, "_ProjectionParams", {1, 0, 0, 0}},
        {0.0, true, "_ProjectionParams", {-1, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        TimeManager::TimeHolder now = {c.t, c.t, 0.02f, 0.02f, 50.0f};
        time->SetReplayedFrameTime(now, c.t);
        Device().SetInvertProjectionMatrix(c.flipped);
        camera->SetupShaderGlobals();
        const Lumacraft::Vector4& v = sheet.GetVector(FastPropertyName(c.name));
        const float got[4] = {v.x, v.y, v.z, v.w};
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(got[i], c.expected[i], 1e-4f) << c.name << " at " << c.t << " component " << i;
    }
    // The camera-to-world matrix mirrors y.
    const Matrix4x4f* cameraToWorld = sheet.FindMatrix(FastPropertyName("_CameraToWorld"));
    ASSERT_NE(cameraToWorld, nullptr);
    EXPECT_FLOAT_EQ(cameraToWorld->Get(1, 1), -1.0f);
    Device().SetInvertProjectionMatrix(false);
    SetManagerByIndex(ManagerTable::kTimeManager, nullptr);
    UnpersistAndDeleteObject(time);
    Lumacraft::SetGlobalPropertySheet(0, nullptr);
}
