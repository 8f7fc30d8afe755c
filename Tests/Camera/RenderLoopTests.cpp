// The scene draw loop on the recording device: the order in which records, passes and the
// render-queue map's entries are drawn, the scene's real lights as the loop sets them up, and
// what scripts may change while the loop walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Camera/RenderLoopTestSupport.h"
#include "Tests/Shaders/ShaderTestSupport.h"

using looptest::FakeRenderer;
using looptest::Log;
using looptest::LoggingRenderable;
using Zorva::Material;

namespace
{
const char* const kOpaqueTwoPasses = "Shader \"Opaque\" { SubShader { Pass { } Pass { } } }";
const char* const kTransparent = "Shader \"Glass\" { SubShader { Tags { \"Queue\"=\"Transparent\" } Pass { } } }";
const char* const kPixelLit = "Shader \"PixelLit\" { SubShader { Pass { Tags { \"LightMode\"=\"Pixel\" } } } }";

class RenderLoopTest : private looptest::KeepGlobalSheets, public ShaderLibraryTest
{
protected:
    RenderLoopTest()
    {
        camera = world.MakeCamera("camera");
        world.renderManager->SetCurrentCamera(camera);
        holder = world.Make("holder", {"Transform"})->QueryComponent<Transform>();
        Log().clear();
    }
    ~RenderLoopTest() override
    {
        RemoveLights();
        if (m_Settings != nullptr)
        {
            SetManagerByIndex(ManagerTable::kRenderSettings, nullptr);
            UnpersistAndDeleteObject(m_Settings);
            GetGraphicsCaps().maxLights = m_SavedMaxLights;
        }
        for (Renderable* r : m_Renderables)
            world.renderManager->RemoveCameraRenderable(r);
        for (auto i = m_Objects.rbegin(); i != m_Objects.rend(); ++i)
            UnpersistAndDeleteObject(InstanceIDToObject(*i));
        RenderLoopState::Destroy(state);
    }

    Shader* NewShader(const char* text)
    {
        auto* shader = static_cast<Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
        shader->SetScriptText(text);
        m_Objects.push_back(shader->GetInstanceID());
        return shader;
    }
    Material* NewMaterial(Shader* shader, const std::string& name)
    {
        Material* material = Material::CreateMaterial(shader, 0);
        material->SetName(name);
        m_Objects.push_back(material->GetInstanceID());
        return material;
    }
    FakeRenderer& Add(const std::string& name, float z, std::vector<Material*> slots)
    {
        m_Renderers.emplace_back(new FakeRenderer(name, *holder, Vector3f(0, 0, z), std::move(slots)));
        visible.push_back(&m_Renderers.back()->node);
        return *m_Renderers.back();
    }
    LoggingRenderable& AddRenderable(const std::string& name, int queue)
    {
        m_OwnedRenderables.emplace_back(new LoggingRenderable(name));
        world.renderManager->AddCameraRenderable(m_OwnedRenderables.back().get(), queue);
        m_Renderables.push_back(m_OwnedRenderables.back().get());
        return *m_OwnedRenderables.back();
    }
    // An opaque "plain" and a transparent "glass" object, both at 10; the glass material.
    Material* AddPlainAndGlass()
    {
        Material* plain = NewMaterial(NewShader("Shader \"Plain\" { SubShader { Pass { } } }"), "plain");
        Material* glass = NewMaterial(NewShader(kTransparent), "glass");
        Add("plain", 10, {plain});
        Add("glass", 10, {glass});
        return glass;
    }
    void Draw() { RenderSceneObjects(*state, visible); }
    // The scene's render settings (made on first use, with eight fixed-function lights), for
    // the loop to select real lights from.
    RenderSettings& Settings()
    {
        if (m_Settings == nullptr)
        {
            m_Settings = new RenderSettings();
            SetManagerByIndex(ManagerTable::kRenderSettings, m_Settings);
            m_SavedMaxLights = GetGraphicsCaps().maxLights;
            GetGraphicsCaps().maxLights = 8;
        }
        return *m_Settings;
    }
    Light* AddLight(int type, int renderMode, const Vector3f& position = Vector3f::zero, float range = 10.0f)
    {
        Settings();
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents("light", {"Transform", "Light"});
        m_Lights.push_back(go->GetInstanceID());
        go->QueryComponent<Transform>()->SetPosition(position);
        Light* light = go->QueryComponent<Light>();
        light->SetType(type);
        light->SetRenderMode(renderMode);
        light->SetRange(range);
        return light;
    }
    // Directional lights forced to be pixel or vertex lights: every object gets `pixel` pixel
    // and `vertex` vertex lights.
    void UseLights(int pixel, int vertex)
    {
        RemoveLights();
        for (int i = 0; i < pixel; i++)
            AddLight(Light::kDirectional, Light::kRenderForcePixel);
        for (int i = 0; i < vertex; i++)
            AddLight(Light::kDirectional, Light::kRenderForceVertex);
    }
    void RemoveLights()
    {
        for (SInt32 id : m_Lights)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
        m_Lights.clear();
    }
    // The positions given to the device's light 0 since the recorder was last cleared: one
    // for each set-up of the light.
    int LightZeroSetups()
    {
        const std::string position =
            "glLightfv(" + std::to_string(GL_LIGHT0) + ", " + std::to_string(GL_POSITION) + ", ";
        int count = 0;
        for (const std::string& call : m_GL.Calls())
            count += call.rfind(position, 0) == 0 ? 1 : 0;
        return count;
    }
    // The process's shader globals, for the values the loop leaves for each draw.
    void UseShaderGlobals() { Lumacraft::SetGlobalPropertySheet(0, looptest::KeepGlobalSheets::sheet0); }

    scenetest::World world;
    Camera* camera;
    Transform* holder;
    CullNodeList visible;
    RenderLoopState* state = RenderLoopState::Create();

private:
    RenderSettings* m_Settings = nullptr;
    int m_SavedMaxLights = 0;
    std::vector<SInt32> m_Lights;
    std::vector<SInt32> m_Objects;
    std::vector<std::unique_ptr<FakeRenderer>> m_Renderers;
    std::vector<std::unique_ptr<LoggingRenderable>> m_OwnedRenderables;
    std::vector<Renderable*> m_Renderables;
};

std::vector<std::string> Take()
{
    std::vector<std::string> out;
    out.swap(Log());
    return out;
}
} // namespace

TEST_F(RenderLoopTest, TransparentQueueDrawsFarToNearWithBrokenBoundsLast)
{
    Material* glass = NewMaterial(NewShader(kTransparent), "glass");
    ASSERT_EQ(glass->GetShader()->GetRenderQueue(), 3000);
    Add("near", 5, {glass});
    Add("broken", std::numeric_limits<float>::quiet_NaN(), {glass});
    Add("far", 20, {glass});
    Add("middle", 10, {glass});
    Draw();
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"far:0:glass:0", "middle:0:glass:0", "near:0:glass:0", "broken:0:glass:0"}));
}

TEST_F(RenderLoopTest, NaNDepthsGetAStrictOrder)
{
    // Three records in the transparent queue: depths NaN, -1, NaN.
    const float depths[3] = {std::numeric_limits<float>::quiet_NaN(), -1.0f, std::numeric_limits<float>::quiet_NaN()};
    std::vector<RenderPassData> passes(3);
    for (int i = 0; i < 3; i++)
    {
        passes[(size_t)i].objectIndex = i;
        passes[(size_t)i].firstPass = true;
        passes[(size_t)i].queue = 3000;
        passes[(size_t)i].sortDepth = depths[i];
    }
    for (const RenderPassData& a : passes)
    {
        EXPECT_FALSE(CompareRenderPasses(*state, a, a));
        for (const RenderPassData& b : passes)
        {
            if (&a != &b)
            {
                EXPECT_NE(CompareRenderPasses(*state, a, b), CompareRenderPasses(*state, b, a))
                    << a.objectIndex << " " << b.objectIndex;
            }
        }
    }
    // The number first, then the NaNs by their remaining keys.
    EXPECT_TRUE(CompareRenderPasses(*state, passes[1], passes[0]));
    EXPECT_TRUE(CompareRenderPasses(*state, passes[0], passes[2]));
}

TEST_F(RenderLoopTest, GeometryQueueDrawsByMaterialWithAllFirstPassesFirst)
{
    Shader* opaque = NewShader(kOpaqueTwoPasses);
    Material* a = NewMaterial(opaque, "a");
    Material* b = NewMaterial(opaque, "b");
    // Equal slots order by material instance ID: name them in that order.
    if (a->GetInstanceID() > b->GetInstanceID())
        std::swap(a, b);
    a->SetName("low");
    b->SetName("high");
    Add("near", 5, {b});
    Add("far", 30, {a});
    Add("two", 10, {a, b});
    // Depth plays no part in queue 2000; one object in 1999 goes first whatever its depth.
    Material* background = NewMaterial(NewShader("Shader \"Early\" { SubShader { Tags { \"Queue\"=\"Geometry-1\" } "
                                                 "Pass { } } }"),
                                       "early");
    Add("early", 50, {background});
    Draw();
    EXPECT_EQ(Take(), (std::vector<std::string>{"early:0:early:0", "far:0:low:0", "two:0:low:0", "near:0:high:0",
                                                "two:1:high:0", "far:0:low:1", "two:0:low:1", "near:0:high:1",
                                                "two:1:high:1"}));
}

// The render-queue map's entries run at their queue positions among the records, and every
// entry runs, in key order, when there is nothing to draw.
TEST_F(RenderLoopTest, RenderQueueEntriesRunAtTheirQueuePositions)
{
    Material* plain = NewMaterial(NewShader("Shader \"Plain\" { SubShader { Pass { } } }"), "plain");
    Material* glass = NewMaterial(NewShader(kTransparent), "glass");
    AddRenderable("background step", 1000);
    AddRenderable("projector", 2501);
    AddRenderable("overlay step", 4000);
    Add("plain", 10, {plain});
    Add("glass", 10, {glass});
    Draw();
    EXPECT_EQ(Take(), (std::vector<std::string>{"background step", "plain:0:plain:0", "projector", "glass:0:glass:0",
                                                "overlay step"}));
    visible.clear();
    Draw();
    EXPECT_EQ(Take(), (std::vector<std::string>{"background step", "projector", "overlay step"}));
}

// A script's removals take its entries out of the walk at once and its additions join it
// at once: an entry added at a queue still ahead is drawn by this very walk.
TEST_F(RenderLoopTest, ScriptEditsDuringTheWalkTakeEffectAtOnceAndDestroyedMaterialsAreSkipped)
{
    Material* glass = AddPlainAndGlass();
    LoggingRenderable& projector = AddRenderable("projector", 2501);
    LoggingRenderable& script = AddRenderable("script", 2000);
    LoggingRenderable late("late");
    const SInt32 glassID = glass->GetInstanceID();
    script.action = [&]
    {
        // Leaves the map, takes the projector with it, adds another entry and destroys the
        // transparent material, all in the middle of the walk.
        world.renderManager->RemoveCameraRenderable(&script);
        world.renderManager->RemoveCameraRenderable(&projector);
        world.renderManager->AddCameraRenderable(&late, 2600);
        UnpersistAndDeleteObject(InstanceIDToObject(glassID));
    };
    Draw();
    EXPECT_EQ(Take(), (std::vector<std::string>{"script", "plain:0:plain:0", "late"}));
    // After the render the emptied entries are gone.
    const RenderManager::RenderableMap& map = world.renderManager->GetRenderables();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, 2600);
    EXPECT_EQ(map.begin()->second, &late);
    world.renderManager->RemoveCameraRenderable(&late);
}

// The walk has called the map's last entry when that entry adds one at a queue still ahead:
// the new entry is drawn at its queue all the same, before the transparent glass, and an
// entry added at a queue already passed waits for the next walk.
TEST_F(RenderLoopTest, AnEntryAddedOnceTheWalkReachedTheMapsEndIsDrawnAtItsQueue)
{
    AddPlainAndGlass();
    LoggingRenderable& last = AddRenderable("last", 2000);
    LoggingRenderable ahead("ahead"), passed("passed");
    last.action = [&]
    {
        if (world.renderManager->GetRenderables().size() != 1)
            return;
        world.renderManager->AddCameraRenderable(&ahead, 2600);
        world.renderManager->AddCameraRenderable(&passed, 1000);
    };
    Draw();
    EXPECT_EQ(Take(), (std::vector<std::string>{"last", "plain:0:plain:0", "ahead", "glass:0:glass:0"}));
    Draw();
    EXPECT_EQ(Take(), (std::vector<std::string>{"passed", "last", "plain:0:plain:0", "ahead", "glass:0:glass:0"}));
    world.renderManager->RemoveCameraRenderable(&ahead);
    world.renderManager->RemoveCameraRenderable(&passed);
}

TEST_F(RenderLoopTest, EmptySlotsDrawTheDefaultMaterialAndPassesFollowTheirLightModes)
{
    Material* plain = NewMaterial(NewShader("Shader \"Plain\" { SubShader { Pass { } } }"), "plain");
    Add("three", 10, {plain, nullptr, plain});
    Draw();
    const std::vector<std::string> drawn = Take();
    ASSERT_EQ(state->objects.size(), 3u);
    EXPECT_EQ(state->objects[1].material, Material::GetDefaultMaterial());
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), "three:0:plain:0");

    // Which light modes run for P pixel and V vertex lights.
    struct Case
    {
        const char* mode;
        int P, V;
        bool drawn;
    };
    const Case cases[] = {
        {"Vertex", 0, 1, true},         {"Vertex", 1, 0, false},
        {"VertexOrNone", 0, 0, true},   {"VertexOrNone", 1, 0, false},
        {"VertexOnly", 0, 1, true},     {"VertexOnly", 1, 1, false},
        {"PixelOnly", 1, 0, true},      {"PixelOnly", 1, 1, false},
        {"VertexAndPixel", 1, 1, true}, {"VertexAndPixel", 1, 0, false},
        {"PixelOrNone", 2, 0, true},    {"PixelOrNone", 0, 1, false},
        {"None", 0, 0, true},           {"None", 0, 1, false},
        {"Always", 3, 3, true},         {"ShadowCaster", 0, 0, false},
    };
    for (const Case& c : cases)
    {
        UseLights(c.P, c.V);
        // A second, per-pixel pass makes the shader lit per pixel, so that lights can be pixel
        // lights; only the first pass's draws are counted.
        Material* m = NewMaterial(NewShader((std::string("Shader \"M\" { SubShader { Pass { Tags { \"LightMode\"=\"") +
                                             c.mode + "\" } } Pass { Tags { \"LightMode\"=\"Pixel\" } } } }")
                                                .c_str()),
                                  c.mode);
        visible.clear();
        Add("o", 10, {m});
        Draw();
        ASSERT_EQ(state->objects.size(), 1u);
        ASSERT_EQ(state->objects[0].lights.pixelLightCount, c.P) << c.mode;
        ASSERT_EQ(state->objects[0].lights.vertexLightCount, c.V) << c.mode;
        // A per-pixel pass draws once per pixel light.
        const size_t times = !c.drawn                                                                 ? 0
                             : (std::string(c.mode) == "PixelOnly" || std::string(c.mode) == "Pixel") ? (size_t)c.P
                                                                                                      : 1;
        size_t drawn = 0;
        for (const std::string& draw : Take())
            drawn += draw.size() >= 2 && draw.compare(draw.size() - 2, 2, ":0") == 0 ? 1 : 0;
        EXPECT_EQ(drawn, times) << c.mode << " P " << c.P << " V " << c.V;
    }
}

// Records of one frame run the passes of their own shader for their own light counts, whatever
// the record before them ran: a lit object after an unlit one of the same material, a
// two-pass shader after a one-pass one with the same light counts.
TEST_F(RenderLoopTest, EachRecordRunsThePassesOfItsOwnShaderAndLights)
{
    AddLight(Light::kPoint, Light::kRenderForcePixel, Vector3f(0, 0, 10), 3.0f);
    Material* lit = NewMaterial(NewShader("Shader \"Lit\" { SubShader { Pass { Tags { \"LightMode\"=\"VertexOrNone\" } } "
                                          "Pass { Tags { \"LightMode\"=\"Pixel\" } } } }"),
                                "lit");
    Material* twice = NewMaterial(NewShader("Shader \"Twice\" { SubShader { Pass { } Pass { } } }"), "twice");
    const auto place = [this](const char* name, float z, Material* m)
    { Add(name, z, {m}).node.objectToWorld.SetTranslate(Vector3f(0, 0, z)); };
    place("near1", 10, lit);
    place("far1", 40, lit);
    place("far2", 41, twice);
    place("near2", 9.5f, lit);
    Draw();
    std::vector<std::string> drawn = Take();
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<std::string>{"far1:0:lit:0", "far2:0:twice:0", "far2:0:twice:1", "near1:0:lit:1",
                                               "near2:0:lit:1"}));
}

// Vertex lights are set up for each draw of a pass that reads GL's lights (lighting on), and
// not for an unlit pass under the default light mode: its lights would be uploaded for nothing.
TEST_F(RenderLoopTest, VertexLightsAreSetUpOnlyForPassesThatReadThem)
{
    UseLights(0, 1);
    struct Case
    {
        const char* passes;
        int setups;
    };
    const Case cases[] = {
        {"Pass { }", 0},
        {"Pass { Lighting Off Color (1, 0, 0, 1) }", 0},
        {"Pass { Lighting On }", 1},
        {"Pass { Lighting On } Pass { } Pass { Lighting On }", 2},
    };
    for (const Case& c : cases)
    {
        Material* m =
            NewMaterial(NewShader((std::string("Shader \"M\" { SubShader { ") + c.passes + " } }").c_str()), c.passes);
        visible.clear();
        Add("a", 10, {m});
        Add("b", 12, {m});
        m_GL.Clear();
        Draw();
        EXPECT_FALSE(Take().empty()) << c.passes;
        EXPECT_EQ(LightZeroSetups(), 2 * c.setups) << c.passes;
    }
}

// Each object's modelview reaches GL as one load of view x object, frame after frame; a pass
// that sets GL's lights gets the view loaded for them first.
TEST_F(RenderLoopTest, EachObjectLoadsViewTimesObjectOnceAndLightsSeeTheView)
{
    UseLights(0, 1);
    int lightSetups = 0;
    const Matrix4x4f view = camera->GetWorldToCameraMatrix();
    const std::string loadView = GLCallText("glLoadMatrixf", std::vector<float>(view.GetPtr(), view.GetPtr() + 16));
    for (bool lit : {false, true})
    {
        SCOPED_TRACE(lit);
        lightSetups = 0;
        Material* m = NewMaterial(NewShader(lit ? "Shader \"L\" { SubShader { Pass { Lighting On } } }"
                                                : "Shader \"U\" { SubShader { Pass { } } }"),
                                  "m");
        visible.clear();
        std::vector<std::string> objectLoads;
        for (int i = 0; i < 3; i++)
        {
            FakeRenderer& r = Add("r" + std::to_string(i), 10.0f + (float)i, {m});
            r.node.objectToWorld.SetTranslate(Vector3f((float)i, 2.0f, 10.0f + (float)i));
            const Matrix4x4f modelView = view * r.node.objectToWorld;
            objectLoads.push_back(
                GLCallText("glLoadMatrixf", std::vector<float>(modelView.GetPtr(), modelView.GetPtr() + 16)));
        }
        // The first frame starts from a device that knows nothing of GL's matrices.
        GetGfxDevice()->InvalidateState();
        for (int frame = 0; frame < 2; frame++)
        {
            m_GL.Clear();
            Draw();
            Take();
            lightSetups += LightZeroSetups();
            const std::vector<std::string> calls = m_GL.Calls();
            EXPECT_EQ(m_GL.CountOf("glMultMatrixf"), 0);
            std::vector<std::string> loads = CallsOf("glLoadMatrixf");
            // The queue's start loads the view unless GL holds it from the frame before; after
            // an object the view is loaded again before the next object's lights and at the
            // loop's end.
            std::vector<std::string> expected;
            if (frame == 0)
                expected.push_back(loadView);
            for (size_t i = 0; i < objectLoads.size(); i++)
            {
                if (lit && i > 0)
                    expected.push_back(loadView);
                expected.push_back(objectLoads[i]);
            }
            expected.push_back(loadView);
            EXPECT_EQ(loads, expected);
            if (lit)
            {
                // Each light is given while GL holds the view: the last load before it is the
                // view's (in this frame or at the end of the one before).
                const std::string position =
                    "glLightfv(" + std::to_string(GL_LIGHT0) + ", " + std::to_string(GL_POSITION) + ", ";
                std::string lastLoad = frame == 0 ? std::string() : loadView;
                int lights = 0;
                for (const std::string& call : calls)
                {
                    if (call.rfind("glLoadMatrixf", 0) == 0 || call.rfind("glMultMatrixf", 0) == 0)
                        lastLoad = call;
                    if (call.rfind(position, 0) != 0)
                        continue;
                    EXPECT_EQ(lastLoad, loadView);
                    lights++;
                }
                EXPECT_EQ(lights, 3);
            }
        }
        EXPECT_EQ(lightSetups, lit ? 6 : 0);
    }
}

// A first pass that is drawn once per pixel light is the object's first pass for its first
// light only: later lights add onto it instead of replacing it. The depth-writing, replacing
// draw comes once per object, and first for it.
TEST_F(RenderLoopTest, AFirstPassLitPerPixelIsFirstForItsFirstLightOnly)
{
    UseShaderGlobals();

    // Each draw as "first" or "added", from what the pass set-up left for the shader.
    struct FirstPassProbe : looptest::FakeRenderer
    {
        using looptest::FakeRenderer::FakeRenderer;
        void Render(int) override
        {
            const float first = Lumacraft::GetGlobalPropertySheet(0)->GetFloat(FastPropertyName("_FirstPass"));
            Log().push_back(first == 1.0f ? "first" : "added");
        }
    };
    const std::string pixel = "Pass { Tags { \"LightMode\"=\"Pixel\" } Blend AppSrcAdd AppDstAdd } ";
    const std::string always = "Pass { Tags { \"LightMode\"=\"Always\" } } ";
    struct Case
    {
        std::string passes;
        int pixelLights;
        std::vector<std::string> draws;
    };
    const Case cases[] = {
        {pixel, 1, {"first"}},
        {pixel, 3, {"first", "added", "added"}},
        // After a pass of its own the pixel pass adds for every light.
        {always + pixel, 2, {"first", "added", "added"}},
    };
    for (const Case& c : cases)
    {
        UseLights(c.pixelLights, 0);
        Material* m = NewMaterial(NewShader(("Shader \"M\" { SubShader { " + c.passes + "} }").c_str()), "m");
        visible.clear();
        FirstPassProbe probe("o", *holder, Vector3f(0, 0, 10), {m});
        visible.push_back(&probe.node);
        // The next frame's record starts afresh.
        for (int frame = 0; frame < 2; frame++)
        {
            Draw();
            EXPECT_EQ(Take(), c.draws) << c.passes << " with " << c.pixelLights << " lights, frame " << frame;
        }
    }
}

// A pixel light fills the device's light 0 only for a pass that reads it.
TEST_F(RenderLoopTest, PixelLightsFillTheFixedFunctionLightOnlyForPassesThatReadIt)
{
    UseLights(1, 0);
    struct Case
    {
        const char* pass;
        bool filled;
    };
    const Case cases[] = {
        {"Pass { Tags { \"LightMode\"=\"Pixel\" } Lighting On }", true},
        {"Pass { Tags { \"LightMode\"=\"Pixel\" } Color (1, 0, 0, 1) }", false},
    };
    for (const Case& c : cases)
    {
        Material* m =
            NewMaterial(NewShader((std::string("Shader \"M\" { SubShader { ") + c.pass + " } }").c_str()), c.pass);
        visible.clear();
        Add("o", 10, {m});
        m_GL.Clear();
        Draw();
        EXPECT_EQ(Take().size(), 1u) << c.pass;
        EXPECT_EQ(LightZeroSetups(), c.filled ? 1 : 0) << c.pass;
    }
}

namespace
{
// The view x object product a record keeps is loaded again only while the camera's view and
// the object's matrix stand bit for bit: a moved or turned camera, a moved object, or a record
// that now holds another object loads the new product.
TEST_F(RenderLoopTest, KeptModelViewsFollowTheCameraTheObjectAndTheRecordsObject)
{
    Material* m = NewMaterial(NewShader("Shader \"U\" { SubShader { Pass { } } }"), "m");
    FakeRenderer& a = Add("a", 10, {m});
    FakeRenderer& b = Add("b", 12, {m});
    a.node.objectToWorld.SetTranslate(Vector3f(1, 2, 10));
    b.node.objectToWorld.SetTranslate(Vector3f(-1, 0, 12));
    Transform* eye = camera->GetGameObject()->QueryComponent<Transform>();
    struct Case
    {
        const char* change;
        std::function<void()> apply;
    };
    const Case cases[] = {
        {"nothing", [] {}},
        {"nothing again", [] {}},
        {"the camera moved", [&] { eye->SetPosition(Vector3f(0, 1, -3)); }},
        {"an object moved", [&] { a.node.objectToWorld.SetTranslate(Vector3f(3, 2, 10)); }},
        {"the records swapped objects", [&] { std::swap(visible[0], visible[1]); }},
        {"the camera turned", [&] { eye->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.3f)); }},
        {"the device's view set elsewhere and back",
         [&] {
             const Matrix4x4f view = camera->GetWorldToCameraMatrix();
             Matrix4x4f other = view;
             other.Get(0, 3) += 1.0f;
             GetGfxDevice()->SetViewMatrix(other.GetPtr());
             GetGfxDevice()->SetViewMatrix(view.GetPtr());
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        c.apply();
        m_GL.Clear();
        Draw();
        Take();
        const Matrix4x4f view = camera->GetWorldToCameraMatrix();
        const auto load = [](const Matrix4x4f& matrix)
        { return GLCallText("glLoadMatrixf", std::vector<float>(matrix.GetPtr(), matrix.GetPtr() + 16)); };
        std::vector<std::string> expected = {load(view * a.node.objectToWorld), load(view * b.node.objectToWorld)};
        std::vector<std::string> loads;
        for (const std::string& call : CallsOf("glLoadMatrixf"))
            if (call != load(view))
                loads.push_back(call);
        std::sort(expected.begin(), expected.end());
        std::sort(loads.begin(), loads.end());
        EXPECT_EQ(loads, expected);
    }
}

// A build that takes the last one's records and pass list as they are (a steady scene under a
// steady camera) draws what a build from nothing draws, after every change to what a build
// reads: the camera, the visible list, slots, materials, shaders, bounds, transforms,
// destroyed objects, lights, layers.
TEST_F(RenderLoopTest, KeptBuildsDrawWhatAFreshBuildDrawsAfterEveryChange)
{
    Shader* plain = NewShader("Shader \"U\" { SubShader { Pass { } } }");
    Material* m = NewMaterial(plain, "m");
    Material* n = NewMaterial(NewShader("Shader \"V\" { SubShader { Pass { } Pass { } } }"), "n");
    Material* doomed = Material::CreateMaterial(plain, 0);
    doomed->SetName("doomed");
    FakeRenderer& a = Add("a", 10, {m, n});
    FakeRenderer& b = Add("b", 12, {m});
    FakeRenderer& c = Add("c", 14, {doomed});
    Transform* eye = camera->GetGameObject()->QueryComponent<Transform>();
    CullNode* left = nullptr;
    Light* lamp = nullptr;
    struct Case
    {
        const char* change;
        std::function<void()> apply;
        bool kept;
    };
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"nothing again", [] {}, true},
        {"the camera moved", [&] { eye->SetPosition(Vector3f(0, 1, -3)); }, false},
        {"a slot took another material", [&] { b.SetSlot(0, n); }, false},
        {"a material's colour", [&] { m->SetColor(FastPropertyName("_Color"), ColorRGBA(0.5f, 0.25f, 1, 1)); }, false},
        {"a material's shader", [&] { n->SetShader(plain); }, false},
        {"a shader's text (a second pass, another queue)",
         [&] { plain->SetScriptText("Shader \"U\" { SubShader { Tags { \"Queue\"=\"Transparent\" } Pass { } Pass { } } }"); },
         false},
        {"an object's bounds", [&] { a.sceneNode.bounds = AABB(Vector3f(0, 0, 30), Vector3f(0.5f, 0.5f, 0.5f)); }, false},
        {"the visible list's order", [&] { std::swap(visible[0], visible[1]); }, false},
        {"an object left the visible list",
         [&] {
             left = visible.back();
             visible.pop_back();
         },
         false},
        {"it came back", [&] { visible.push_back(left); }, false},
        {"a transform moved", [&] { holder->SetPosition(Vector3f(1, 2, 3)); }, false},
        {"a slot's material destroyed", [&] { UnpersistAndDeleteObject(doomed); }, false},
        // A slot drawn with the default material (its own is gone) resolves again every frame.
        {"nothing, with a slot on the default material", [] {}, false},
        {"the slot given a material", [&] { c.SetSlot(0, m); }, false},
        {"nothing once more", [] {}, true},
        {"a light", [&] { lamp = AddLight(Light::kDirectional, Light::kRenderForceVertex); }, false},
        {"nothing, lit", [] {}, true},
        {"the light's culling mask left layer 5", [&] { lamp->SetCullingMask(~(1u << 5)); }, false},
        {"nothing, lit, again", [] {}, true},
        {"the objects moved to layer 5", [&] { holder->GetGameObject()->SetLayer(5); }, false},
        {"the light gone", [&] { RemoveLights(); }, false},
        {"nothing at last", [] {}, true},
    };
    const auto drawn = [this](RenderLoopState& loop)
    {
        RenderSceneObjects(loop, visible);
        std::vector<std::string> out = Take();
        for (const RenderObjectData& r : loop.objects)
        {
            std::ostringstream line;
            line << r.material->GetName() << " queue " << r.queue << " depth " << r.sortDepth << " colour "
                 << r.diffuse.r << "," << r.diffuse.g << " lights " << r.lights.vertexLightCount << " eye "
                 << r.cameraPositionInObject.x << "," << r.cameraPositionInObject.y << "," << r.cameraPositionInObject.z
                 << " at " << r.objectToWorld.Get(0, 3) << "," << r.objectToWorld.Get(1, 3);
            out.push_back(line.str());
        }
        for (const RenderPassData& p : loop.passes)
            out.push_back("pass " + std::to_string(p.objectIndex) + ":" + std::to_string(p.passIndex));
        return out;
    };
    Draw();
    Take();
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.change);
        k.apply();
        const unsigned keptBefore = state->keptBuilds;
        const std::vector<std::string> kept = drawn(*state);
        EXPECT_EQ(state->keptBuilds - keptBefore, k.kept ? 1u : 0u);
        RenderLoopState* fresh = RenderLoopState::Create();
        EXPECT_EQ(kept, drawn(*fresh));
        RenderLoopState::Destroy(fresh);
    }
}

// What a record must hold for its renderer's transform and the camera, worked out afresh.
void ExpectRecordMatches(const RenderObjectData& record, const Transform& transform, const Camera& camera)
{
    Vector3f position;
    Quaternionf rotation;
    transform.GetWorldPositionAndRotation(position, rotation);
    Matrix4x4f objectToWorld, worldToObject;
    objectToWorld.SetTR(position, rotation);
    worldToObject.SetInverseOfTR(position, rotation);
    for (int i = 0; i < 16; i++)
    {
        EXPECT_EQ(record.objectToWorld.GetPtr()[i], objectToWorld.GetPtr()[i]) << "object to world " << i;
        EXPECT_EQ(record.worldToObject.GetPtr()[i], worldToObject.GetPtr()[i]) << "world to object " << i;
    }
    const Vector3f eye = worldToObject.MultiplyPoint3(camera.GetPosition());
    EXPECT_EQ(record.cameraPositionInObject, eye);
}
} // namespace

// Records are kept from frame to frame: every change to what decides the renderer's world
// pose, anywhere up its transform chain, and every move of the camera reaches the next frame's
// record.
TEST_F(RenderLoopTest, KeptRecordsFollowEveryChangeOfTheTransformChainAndTheCamera)
{
    Material* m = NewMaterial(NewShader("Shader \"U\" { SubShader { Pass { } } }"), "m");
    Transform* grandparent = world.Make("grandparent", {"Transform"})->QueryComponent<Transform>();
    Transform* parent = world.Make("parent", {"Transform"})->QueryComponent<Transform>();
    Transform* other = world.Make("other", {"Transform"})->QueryComponent<Transform>();
    other->SetPosition(Vector3f(-4, 1, 3));
    parent->SetParent(grandparent);
    holder->SetParent(parent);
    holder->SetLocalPosition(Vector3f(1, 0, 0));
    Add("o", 10, {m});
    Transform* eye = camera->GetGameObject()->QueryComponent<Transform>();
    struct Case
    {
        const char* change;
        std::function<void()> apply;
    };
    const Case cases[] = {
        {"nothing", [] {}},
        {"the renderer's own transform moved", [&] { holder->SetLocalPosition(Vector3f(2, 1, 0)); }},
        {"the parent moved", [&] { parent->SetPosition(Vector3f(0, 3, 0)); }},
        {"the grandparent turned", [&] { grandparent->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.7f)); }},
        {"the grandparent's scale", [&] { grandparent->SetLocalScale(Vector3f(2, 2, 2)); }},
        {"a silent write (physics)", [&] { holder->SetPositionSilently(Vector3f(5, 5, 5)); }},
        {"a silent write on the parent",
         [&] { parent->SetPositionAndRotationSilently(Vector3f(-1, 0, 2), Quaternionf::identity); }},
        {"a new parent, local pose kept", [&] { holder->SetParent(other, Transform::kLocalPositionStays); }},
        {"the camera moved", [&] { eye->SetPosition(Vector3f(3, -2, -5)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        Draw();
        c.apply();
        Draw();
        ASSERT_EQ(state->objects.size(), 1u);
        ExpectRecordMatches(state->objects[0], *holder, *camera);
        Take();
    }
}

// A record kept from the last frame takes up whatever changed in its material slot: another
// material, the material's colour or shader, the material destroyed.
TEST_F(RenderLoopTest, KeptRecordsFollowTheirMaterials)
{
    Shader* unlit = NewShader("Shader \"U\" { SubShader { Pass { } } }");
    Shader* glass = NewShader(kTransparent);
    Material* first = NewMaterial(unlit, "first");
    Material* second = NewMaterial(unlit, "second");
    FakeRenderer& r = Add("o", 10, {first});
    Material* doomed = nullptr;
    struct Case
    {
        const char* change;
        std::function<void()> apply;
        std::function<Material*()> material;
        ColorRGBA diffuse;
        int queue;
    };
    const Case cases[] = {
        {"another material in the slot", [&] { r.SetSlot(0, second); }, [&] { return second; }, ColorRGBA(1, 1, 1, 1),
         kQueueGeometry},
        {"the material's colour", [&] { second->SetColor(FastPropertyName("_Color"), ColorRGBA(0.5f, 0.25f, 1, 1)); },
         [&] { return second; }, ColorRGBA(0.5f, 0.25f, 1, 1), kQueueGeometry},
        // The transparent shader has no colour property: the material's colour goes with the old one.
        {"the material's shader", [&] { second->SetShader(glass); }, [&] { return second; }, ColorRGBA(1, 1, 1, 1),
         kQueueTransparent},
        {"the material destroyed",
         [&]
         {
             doomed = Material::CreateMaterial(unlit, 0);
             r.SetSlot(0, doomed);
             Draw();
             UnpersistAndDeleteObject(doomed);
         },
         [] { return Material::GetDefaultMaterial(); }, ColorRGBA(1, 1, 1, 1), -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        Draw();
        c.apply();
        Take();
        Draw();
        Material* expected = c.material();
        if (expected == nullptr)
        {
            EXPECT_TRUE(state->objects.empty());
            continue;
        }
        ASSERT_EQ(state->objects.size(), 1u);
        const RenderObjectData& record = state->objects[0];
        EXPECT_EQ(record.material, expected);
        EXPECT_EQ(record.shader, expected->GetShader());
        if (c.queue >= 0)
        {
            ColorRGBA diffuse, specular;
            GetMaterialColors(*expected, diffuse, specular);
            EXPECT_EQ(record.queue, c.queue);
            EXPECT_EQ(record.diffuse, diffuse);
            EXPECT_EQ(record.diffuse, c.diffuse);
            EXPECT_EQ(Take(), std::vector<std::string>{"o:0:" + expected->GetName() + ":0"});
        }
    }
}

// Records of one material one after another share its lookups: a record after another
// material's, and a renderer's second slot, still read their own material's shader, queue and
// colours.
TEST_F(RenderLoopTest, RecordsReadTheirOwnMaterialWhateverCameBefore)
{
    Material* a = NewMaterial(NewShader("Shader \"U\" { SubShader { Pass { } } }"), "a");
    Material* b = NewMaterial(NewShader(kTransparent), "b");
    a->SetColor(FastPropertyName("_Color"), ColorRGBA(0.5f, 0.25f, 1, 1));
    Add("o1", 10, {a});
    Add("o2", 11, {a});
    Add("o3", 12, {b});
    Add("o4", 13, {a, b});
    Draw();
    const std::vector<Material*> expected = {a, a, b, a, b};
    ASSERT_EQ(state->objects.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
    {
        SCOPED_TRACE(i);
        const RenderObjectData& record = state->objects[i];
        Material* m = expected[i];
        ColorRGBA diffuse, specular;
        GetMaterialColors(*m, diffuse, specular);
        EXPECT_EQ(record.material, m);
        EXPECT_EQ(record.materialInstanceID, m->GetInstanceID());
        EXPECT_EQ(record.shader, m->GetShader());
        EXPECT_EQ(record.shaderInstanceID, m->GetShader()->GetInstanceID());
        EXPECT_EQ(record.queue, m == a ? (int)kQueueGeometry : (int)kQueueTransparent);
        EXPECT_EQ(record.diffuse, diffuse);
        EXPECT_EQ(record.specular, specular);
    }
    EXPECT_EQ(state->objects[0].diffuse, ColorRGBA(0.5f, 0.25f, 1, 1));
}

// A kept record's lights are chosen again whenever a light, the light registry or what the
// selection reads of the object changes: a light moving into range lights the object from the
// next frame on, and every later change is taken up the frame after it.
TEST_F(RenderLoopTest, KeptRecordsTakeUpEveryChangeOfTheirLights)
{
    Light* light = AddLight(Light::kPoint, Light::kRenderAutomatic, Vector3f(0, 0, 40), 3.0f);
    GameObject* go = light->GetGameObject();
    Transform* lightTransform = go->QueryComponent<Transform>();
    Material* m = NewMaterial(NewShader("Shader \"L\" { SubShader { Pass { Lighting On } } }"), "m");
    FakeRenderer& r = Add("o", 10, {m});
    const auto placeObject = [&r](float z)
    {
        r.sceneNode.bounds = AABB(Vector3f(0, 0, z), Vector3f(0.5f, 0.5f, 0.5f));
        r.node.objectToWorld.SetTranslate(Vector3f(0, 0, z));
    };
    placeObject(10);
    struct Case
    {
        const char* change;
        std::function<void()> apply;
        int lights;
    };
    const Case cases[] = {
        {"the light far away", [] {}, 0},
        {"the light moved into range", [&] { lightTransform->SetPosition(Vector3f(0, 0, 11)); }, 1},
        {"its range shrank", [&] { light->SetRange(0.2f); }, 0},
        {"its range grew", [&] { light->SetRange(3.0f); }, 1},
        {"its culling mask left the object's layer", [&] { light->SetCullingMask(0); }, 0},
        {"its culling mask took the layer again", [&] { light->SetCullingMask(0xFFFFFFFFu); }, 1},
        {"the object moved away", [&] { placeObject(30); }, 0},
        {"the object came back", [&] { placeObject(10); }, 1},
        {"the light disabled", [&] { light->SetEnabled(false); }, 0},
        {"the light enabled", [&] { light->SetEnabled(true); }, 1},
        {"the light destroyed", [&] { RemoveLights(); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        Draw();
        c.apply();
        Draw();
        const ObjectLightSelection& lights = state->objects.at(0).lights;
        EXPECT_EQ(lights.pixelLightCount + lights.vertexLightCount, c.lights);
        ASSERT_EQ(lights.entries.size(), (size_t)c.lights);
        if (c.lights > 0)
        {
            EXPECT_EQ(lights.entries[0].light, light);
        }
    }
}

// Objects drawn under one shared pass set-up still each draw in their own ambient: the set-up
// is left out only where the light sum and colour match the object drawn before.
TEST_F(RenderLoopTest, ObjectsUnderASharedPassSetUpEachDrawInTheirOwnAmbient)
{
    static std::vector<float> seen;
    struct AmbientProbe : looptest::FakeRenderer
    {
        using looptest::FakeRenderer::FakeRenderer;
        void Render(int) override
        {
            seen.push_back(Lumacraft::GetGlobalPropertySheet(0)->GetBuiltinVector(Lumacraft::kBuiltinSceneAmbient).x);
        }
    };
    Settings().SetAmbientLight(ColorRGBA(0.25f, 0.25f, 0.25f, 1));
    // Two vertex lights reaching only the objects at z = 13 and 14 (their bounds, half a unit
    // each way, within their range of 0.8 around z = 13.5), with one fixed-function slot: the
    // second goes into the light sum.
    GetGraphicsCaps().maxLights = 1;
    for (int i = 0; i < 2; i++)
        AddLight(Light::kPoint, Light::kRenderForceVertex, Vector3f(0, 0, 13.5f), 0.8f);
    UseShaderGlobals();
    Material* m = NewMaterial(NewShader("Shader \"U\" { SubShader { Pass { } } }"), "m");
    std::vector<std::unique_ptr<AmbientProbe>> probes;
    for (int i = 0; i < 6; i++)
    {
        probes.emplace_back(new AmbientProbe("o", *holder, Vector3f(0, 0, 10.0f + (float)i), {m}));
        probes.back()->node.objectToWorld.SetTranslate(Vector3f(0, 0, 10.0f + (float)i));
        visible.push_back(&probes.back()->node);
    }
    for (int frame = 0; frame < 2; frame++)
    {
        seen.clear();
        Draw();
        // The scene's ambient, and more of it where the light adds to the light sum.
        ASSERT_EQ(seen.size(), 6u);
        for (size_t i : {0u, 1u, 2u, 5u})
            EXPECT_EQ(seen[i], 0.25f) << "frame " << frame << ", object " << i;
        EXPECT_GT(seen[3], 0.25f) << "frame " << frame;
        EXPECT_EQ(seen[4], seen[3]) << "frame " << frame;
    }
}
