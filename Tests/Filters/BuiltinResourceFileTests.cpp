// The built-in resource file the build writes into every bundle, read back the way the player
// reads it: through the persistent manager and the built-in resource registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/RendererServices.h"
#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Tests/Common/HeadlessGfx.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Shaders/GpuProgramShader.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Shaders/BuiltinTextures.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/DriverFeatures.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/Filters/FiltersTestSupport.h"

namespace
{
std::string ShippedFile()
{
    const char* path = std::getenv("ZORVA_BUILTIN_RESOURCES");
    return path != nullptr ? path : "";
}

class BuiltinResourceFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(ShippedFile().empty()) << "ZORVA_BUILTIN_RESOURCES names the built file";
        // No device: the shaders are judged for a fixed-function card with four texture units,
        // whatever device an earlier test of the program had.
        m_SavedCaps = GetGraphicsCaps();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps = GraphicsCaps();
        caps.hasMultiTexture = true;
        caps.maxTexUnits = 4;
        caps.maxTexCoords = 4;
        caps.hasCombinerCapability = true;
        caps.hasCubeMaps = true;
        caps.hasRectangleTextures = true;
        caps.hasSeparateSpecular = true;
        caps.hasBlendSquare = true;
        caps.hasCombine3 = true;
        caps.hasDot3 = true;
        m_Manager = new PathNamePersistentManager(m_Temp.Path(), 0, 8);
        InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
        m_Manager->SetBuiltinResourcesPath(ShippedFile());
        GetBuiltinResources().Clear();
        RegisterBuiltinResources(GetBuiltinResources());
    }
    void TearDown() override
    {
        GetBuiltinResources().Clear();
        // Materials before the shaders they are listed with.
        std::vector<Object*> loaded;
        for (int pass = 0; pass < 2; pass++)
            for (SInt32 pathID : m_Loaded)
            {
                Object* object = InstanceIDToObject(m_Manager->FindOrAllocateInstanceID(kFile, pathID));
                if (object != nullptr && object->IsDerivedFrom(ClassID_Material) == (pass == 0))
                    loaded.push_back(object);
            }
        for (Object* object : loaded)
            UnpersistAndDeleteObject(object);
        delete m_Manager;
        GetGraphicsCaps() = m_SavedCaps;
    }

    template <class T> T* Get(const char* name)
    {
        T* object = GetBuiltinResources().GetResource<T>(name, 15);
        Track();
        return object;
    }
    Object* Get(int classID, const char* name)
    {
        Object* object = GetBuiltinResources().GetResource(classID, name, 15);
        Track();
        return object;
    }
    // Every path ID of the table, so the fixture can free whatever got loaded.
    void Track()
    {
        int count = 0;
        const BuiltinResourceEntry* table = GetBuiltinResourceTable(count);
        for (int i = 0; i < count; i++)
            m_Loaded.insert(table[i].fileID);
    }

    static constexpr const char* kFile = "Library/zorva default resources";
    TempFolder m_Temp{"builtinfile"};
    PersistentManager* m_Manager = nullptr;
    std::set<SInt32> m_Loaded;
    GraphicsCaps m_SavedCaps;
};

TEST_F(BuiltinResourceFile, EveryEntryResolvesToAnObjectOfItsClass)
{
    int count = 0;
    const BuiltinResourceEntry* table = GetBuiltinResourceTable(count);
    ASSERT_EQ(count, 118);
    LogCapture log;
    for (int i = 0; i < count; i++)
    {
        const BuiltinResourceEntry& entry = table[i];
        const int classID = Object::LookupClassIDByName(entry.className);
        // Script objects belong to the script runtime, above this library: its tests read the
        // built-in skin.
        if (classID == ClassID_MonoBehaviour)
            continue;
        Object* object = Get(classID, entry.name);
        ASSERT_NE(object, nullptr) << entry.fileID << " " << entry.name;
        EXPECT_EQ(object->GetClassID(), classID) << entry.name;
        EXPECT_TRUE(object->IsPersistent()) << entry.name;
        // The object at this path ID, not another of the same name.
        EXPECT_EQ(m_Manager->FindOrAllocateInstanceID(kFile, entry.fileID), object->GetInstanceID()) << entry.name;
        if (classID == ClassID_Shader)
        {
            Shader* shader = static_cast<Shader*>(object);
            EXPECT_NE(shader->GetParsedShader(), Shader::GetDefaultParsedShader()) << entry.name;
            EXPECT_EQ(shader->GetPathName(), entry.name);
        }
        else
            EXPECT_EQ(object->GetName(), entry.name);
    }
    EXPECT_EQ(log.Text(), "");
}

// Registering the built-in shaders reads only their names: each parses (and makes its GPU
// programs) at its first use, into what a parse at load gives.
TEST_F(BuiltinResourceFile, RegisteredShadersParseAtTheirFirstUse)
{
    auto* mapper = static_cast<ScriptMapper*>(Object::CreateInstanceOfClass(ScriptMapper::kClassID));
    GameManager* previous = GetManagerByIndexIfPresent(ManagerTable::kScriptMapper);
    SetManagerByIndex(ManagerTable::kScriptMapper, mapper);
    LogCapture log;
    const size_t programs = Lumacraft::GetGpuProgramCacheSize();
    RegisterBuiltinShaders();
    Track();
    // A new graphics context leaves them waiting too.
    std::vector<SInt32> reparsed;
    Shader::UnloadAllParsedShaders(reparsed);
    Shader::ReparseAllShaders(reparsed);
    EXPECT_EQ(Lumacraft::GetGpuProgramCacheSize(), programs);

    int count = 0, shaders = 0;
    const BuiltinResourceEntry* table = GetBuiltinResourceTable(count);
    for (int i = 0; i < count; i++)
    {
        if (Object::LookupClassIDByName(table[i].className) != ClassID_Shader)
            continue;
        shaders++;
        SCOPED_TRACE(table[i].name);
        auto* lazy = static_cast<Shader*>(InstanceIDToObject(m_Manager->FindOrAllocateInstanceID(kFile, table[i].fileID)));
        ASSERT_NE(lazy, nullptr);
        EXPECT_TRUE(lazy->IsParsePending());
        EXPECT_EQ(lazy->GetHideFlags(), 15);
        const std::string pendingName = lazy->GetShaderName();

        auto* eager = static_cast<Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
        eager->SetScriptText(lazy->GetScript());
        EXPECT_EQ(pendingName, eager->GetShaderName());
        EXPECT_EQ(mapper->FindShader(eager->GetShaderName()), lazy);
        // The first question about the parse brings it about.
        EXPECT_EQ(lazy->GetRenderQueue(), eager->GetRenderQueue());
        EXPECT_FALSE(lazy->IsParsePending());
        EXPECT_EQ(lazy->GetShaderName(), pendingName);
        EXPECT_EQ(lazy->IsSupported(), eager->IsSupported());
        EXPECT_EQ(lazy->GetShadowFlags(), eager->GetShadowFlags());
        EXPECT_EQ(lazy->HasPixelLighting(), eager->HasPixelLighting());
        ASSERT_EQ(lazy->GetPassCount(), eager->GetPassCount());
        for (int pass = 0; pass < eager->GetPassCount(); pass++)
            EXPECT_EQ(lazy->GetPassLightMode(pass), eager->GetPassLightMode(pass)) << pass;
        EXPECT_EQ(lazy->GetDefaultProperties().m_Colors.size(), eager->GetDefaultProperties().m_Colors.size());
        EXPECT_EQ(lazy->GetDefaultProperties().m_TexEnvs.size(), eager->GetDefaultProperties().m_TexEnvs.size());
        UnpersistAndDeleteObject(eager);
    }
    EXPECT_EQ(shaders, 73);
    EXPECT_EQ(log.Text(), "");
    SetManagerByIndex(ManagerTable::kScriptMapper, previous);
    UnpersistAndDeleteObject(mapper);
}

TEST(BuiltinResourceFileImage, HoldsExactlyTheTableEntriesInTheCurrentLayouts)
{
    std::ifstream in(ShippedFile(), std::ios::binary);
    ASSERT_TRUE(in) << ShippedFile();
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LogCapture log;
    SerializedFile file;
    ASSERT_TRUE(file.OpenMemory("zorva default resources", image.data(), (SInt32)image.size(), 0));
    std::vector<SInt32> pathIDs;
    file.ListAllPathIDs(pathIDs);
    int count = 0;
    const BuiltinResourceEntry* table = GetBuiltinResourceTable(count);
    std::set<SInt32> expected;
    for (int i = 0; i < count; i++)
        expected.insert(table[i].fileID);
    EXPECT_EQ(std::set<SInt32>(pathIDs.begin(), pathIDs.end()), expected);
    // Script objects (the default skin) are made only where the script runtime is linked and
    // need its domain to load: every other entry loads here.
    pathIDs.clear();
    file.ListLoadablePathIDs(pathIDs);
    int scriptObjects = 0;
    for (SInt32 pathID : expected)
        scriptObjects += file.GetClassID(pathID) == ClassID_MonoBehaviour;
    EXPECT_EQ(scriptObjects, 1);
    const ClassTypeInfo* scriptClass = Object::FindClassTypeInfo(ClassID_MonoBehaviour);
    const bool scriptsLinked = scriptClass != nullptr && scriptClass->factory != nullptr;
    EXPECT_EQ(pathIDs.size() + (scriptsLinked ? 0 : 1), expected.size());
    SInt32 instanceID = 0x3FFF0000;
    for (SInt32 pathID : pathIDs)
    {
        if (file.GetClassID(pathID) == ClassID_MonoBehaviour)
            continue;
        bool removed = false, readByName = false;
        const TypeTree* tree = nullptr;
        instanceID += 2;
        Object* object = file.LoadObjectData(pathID, instanceID, removed, tree, readByName);
        ASSERT_NE(object, nullptr) << pathID;
        EXPECT_FALSE(removed) << pathID;
        // Stored with the classes' own trees: read positionally, never by name.
        EXPECT_FALSE(readByName) << pathID;
        UnpersistAndDeleteObject(object);
    }
    EXPECT_EQ(log.Text(), "");
}

struct MeshCase
{
    const char* name;
    Vector3f extent;
};

const MeshCase kMeshes[] = {
    {"Sphere.mb", {0.5f, 0.5f, 0.5f}},   {"New-Sphere.mb", {0.5f, 0.5f, 0.5f}}, {"Capsule.mb", {0.5f, 1.0f, 0.5f}},
    {"New-Capsule.mb", {0.5f, 1.0f, 0.5f}}, {"Cylinder.mb", {0.5f, 1.0f, 0.5f}}, {"New-Cylinder.mb", {0.5f, 1.0f, 0.5f}},
    {"Cube.mb", {0.5f, 0.5f, 0.5f}},     {"Plane.mb", {5.0f, 0.0f, 5.0f}},      {"New-Plane.mb", {5.0f, 0.0f, 5.0f}},
};

TEST_F(BuiltinResourceFile, MeshesAreClosedAroundTheOriginWithAFullTangentFrame)
{
    for (const MeshCase& c : kMeshes)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = Get<Mesh>(c.name);
        ASSERT_NE(mesh, nullptr);
        const AABB& bounds = mesh->GetBounds();
        for (int axis = 0; axis < 3; axis++)
        {
            EXPECT_NEAR(bounds.GetCenter()[axis], 0.0f, 1e-5f);
            EXPECT_NEAR(bounds.GetExtent()[axis], c.extent[axis], 1e-5f);
        }
        const int vertexCount = mesh->GetVertexCount();
        ASSERT_GT(vertexCount, 0);
        ASSERT_EQ(mesh->GetTangentSpace().size(), (size_t)vertexCount);
        ASSERT_EQ(mesh->GetUV().size(), (size_t)vertexCount);
        int badFrames = 0;
        for (int i = 0; i < vertexCount; i++)
        {
            const Tangent& t = mesh->GetTangentSpace()[(size_t)i];
            const Vector2f& uv = mesh->GetUV()[(size_t)i];
            if (std::fabs(Magnitude(t.normal) - 1.0f) > 1e-4f || std::fabs(Magnitude(t.tangent) - 1.0f) > 1e-4f ||
                std::fabs(Dot(t.normal, t.tangent)) > 1e-4f || std::fabs(std::fabs(t.handedness) - 1.0f) > 0.0f ||
                uv.x < 0.0f || uv.x > 1.0f || uv.y < 0.0f || uv.y > 1.0f)
                badFrames++;
        }
        EXPECT_EQ(badFrames, 0);
        // Every triangle faces the way its normals point (the front face the device culls by).
        std::vector<SInt32> triangles;
        mesh->GetAllTriangles(triangles);
        ASSERT_GT(triangles.size(), 0u);
        int inward = 0;
        const std::vector<Vector3f>& v = mesh->GetVertices();
        for (size_t i = 0; i + 2 < triangles.size(); i += 3)
        {
            const size_t a = (size_t)triangles[i], b = (size_t)triangles[i + 1], c2 = (size_t)triangles[i + 2];
            const Vector3f normal = mesh->GetTangentSpace()[a].normal + mesh->GetTangentSpace()[b].normal +
                                    mesh->GetTangentSpace()[c2].normal;
            if (Dot(Cross(v[b] - v[a], v[c2] - v[a]), normal) <= 0.0f)
                inward++;
        }
        EXPECT_EQ(inward, 0);
    }
}

// A pass that blends onto what is drawn must fade in fog to the colour that leaves the frame
// as it is: what lies under it has faded to the fog colour already. Faded to the fog colour
// itself, an adding pass would add that colour a second time and objects would glow through
// the fog; a doubling multiply would brighten what is behind it. A pass blended by its alpha
// covers what is behind it, so it fades to the level's fog colour (not to black).
TEST_F(BuiltinResourceFile, BlendedPassesFadeToTheirNeutralColourInFog)
{
    struct Case
    {
        int src, dst;
        float neutral; // the colour (all three components) that changes nothing; -1: the level's
    };
    const Case cases[] = {
        {kBlendOne, kBlendOne, 0.0f},
        {kBlendSrcAlpha, kBlendOne, 0.0f},
        {kBlendOne, kBlendOneMinusSrcColor, 0.0f},
        {kBlendVariableSource, kBlendVariableDestination, 0.0f}, // the draw loop's later passes
        {kBlendZero, kBlendSrcColor, 1.0f},
        {kBlendDstColor, kBlendSrcColor, 0.5f},
        {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, -1.0f},
    };
    const int levelFogColor = FastPropertyName("_FogColor").index;
    int count = 0;
    const BuiltinResourceEntry* table = GetBuiltinResourceTable(count);
    int blended = 0;
    for (int i = 0; i < count; i++)
    {
        if (std::string(table[i].className) != "Shader")
            continue;
        Shader* shader = Get<Shader>(table[i].name);
        ASSERT_NE(shader, nullptr) << table[i].name;
        for (const Lumacraft::SubShader* sub : shader->GetParsedShader()->GetSubShaders())
            for (int p = 0; p < sub->GetPassCount(); p++)
            {
                const Lumacraft::Pass& pass = *sub->GetPass(p);
                const Case* c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& x) {
                    return x.src == pass.srcBlend && x.dst == pass.dstBlend;
                });
                if (c == std::end(cases) || pass.fogMode == 0)
                    continue;
                blended++;
                // A literal colour, or the level's fog colour that the passes inherit.
                const Lumacraft::VectorValue& fog = pass.fogColor;
                bool neutral = c->neutral < 0.0f ? fog.propertyID == levelFogColor : fog.propertyID < 0;
                for (int k = 0; k < 3 && c->neutral >= 0.0f; k++)
                    neutral = neutral && !fog.components[k].isProperty && fog.components[k].value == c->neutral;
                EXPECT_TRUE(neutral) << table[i].name << " pass " << p << " should fade to "
                                     << (c->neutral < 0.0f ? "the level's fog colour" : std::to_string(c->neutral));
            }
    }
    EXPECT_GT(blended, 10);
}

TEST_F(BuiltinResourceFile, MaterialsHoldTheirShadersAndTextures)
{
    struct Case
    {
        const char* material;
        const char* shader;
        const char* texture; // null: no main texture
    } cases[] = {
        {"Default-Diffuse.mat", "Normal-Diffuse.shader", nullptr},
        {"Default-Particle.mat", "Particle Alpha Blend.shader", "Default-Particle.psd"},
        {"Arial Rounded Bold.ttf", "Font.shader", "Arial Rounded Bold.ttf"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.material);
        Zorva::Material* material = Get<Zorva::Material>(c.material);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetShader(), Get<Shader>(c.shader));
        Texture* expected = c.texture != nullptr ? Get<Texture2D>(c.texture) : nullptr;
        EXPECT_EQ(material->GetTexture(FastPropertyName("_MainTex")), expected);
    }
}

TEST_F(BuiltinResourceFile, TheDefaultFontPlacesItsGlyphsOnItsTexture)
{
    Font* font = Get<Font>("Arial Rounded Bold.ttf");
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->IsGridFont());
    EXPECT_EQ(font->GetTexture(), Get<Texture2D>("Arial Rounded Bold.ttf"));
    EXPECT_EQ(font->GetMaterial(), Get<Zorva::Material>("Arial Rounded Bold.ttf"));
    EXPECT_GT(font->GetLineSpacing(), 10.0f);
    for (int code = 33; code < 127; code++)
    {
        SCOPED_TRACE(code);
        ASSERT_TRUE(font->HasCharacter(code));
        Rectf vert, uv;
        font->GetCharacterRenderInfo(code, vert, uv);
        // Inside the line (the pen at its top, the quad running down) and inside the texture.
        EXPECT_LE(vert.y, 0.0f);
        EXPECT_LT(vert.height, 0.0f);
        EXPECT_GE(vert.y + vert.height, -font->GetLineSpacing());
        EXPECT_GT(uv.width, 0.0f);
        EXPECT_GE(uv.x, 0.0f);
        EXPECT_LE(uv.x + uv.width, 1.0f);
        EXPECT_GE(uv.y, 0.0f);
        EXPECT_LE(uv.y + uv.height, 1.0f);
        EXPECT_GT(font->GetCharacterWidth(code), 0.0f);
    }
    EXPECT_GT(font->GetBlankWidth(), 0.0f);
    EXPECT_FALSE(font->HasCharacter(0x263A));
}

TEST_F(BuiltinResourceFile, PicturesHaveTheirShape)
{
    // A soft blob: opaque in the middle, clear at the corners.
    for (const char* name : {"Soft.psd", "Default-Particle.psd"})
    {
        Texture2D* blob = Get<Texture2D>(name);
        ASSERT_NE(blob, nullptr) << name;
        const int w = blob->GetDataWidth(), h = blob->GetDataHeight();
        EXPECT_GT(blob->GetPixel(0, w / 2, h / 2).a, 0.9f) << name;
        EXPECT_LT(blob->GetPixel(0, 0, 0).a, 0.01f) << name;
        EXPECT_LT(blob->GetPixel(0, w - 1, h / 2).a, 0.2f) << name;
    }
    // The font texture holds glyph coverage: some texels set, most clear.
    Texture2D* font = Get<Texture2D>("Arial Rounded Bold.ttf");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetTextureFormat(), kTexFormatAlpha8);
    const UInt8* texels = font->GetRawImageData();
    size_t covered = 0;
    const size_t size = (size_t)font->GetDataWidth() * (size_t)font->GetDataHeight();
    for (size_t i = 0; i < size; i++)
        covered += texels[i] > 128 ? 1 : 0;
    EXPECT_GT(covered, size / 50);
    EXPECT_LT(covered, size / 2);
    // The Esc overlay's text: white letters on a clear ground, inside the picture.
    Texture2D* text = Get<Texture2D>("EscToExit_text.png");
    ASSERT_NE(text, nullptr);
    std::vector<ColorRGBA> colors((size_t)text->GetDataWidth() * (size_t)text->GetDataHeight());
    ASSERT_TRUE(text->GetPixels(0, 0, text->GetDataWidth(), text->GetDataHeight(), 0, colors.data()));
    size_t inked = 0;
    for (const ColorRGBA& c : colors)
        inked += c.a > 0.5f ? 1 : 0;
    EXPECT_GT(inked, colors.size() / 50);
    EXPECT_LT(inked, colors.size() / 2);
    for (int y = 0; y < text->GetDataHeight(); y++)
    {
        EXPECT_LT(text->GetPixel(0, 0, y).a, 0.01f) << "the text is cut at the left edge";
        EXPECT_LT(text->GetPixel(0, text->GetDataWidth() - 1, y).a, 0.01f) << "the text is cut at the right edge";
    }
    // A button is a rounded panel: its corner clearer than its middle.
    Texture2D* button = Get<Texture2D>("GameSkin/button.png");
    ASSERT_NE(button, nullptr);
    EXPECT_LT(button->GetPixel(0, 0, 0).a, button->GetPixel(0, 16, 16).a);
}

TEST_F(BuiltinResourceFile, PrimitivesGetTheirMeshAndTheDefaultMaterial)
{
    scenetest::World world;
    InstallSeam<PrimitiveHooks>() = GetRendererPrimitiveHooks();
    struct Case
    {
        int type;
        const char* mesh;
        Vector3f extent;
    } cases[] = {
        {kPrimitiveSphere, "New-Sphere.mb", {0.5f, 0.5f, 0.5f}},   {kPrimitiveCapsule, "New-Capsule.mb", {0.5f, 1.0f, 0.5f}},
        {kPrimitiveCylinder, "New-Cylinder.mb", {0.5f, 1.0f, 0.5f}}, {kPrimitiveCube, "Cube.mb", {0.5f, 0.5f, 0.5f}},
        {kPrimitivePlane, "New-Plane.mb", {5.0f, 0.0f, 5.0f}},
    };
    const std::map<std::string, int> vertexCounts = {
        {"New-Sphere.mb", 25 * 17}, {"New-Capsule.mb", 25 * 18}, {"New-Cylinder.mb", 25 * 2 + 2 * 26}, {"Cube.mb", 24},
        {"New-Plane.mb", 11 * 11},
    };
    LogCapture log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mesh);
        GameObject* go = CreatePrimitive(c.type);
        ASSERT_NE(go, nullptr);
        world.Own(go);
        Track();
        Mesh* mesh = go->QueryComponent<MeshFilter>()->GetSharedMesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh, Get<Mesh>(c.mesh));
        EXPECT_EQ(mesh->GetVertexCount(), vertexCounts.at(c.mesh));
        EXPECT_EQ(mesh->GetHideFlags(), 15);
        for (int axis = 0; axis < 3; axis++)
            EXPECT_NEAR(mesh->GetBounds().GetExtent()[axis], c.extent[axis], 1e-5f);
        MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
        ASSERT_EQ(renderer->GetMaterialCount(), 1);
        Zorva::Material* material = Get<Zorva::Material>("Default-Diffuse.mat");
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(renderer->GetMaterialInstanceID(0), material->GetInstanceID());
    }
    EXPECT_EQ(log.Text(), "");
    InstallSeam<PrimitiveHooks>() = GetDefaultPrimitiveHooks();
}

// The shipped default material in a scene on a real driver: a cube over a plane, seen from
// straight above, with a pixel light above and to the side that casts shadows.
class BuiltinResourceFileShadows : public BuiltinResourceFile
{
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    void SetUp() override
    {
        BuiltinResourceFile::SetUp();
        ASSERT_TRUE(StartHeadlessGfxDevice());
        const GraphicsCaps& caps = GetGraphicsCaps();
        SKIP_WITHOUT_DRIVER_FEATURE(caps.hasRenderTextures && caps.hasDepthTextures && caps.hasGLSL &&
                                        caps.hasFragmentPrograms,
                                    "depth render textures or GLSL");
        // As the player starts its shaders: the textures that untextured slots fall back to
        // ("white") and the lights' falloff textures. They are made once per process, and the
        // shader globals they are published on may have been remade by an earlier test.
        Shader::LoadBuiltinShaders();
        InitializeBuiltinTextures();
        Texture::ReuploadAllTextures(); // made under an earlier test's context
        Lumacraft::PropertySheet* globals = Lumacraft::GetGlobalPropertySheet(0);
        ASSERT_TRUE(globals != nullptr && GetBuiltinWhiteTexture() != nullptr);
        globals->SetTexture(FastPropertyName("white"), GetBuiltinWhiteTexture());
        // The keyword set went with an earlier test's shader system; the lights' record of
        // the keyword they switched on must go with it.
        ResetCurrentLightKeyword();
        world.reset(new scenetest::World());
        InstallSeam<PrimitiveHooks>() = GetRendererPrimitiveHooks();
        settings = new RenderSettings();
        SetManagerByIndex(ManagerTable::kRenderSettings, settings);
        quality = new QualitySettings();
        SetManagerByIndex(ManagerTable::kQualitySettings, quality);
        QualitySetting& level = quality->GetRecord(quality->GetCurrentLevel());
        level.pixelLightCount = 2;
        level.shadows = 2; // soft shadows allowed
        level.shadowResolution = 2;
        level.shadowCascades = 1;
        level.shadowDistance = 30.0f;
        InstallSeam<RenderBufferCameraQueries>().getCurrentCameraPixelSize = &CurrentCameraPixelSize;
        target = new RenderTexture();
        target->SetIsPowerOfTwo(false);
        target->SetWidth(kWidth);
        target->SetHeight(kHeight);
        target->SetDepthFormat(2);
        target->OnAfterLoad(0);
        world->Own(target);
    }
    void TearDown() override
    {
        if (world != nullptr)
        {
            RenderTexture::SetActive(nullptr);
            world.reset();
            SetManagerByIndex(ManagerTable::kRenderSettings, nullptr);
            UnpersistAndDeleteObject(settings);
            SetManagerByIndex(ManagerTable::kQualitySettings, nullptr);
            UnpersistAndDeleteObject(quality);
            RenderBufferManager::Cleanup();
            InstallSeam<RenderBufferCameraQueries>() = GetDefaultRenderBufferCameraQueries();
        }
        InstallSeam<PrimitiveHooks>() = GetDefaultPrimitiveHooks();
        BuiltinResourceFile::TearDown();
        StopHeadlessGfxDevice();
    }

    // The camera straight above the origin, a plane and a cube over it drawn with the material
    // (as the primitives are), and a light above and to the side, pointing at the origin.
    void MakeScene(Zorva::Material* material)
    {
        camera = world->Make("camera", {"Transform", "Camera"})->QueryComponent<Camera>();
        camera->SetTargetTexture(target->GetInstanceID());
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBA(0, 0, 0, 1));
        Transform* cameraTransform = camera->GetGameObject()->QueryComponent<Transform>();
        cameraTransform->SetPosition(Vector3f(0, 10, 0));
        Quaternionf down;
        ASSERT_TRUE(QuaternionFromLookDirection(Vector3f(0, -1, 0), Vector3f(0, 0, 1), down));
        cameraTransform->SetRotation(down);

        GameObject* plane = CreatePrimitive(kPrimitivePlane);
        GameObject* cube = CreatePrimitive(kPrimitiveCube);
        ASSERT_TRUE(plane != nullptr && cube != nullptr);
        world->Own(plane);
        world->Own(cube);
        Track();
        cube->QueryComponent<Transform>()->SetPosition(Vector3f(0, 1, 0));
        ASSERT_EQ(cube->QueryComponent<MeshRenderer>()->GetMaterialInstanceID(0), material->GetInstanceID());
        ASSERT_EQ(plane->QueryComponent<MeshRenderer>()->GetMaterialInstanceID(0), material->GetInstanceID());
        renderers = {plane->QueryComponent<MeshRenderer>(), cube->QueryComponent<MeshRenderer>()};

        GameObject* lightObject = world->Make("light", {"Transform", "Light"});
        lightObject->QueryComponent<Transform>()->SetPosition(Vector3f(4, 5, 0));
        Quaternionf aim;
        ASSERT_TRUE(QuaternionFromLookDirection(Vector3f(-4, -5, 0), Vector3f(0, 1, 0), aim));
        lightObject->QueryComponent<Transform>()->SetRotation(aim);
        light = lightObject->QueryComponent<Light>();
        light->SetRange(20.0f);
        light->SetSpotAngle(60.0f);
        light->SetIntensity(0.5f);
    }

    // The colour of the scene's pixel at each point, after one frame.
    std::vector<std::array<int, 3>> RenderAndProbeColors(const std::vector<Vector3f>& points)
    {
        EXPECT_NE(camera, nullptr);
        Renderer::UpdateAllRenderers();
        world->renderManager->RenderOffscreenCameras();
        std::vector<UInt8> rgba((size_t)kWidth * kHeight * 4);
        GetGfxDevice()->ReadPixels(0, 0, kWidth, kHeight, rgba.data());
        std::vector<std::array<int, 3>> probes;
        for (const Vector3f& point : points)
        {
            Vector3f ndc;
            EXPECT_TRUE(camera->GetWorldToClipMatrix().PerspectiveMultiplyPoint3(point, ndc));
            const int x = std::clamp((int)std::floor((ndc.x * 0.5f + 0.5f) * kWidth), 0, kWidth - 1);
            const int y = std::clamp((int)std::floor((ndc.y * 0.5f + 0.5f) * kHeight), 0, kHeight - 1);
            const UInt8* pixel = &rgba[((size_t)y * kWidth + (size_t)x) * 4];
            probes.push_back({pixel[0], pixel[1], pixel[2]});
        }
        return probes;
    }
    // The red channel of the scene's pixel at each point of the ground, after one frame.
    std::vector<int> RenderAndProbe(const std::vector<Vector3f>& points)
    {
        std::vector<int> red;
        for (const std::array<int, 3>& color : RenderAndProbeColors(points))
            red.push_back(color[0]);
        return red;
    }

    std::unique_ptr<scenetest::World> world;
    std::vector<MeshRenderer*> renderers; // the plane's and the cube's
    RenderSettings* settings = nullptr;
    QualitySettings* quality = nullptr;
    RenderTexture* target = nullptr;
    Camera* camera = nullptr;
    Light* light = nullptr;
};

TEST_F(BuiltinResourceFileShadows, TheDefaultMaterialCastsAndReceivesShadows)
{
    Zorva::Material* material = Get<Zorva::Material>("Default-Diffuse.mat");
    ASSERT_NE(material, nullptr);
    Shader* shader = material->GetShader();
    ASSERT_NE(shader->GetShadowCasterPass(), nullptr);
    ASSERT_NE(shader->GetShadowCollectorPass(), nullptr);
    EXPECT_EQ(shader->GetShadowFlags(), 7) << "native, screen-space and cube receivers";
    MakeScene(material);

    struct Case
    {
        int type;
        int cascades;
        int shadowType;
        const char* what;
        float shadowDistance = 30.0f;
    };
    // Receivers lie 8.5 (the cube's top) to 10 units (the ground) from the camera. The
    // screen-space pass picks each pixel's split: the ground in the second of two (the boundary
    // at 8.53 for a distance of 25 runs among the receivers), in the last of four (from 6.7 for
    // 14, where one split holds every receiver).
    const Case cases[] = {
        {Light::kSpot, 1, 1, "spot"},
        {Light::kSpot, 1, 2, "spot, soft"},
        {Light::kDirectional, 1, 1, "directional"},
        {Light::kDirectional, 2, 1, "directional, two cascades (screen-space)"},
        {Light::kDirectional, 4, 2, "directional, four cascades, soft (blurred screen-space)"},
        {Light::kDirectional, 2, 1, "directional, a split boundary among the receivers", 25.0f},
        {Light::kDirectional, 4, 2, "directional, soft, the ground in the last of four splits", 14.0f},
        {Light::kPoint, 1, 1, "point"},
    };
    // Along the light's rays the cube's shadow covers x from about -1.7 to 0.1 at z = 0 (to
    // -2.4 from the spot and point position); the cube hides the ground over x > -0.5.
    const std::vector<Vector3f> probes = {Vector3f(-1.2f, 0, 0), Vector3f(1.5f, 0, 0)};
    for (const Case& c : cases)
    {
        if (c.type == Light::kPoint && !(GetGraphicsCaps().hasRenderToCubemap && GetGraphicsCaps().hasCubeMaps))
            continue;
        quality->GetRecord(quality->GetCurrentLevel()).shadowCascades = c.cascades;
        quality->GetRecord(quality->GetCurrentLevel()).shadowDistance = c.shadowDistance;
        light->SetType(c.type);
        light->SetShadowType(0);
        const std::vector<int> plain = RenderAndProbe(probes);
        light->SetShadowType(c.shadowType);
        const std::vector<int> shadowed = RenderAndProbe(probes);
        EXPECT_GT(plain[1], 60) << c.what << ": the light reaches the ground";
        EXPECT_NEAR(shadowed[1], plain[1], 4) << c.what << ": the ground outside the shadow keeps its light";
        EXPECT_LT(shadowed[0], 0.7f * (float)plain[0]) << c.what << ": the shadowed ground is over 30% darker";
        EXPECT_LT(shadowed[0], 0.7f * (float)shadowed[1]) << c.what << ": than the lit ground";
        EXPECT_TRUE(IsShaderKeywordEnabled(kKeywordShadowsOff)) << c.what;
    }
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The default material's pixel-light pass over a quad drawn with matrices that the scene's own
// objects do not carry (their scale goes into their geometry) but a drawing matrix may:
// mirrored, mirrored on every axis, and unevenly scaled. Each must light the quad as an
// unscaled quad whose normal is the world normal (the inverse transpose of the matrix applied
// to the object's normal); the light shines along -z, so the light received is that normal's z.
TEST_F(BuiltinResourceFileShadows, APixelLightShadesByTheWorldNormalOfMirroredAndScaledMatrices)
{
    Zorva::Material* material = Get<Zorva::Material>("Default-Diffuse.mat");
    ASSERT_NE(material, nullptr);
    Shader* shader = material->GetShader();
    int pixelPass = -1;
    for (int pass = 0; pass < material->GetPassCount(); pass++)
        if (shader->GetPassLightMode(pass) == Lumacraft::kLightModePixel)
            pixelPass = pass;
    ASSERT_GE(pixelPass, 0);
    MakeScene(material);
    light->SetType(Light::kDirectional);
    light->SetShadowType(0);
    Quaternionf along;
    ASSERT_TRUE(QuaternionFromLookDirection(Vector3f(0, 0, -1), Vector3f(0, 1, 0), along));
    light->GetGameObject()->QueryComponent<Transform>()->SetRotation(along);
    RenderAndProbeColors({Vector3f(0, 0, 0)}); // shaders, keywords and the light's transform at rest

    GfxDevice& device = *GetGfxDevice();
    RenderTexture::SetActive(target);
    device.SetViewport(0, 0, kWidth, kHeight);
    device.SetProjectionMatrix(Matrix4x4f::identity.GetPtr());
    Lumacraft::PropertySheet* globals = Lumacraft::GetGlobalPropertySheet(0);
    ASSERT_NE(globals, nullptr);
    globals->GetBuiltinVector(Lumacraft::kBuiltinPPLAmbient) = {0, 0, 0, 0};
    // The red of the quad's centre drawn with `matrix` and the object normal `normal`.
    auto draw = [&](const Matrix4x4f& matrix, const Vector3f& normal) {
        const float black[4] = {0, 0, 0, 0};
        device.Clear(true, true, black, 1.0f);
        Matrix4x4f inverse;
        EXPECT_TRUE(InvertMatrix4x4(matrix, inverse));
        globals->SetBuiltinMatrix(Lumacraft::kBuiltinMatrixObject2World, matrix);
        globals->SetBuiltinMatrix(Lumacraft::kBuiltinMatrixWorld2Object, inverse);
        light->SetupPixelLight(matrix, ColorRGBA(1, 1, 1, 1), ColorRGBA(0, 0, 0, 1), nullptr, nullptr, nullptr, 0.0f,
                               1.0f, false);
        device.LoadModelViewMatrix(matrix.GetPtr());
        device.SetVariableBlendFactors(kBlendOne, kBlendZero);
        EXPECT_TRUE(material->SetPass(pixelPass));
        device.SetCullMode(kCullOff);
        device.ImmediateBegin(kPrimitiveQuads);
        device.ImmediateNormal(normal.x, normal.y, normal.z);
        const float corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
        for (const auto& corner : corners)
        {
            device.ImmediateTexCoordAll(corner[0] + 0.5f, corner[1] + 0.5f, 0.0f);
            device.ImmediateVertex(corner[0], corner[1], 0);
        }
        device.ImmediateEnd();
        Lumacraft::FinishPreviousPass();
        UInt8 rgba[4] = {};
        gGL.glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return (int)rgba[0];
    };
    auto scale = [](float x, float y, float z) {
        Matrix4x4f m;
        m.SetScale(Vector3f(x, y, z));
        return m;
    };
    const Vector3f tilted = Normalize(Vector3f(0.6f, 0.0f, 0.8f));
    struct Case
    {
        const char* name;
        Matrix4x4f matrix;
        Vector3f normal;      // in the object
        Vector3f worldNormal; // what an unscaled quad is given to match
    };
    const Case cases[] = {
        {"mirrored in x", scale(-1, 1, 1), tilted, Vector3f(-0.6f, 0.0f, 0.8f)},
        {"mirrored on every axis", scale(-1, -1, -1), -tilted, tilted},
        {"three times as wide", scale(3, 1, 1), tilted, Normalize(Vector3f(0.2f, 0.0f, 0.8f))},
        {"mirrored and half as deep", scale(1, -1, 0.5f), Normalize(Vector3f(0.0f, 0.6f, 0.8f)),
         Normalize(Vector3f(0.0f, -0.6f, 1.6f))},
    };
    const int unlit = draw(Matrix4x4f::identity, Vector3f(0, 0, -1));
    for (const Case& c : cases)
    {
        const int expected = draw(Matrix4x4f::identity, c.worldNormal);
        EXPECT_GT(expected, unlit + 40) << c.name << ": the unscaled quad faces the light";
        EXPECT_NEAR(draw(c.matrix, c.normal), expected, 3) << c.name;
    }
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BuiltinResourceFileShadows, SoftScreenSpaceShadowsAreBlurredAtTheirEdge)
{
    Zorva::Material* material = Get<Zorva::Material>("Default-Diffuse.mat");
    ASSERT_NE(material, nullptr);
    MakeScene(material);
    light->SetType(Light::kDirectional);
    quality->GetRecord(quality->GetCurrentLevel()).shadowCascades = 2;

    // A line over the ground left of the cube, across the shadow's edge at x = -1.7.
    std::vector<Vector3f> line;
    for (int i = 0; i <= 22; i++)
        line.push_back(Vector3f(-3.0f + 0.1f * (float)i, 0, 0));
    light->SetShadowType(1);
    const std::vector<int> hard = RenderAndProbe(line);
    light->SetShadowType(2);
    const std::vector<int> soft = RenderAndProbe(line);

    const int dark = *std::min_element(hard.begin(), hard.end());
    const int lit = *std::max_element(hard.begin(), hard.end());
    ASSERT_LT(dark, lit * 7 / 10) << "the line crosses the shadow";
    auto between = [&](const std::vector<int>& values) {
        return std::count_if(values.begin(), values.end(), [&](int v) { return v > dark + 10 && v < lit - 10; });
    };
    EXPECT_LE(between(hard), 1) << "a hard edge";
    EXPECT_GE(between(soft), 3) << "a soft edge runs over several pixels";
    EXPECT_NEAR(soft.front(), lit, 4) << "away from the edge the light is whole";
    EXPECT_NEAR(soft[18], dark, 4) << "and the shadow deep (x = -1.2)";
}

// The blur reaches the receiver's last pixels beside the background, where the cleared
// (unshadowed) collector texture around them lightens the shadow, as it does at the screen's
// edge: a plane's border in a cube's shadow, the camera above the border.
TEST_F(BuiltinResourceFileShadows, SoftShadowsAreBlurredUpToTheReceiversBorder)
{
    Zorva::Material* material = Get<Zorva::Material>("Default-Diffuse.mat");
    ASSERT_NE(material, nullptr);
    MakeScene(material);
    light->SetType(Light::kDirectional);
    quality->GetRecord(quality->GetCurrentLevel()).shadowCascades = 2;
    camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(-5, 5, 0));
    renderers[1]->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(-4.2f, 1, 0));

    // Across the plane's edge at x = -5, through the shadow to the cube's foot.
    std::vector<Vector3f> line;
    for (int i = 0; i <= 9; i++)
        line.push_back(Vector3f(-5.3f + 0.05f * (float)i, 0, 0.3f));
    line.push_back(Vector3f(-4.0f, 0, 2.0f)); // lit, beside the cube
    light->SetShadowType(1);
    const std::vector<int> hard = RenderAndProbe(line);
    light->SetShadowType(2);
    const std::vector<int> soft = RenderAndProbe(line);

    const int border = 6, inside = 9, lit = soft.back();
    EXPECT_EQ(soft[border - 1], 0) << "the background beside the border";
    EXPECT_EQ(hard[border], hard[inside]) << "a hard shadow is as dark at the border";
    EXPECT_GT(lit, hard[inside] + 60) << "the line crosses the shadow";
    EXPECT_GT(soft[border], soft[inside] + 20) << "lightened by the unshadowed taps beyond the border";
    EXPECT_LT(soft[border], lit - 20) << "yet blurred, not left at the unshadowed clear";
}

// The blur covers the whole collected texture, so receivers as far away as the camera's far
// plane (the ground here, 10 units below the camera) are blurred like nearer ones: their
// stored depth is that of the cleared buffer, and a blur drawn only where a receiver left a
// nearer depth skips them, leaving them unshadowed.
TEST_F(BuiltinResourceFileShadows, SoftShadowsFallOnReceiversAtTheFarPlane)
{
    Zorva::Material* material = Get<Zorva::Material>("Default-Diffuse.mat");
    ASSERT_NE(material, nullptr);
    MakeScene(material);
    light->SetType(Light::kDirectional);
    light->SetShadowType(2);
    quality->GetRecord(quality->GetCurrentLevel()).shadowCascades = 2;

    const std::vector<Vector3f> probes = {Vector3f(-1.2f, 0, 0), Vector3f(1.5f, 0, 0)};
    camera->SetFar(20.0f);
    const std::vector<int> nearer = RenderAndProbe(probes);
    camera->SetFar(10.0f);
    const std::vector<int> atFar = RenderAndProbe(probes);
    EXPECT_GT(atFar[1], 60) << "the ground at the far plane is drawn and lit";
    EXPECT_NEAR(atFar[1], nearer[1], 4);
    EXPECT_LT(nearer[0], 0.7f * (float)nearer[1]) << "in shadow with the far plane beyond the ground";
    EXPECT_NEAR(atFar[0], nearer[0], 4) << "and as dark with the ground at the far plane";
}

// The quality levels that force anisotropic filtering onto every texture (from "Beautiful" up)
// draw soft cascaded shadows as the levels below them do. The blur reads the collected texture
// one texel to a pixel, where anisotropic filtering is plain bilinear filtering; a driver that
// walks, for each anisotropic lookup of a rectangle texture, a footprint as large as the texture
// drew a different picture here, and took a quarter of an hour a frame at 640 x 480. "Good" and
// "Beautiful" are given the same shadow settings, so only their filtering differs.
TEST_F(BuiltinResourceFileShadows, SoftCascadedShadowsUnderForcedAnisotropicFilteringDrawAsWithout)
{
    Zorva::Material* material = Get<Zorva::Material>("Default-Diffuse.mat");
    ASSERT_NE(material, nullptr);
    MakeScene(material);
    light->SetType(Light::kDirectional);
    light->SetShadowType(2);
    // Changing the level writes the player's preference: not from a test. The level and the
    // engine-wide filtering mode go back to the fixture's however the test ends.
    InstallSeam<PlayerLoopServices>().setPlayerPrefsInt = [](const char*, int) {};
    struct Restore
    {
        QualitySettings* quality;
        ~Restore()
        {
            quality->SetCurrentLevel(QualitySettings::kGood);
            Texture::SetAnisotropicFilteringMode(kAnisoEnable);
            InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
        }
    } restore{quality};

    const std::vector<Vector3f> probes = {Vector3f(-1.2f, 0, 0), Vector3f(1.5f, 0, 0)};
    for (int cascades : {2, 4})
    {
        std::vector<UInt8> frames[2];
        const int levels[2] = {QualitySettings::kGood, QualitySettings::kBeautiful};
        for (int i = 0; i < 2; i++)
        {
            SCOPED_TRACE(testing::Message() << cascades << " cascades, level " << levels[i]);
            QualitySetting& record = quality->GetRecord(levels[i]);
            record.pixelLightCount = 2;
            record.shadows = 2;
            record.shadowResolution = 2;
            record.shadowCascades = cascades;
            record.shadowDistance = 30.0f;
            quality->SetCurrentLevel(levels[i]);
            ASSERT_EQ(Texture::GetAnisotropicFilteringMode(), i == 0 ? kAnisoEnable : kAnisoForceEnable);
            const std::vector<int> red = RenderAndProbe(probes);
            EXPECT_GT(red[1], 60) << "the light reaches the ground";
            EXPECT_LT(red[0], 0.7f * (float)red[1]) << "the shadowed ground is over 30% darker";
            frames[i].resize((size_t)kWidth * kHeight * 4);
            GetGfxDevice()->ReadPixels(0, 0, kWidth, kHeight, frames[i].data());
        }
        int differing = 0;
        for (size_t p = 0; p < frames[0].size(); p += 4)
            differing += std::memcmp(&frames[0][p], &frames[1][p], 3) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0) << cascades << " cascades: pixels that differ between the levels";
    }
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Fog fades a pixel light's addition, and a reflective surface's added reflection, as the
// fixed-function base pass fades itself: each pixel comes out as f x its unfogged colour +
// (1 - f) x the fog colour, f the fog factor at its depth. An addition left unfogged, or
// faded to the fog colour rather than to black, would shine through the fog.
TEST_F(BuiltinResourceFileShadows, AddedPassesFadeIntoTheFogWithTheirObject)
{
    Zorva::Material* material = Get<Zorva::Material>("Default-Diffuse.mat");
    ASSERT_NE(material, nullptr);
    MakeScene(material);
    Shader* reflect = Get<Shader>("Reflect-Diffuse.shader");
    ASSERT_NE(reflect, nullptr);
    Zorva::Material* reflective = Zorva::Material::CreateMaterial(reflect, 0);
    world->Own(reflective);
    reflective->SetColor(FastPropertyName("_ReflectColor"), ColorRGBA(0.2f, 0.2f, 0.2f, 1.0f));
    // A dim ambient light: no sum saturates, so the fogged colours stay a plain mix.
    settings->SetAmbientLight(ColorRGBA(0.1f, 0.1f, 0.1f, 1.0f));
    const ColorRGBA fogColor(0.2f, 0.5f, 0.8f, 1.0f);
    settings->SetFogColor(fogColor);
    Lumacraft::PropertySheet* globals = Lumacraft::GetGlobalPropertySheet(0);
    ASSERT_NE(globals, nullptr);

    // The cube's top (8.5 from the camera) and the ground beside it (10), on the light's side.
    const std::vector<Vector3f> probes = {Vector3f(0, 1.5f, 0), Vector3f(1.5f, 0, 0), Vector3f(1.5f, 0, 1.0f)};
    struct Case
    {
        int mode; // 1 linear, 2 exp, 3 exp2 (the level's own fog)
        float density, start, end;
        const char* what;
    };
    const Case cases[] = {
        {3, 1.0f, 0, 1000, "dense exp2 fog: everything is the fog colour"},
        {3, 0.05f, 0, 1000, "thin exp2 fog"},
        {2, 0.1f, 0, 1000, "exp fog"},
        {1, 0.01f, 8.6f, 9.5f, "linear fog: the cube's top before it starts, the ground past its end"},
    };
    auto factor = [](const Case& c, float z) {
        switch (c.mode)
        {
        case 1: return std::clamp((c.end - z) / (c.end - c.start), 0.0f, 1.0f);
        case 2: return std::exp(-c.density * z);
        default: return std::exp(-(c.density * z) * (c.density * z));
        }
    };
    const std::pair<int, const char*> lights[] = {
        {Light::kSpot, "spot"}, {Light::kDirectional, "directional"}, {Light::kPoint, "point"}};
    for (Zorva::Material* drawn : {material, reflective})
        for (const auto& [type, name] : lights)
        {
            SCOPED_TRACE(testing::Message() << name << " light on " << drawn->GetShader()->GetShaderName());
            for (MeshRenderer* renderer : renderers)
                renderer->SetMaterial(drawn->GetInstanceID(), 0);
            light->SetType(type);
            light->SetShadowType(0);
            settings->SetUseFog(false);
            const std::vector<std::array<int, 3>> clear = RenderAndProbeColors(probes);
            light->SetIntensity(0.0f);
            const std::vector<std::array<int, 3>> unlit = RenderAndProbeColors(probes);
            light->SetIntensity(0.5f);
            for (size_t i = 0; i < probes.size(); i++)
                EXPECT_GT(clear[i][0], unlit[i][0] + 20) << "the light reaches probe " << i;

            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.what);
                settings->SetUseFog(true);
                settings->SetFogDensity(c.density);
                // The level's fog is always exp2; other modes come from the published properties.
                globals->SetFloat(FastPropertyName("_FogMode"), (float)c.mode);
                globals->SetFloat(FastPropertyName("_FogStart"), c.start);
                globals->SetFloat(FastPropertyName("_FogEnd"), c.end);
                const std::vector<std::array<int, 3>> fogged = RenderAndProbeColors(probes);
                for (size_t i = 0; i < probes.size(); i++)
                {
                    const float f = factor(c, 10.0f - probes[i].y);
                    for (int k = 0; k < 3; k++)
                    {
                        const float expected =
                            f * (float)clear[i][(size_t)k] + (1.0f - f) * 255.0f * fogColor.GetPtr()[k];
                        EXPECT_NEAR(fogged[i][(size_t)k], expected, 4.0f) << "probe " << i << " component " << k;
                    }
                }
            }
            // Fog off again: the picture is as it was.
            settings->SetUseFog(false);
            const std::vector<std::array<int, 3>> after = RenderAndProbeColors(probes);
            for (size_t i = 0; i < probes.size(); i++)
                for (size_t k = 0; k < 3; k++)
                    EXPECT_NEAR(after[i][k], clear[i][k], 1) << "probe " << i << " component " << k;
        }
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// An object lit by pixel lights alone is drawn once per light, the first light's draw bringing
// the object's ambient: in and out of a shadow, and with a second light, the ground has the
// colour it has when each part is drawn on its own. Ambient drawn twice, or a later light
// replacing the first one's draw instead of adding onto it, would show.
TEST_F(BuiltinResourceFileShadows, TheFirstLightsPassBringsTheAmbientAndLaterLightsAdd)
{
    Shader* diffuse = Get<Shader>("Normal-Diffuse.shader");
    ASSERT_NE(diffuse, nullptr);
    Zorva::Material* material = Zorva::Material::CreateMaterial(diffuse, 0);
    world->Own(material);
    material->SetColor(FastPropertyName("_Color"), ColorRGBA(0.6f, 0.5f, 0.4f, 1.0f));
    MakeScene(Get<Zorva::Material>("Default-Diffuse.mat"));
    ASSERT_NE(light, nullptr);
    for (MeshRenderer* renderer : renderers)
        renderer->SetMaterial(material->GetInstanceID(), 0);
    settings->SetAmbientLight(ColorRGBA(0.2f, 0.2f, 0.2f, 1.0f));
    light->SetType(Light::kDirectional);
    light->SetRenderMode(Light::kRenderForcePixel);
    light->SetShadowStrength(1.0f);
    // A second, dimmer directional light whose shadow falls towards +z, away from the probes.
    GameObject* otherObject = world->Make("other light", {"Transform", "Light"});
    Quaternionf aim;
    ASSERT_TRUE(QuaternionFromLookDirection(Vector3f(0, -5, 3), Vector3f(0, 1, 0), aim));
    otherObject->QueryComponent<Transform>()->SetRotation(aim);
    Light* other = otherObject->QueryComponent<Light>();
    other->SetType(Light::kDirectional);
    other->SetRenderMode(Light::kRenderForcePixel);
    other->SetIntensity(0.2f);
    other->SetShadowStrength(1.0f);

    // In the first light's shadow, and in its light (both away from the second light's shadow).
    const std::vector<Vector3f> probes = {Vector3f(-1.2f, 0, 0), Vector3f(1.5f, 0, 0)};
    auto render = [&](bool first, bool second, int firstShadows, int secondShadows) {
        light->SetEnabled(first);
        other->SetEnabled(second);
        light->SetShadowType(firstShadows);
        other->SetShadowType(secondShadows);
        return RenderAndProbeColors(probes);
    };
    // No light: the fixed-function pass, the ambient times the colour, doubled by the texture
    // stage: (0.2 x 0.5) x colour x 2. No sum below saturates.
    const auto ambient = render(false, false, 0, 0);
    const int expectedAmbient[3] = {31, 26, 20};
    for (size_t i = 0; i < probes.size(); i++)
        for (size_t k = 0; k < 3; k++)
            EXPECT_NEAR(ambient[i][k], expectedAmbient[k], 3) << "probe " << i << " component " << k;

    struct Case
    {
        int firstShadows, secondShadows;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, "no shadows: every light drawn in the scene's walk"},
        {1, 0, "the first light shadowed: drawn by the shadow step, the second in the walk"},
        {1, 1, "both shadowed: both drawn by the shadow step"},
        {2, 0, "soft shadows from the first light"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto firstOnly = render(true, false, c.firstShadows, 0);
        const auto secondOnly = render(false, true, 0, c.secondShadows);
        const auto both = render(true, true, c.firstShadows, c.secondShadows);
        for (size_t i = 0; i < probes.size(); i++)
            for (size_t k = 0; k < 3; k++)
            {
                const int lightOne = firstOnly[i][k] - ambient[i][k], lightTwo = secondOnly[i][k] - ambient[i][k];
                EXPECT_GE(lightTwo, 8) << "the second light reaches probe " << i;
                if (i == 0 && c.firstShadows != 0)
                    EXPECT_NEAR(lightOne, 0, 3) << "in the shadow only the ambient is left, component " << k;
                else
                    EXPECT_GE(lightOne, 20) << "the first light reaches probe " << i;
                EXPECT_NEAR(both[i][k], ambient[i][k] + lightOne + lightTwo, 3)
                    << "probe " << i << " component " << k;
            }
    }
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A spot light projects its cookie across its cone. With a cookie clear on its left half and
// opaque on its right, the ground under the clear half gets none of the light and the ground
// under the opaque half all of it (as much as under an opaque cookie); outside the cone's
// square nothing is lit, though the cookie repeats.
TEST_F(BuiltinResourceFileShadows, SpotLightsProjectTheirCookie)
{
    Zorva::Material* material = Get<Zorva::Material>("Default-Diffuse.mat");
    ASSERT_NE(material, nullptr);
    MakeScene(material);
    light->SetType(Light::kSpot);
    light->SetShadowType(0);
    auto makeCookie = [&](bool halves) {
        Texture2D* cookie = new Texture2D();
        EXPECT_TRUE(cookie->InitTexture(16, 16, kTexFormatARGB32, false, 1));
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                cookie->SetPixel(0, x, y, ColorRGBA(1, 1, 1, halves && x < 8 ? 0.0f : 1.0f));
        cookie->Apply();
        world->Own(cookie);
        return cookie;
    };
    Texture2D* halves = makeCookie(true);
    Texture2D* opaque = makeCookie(false);

    // The ground around the cube, each point sorted by where the cone's projection (the
    // cookie's coordinates) takes it.
    const Matrix4x4f toCookie = light->CalculateTextureMatrix(kLightTexSpotProjection, light->GetWorldToLightMatrix());
    enum Where { kClearHalf, kOpaqueHalf, kOutside, kEdge };
    std::vector<Vector3f> points;
    std::vector<Where> where;
    for (float x = -4.0f; x <= 4.0f; x += 0.25f)
        for (float z = -4.0f; z <= 4.0f; z += 0.25f)
        {
            if (std::fabs(x) < 0.8f && std::fabs(z) < 0.8f)
                continue; // the cube hides it
            const Vector3f p(x, 0, z);
            if (light->GetWorldToLightMatrix().MultiplyPoint3(p).z <= 0.1f)
                continue;
            Vector3f uv;
            ASSERT_TRUE(toCookie.PerspectiveMultiplyPoint3(p, uv));
            const bool inside = uv.x > 0.05f && uv.x < 0.95f && uv.y > 0.05f && uv.y < 0.95f;
            const bool outside = uv.x < -0.05f || uv.x > 1.05f || uv.y < -0.05f || uv.y > 1.05f;
            Where w = kEdge;
            if (outside)
                w = kOutside;
            else if (inside && uv.x < 0.4f)
                w = kClearHalf;
            else if (inside && uv.x > 0.6f)
                w = kOpaqueHalf;
            points.push_back(p);
            where.push_back(w);
        }

    light->SetIntensity(0.0f);
    const std::vector<int> unlit = RenderAndProbe(points);
    light->SetIntensity(0.5f);
    light->SetCookie(opaque);
    const std::vector<int> full = RenderAndProbe(points);
    light->SetCookie(halves);
    const std::vector<int> cookied = RenderAndProbe(points);
    int counts[4] = {};
    for (size_t i = 0; i < points.size(); i++)
    {
        SCOPED_TRACE(testing::Message() << "ground at " << points[i].x << ", " << points[i].z);
        counts[where[i]]++;
        switch (where[i])
        {
        case kClearHalf:
            EXPECT_NEAR(cookied[i], unlit[i], 3) << "under the clear half";
            break;
        case kOpaqueHalf:
            EXPECT_GT(full[i], unlit[i] + 8) << "the light reaches the ground";
            EXPECT_NEAR(cookied[i], full[i], 3) << "under the opaque half";
            break;
        case kOutside:
            EXPECT_NEAR(cookied[i], unlit[i], 3) << "outside the cone";
            EXPECT_NEAR(full[i], unlit[i], 3) << "outside the cone";
            break;
        case kEdge: break;
        }
    }
    EXPECT_GT(counts[kClearHalf], 10);
    EXPECT_GT(counts[kOpaqueHalf], 10);
    EXPECT_GT(counts[kOutside], 10);
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The same file on a real driver (the batch player's surfaceless context, llvmpipe on the test
// machines): its textured shaders draw their texture, not black.
class BuiltinResourceFileDrawing : public BuiltinResourceFile
{
protected:
    void SetUp() override
    {
        BuiltinResourceFile::SetUp();
        ASSERT_TRUE(StartHeadlessGfxDevice());
        ASSERT_TRUE(IsEGLContext(MasterGraphicsContext())) << "no surfaceless GL context";
        GetGfxDevice()->SetViewport(0, 0, 16, 16);
    }
    void TearDown() override
    {
        EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        for (Zorva::Material* material : m_Made)
            UnpersistAndDeleteObject(material);
        // The loaded textures leave the device before it goes.
        BuiltinResourceFile::TearDown();
        StopHeadlessGfxDevice();
        SetGLContextBatchMode(false);
        gGL = GLFunctions();
        GetGraphicsCaps() = m_SavedCaps;
    }

    // Applies every pass the scene draws for an object without lights (light modes "VertexOrNone",
    // "PixelOrNone", "None" and "Always") over a quad in white, as a mesh without colours would
    // draw, under a white ambient light; reads the quad's centre. The quad winds clockwise, the
    // front of the engine's faces.
    static std::vector<int> DrawQuad(Zorva::Material& material)
    {
        GfxDevice& device = *GetGfxDevice();
        const float black[4] = {0, 0, 0, 0};
        device.Clear(true, true, black, 1.0f);
        const float white[4] = {1, 1, 1, 1};
        device.SetAmbient(white);
        for (int pass = 0; pass < material.GetPassCount(); pass++)
        {
            const int mode = material.GetShader()->GetPassLightMode(pass);
            if (mode != 1 && mode != 7 && mode != 8 && mode != 9)
                continue;
            if (!material.SetPass(pass))
                continue;
            device.ImmediateBegin(kPrimitiveQuads);
            device.ImmediateColor(1, 1, 1, 1);
            device.ImmediateNormal(0, 0, 1);
            const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
            for (const auto& corner : corners)
            {
                device.ImmediateTexCoordAll((corner[0] + 1) / 2, (corner[1] + 1) / 2, 0.0f);
                device.ImmediateVertex(corner[0], corner[1], 0);
            }
            device.ImmediateEnd();
        }
        unsigned char rgba[4] = {};
        gGL.glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    std::vector<Zorva::Material*> m_Made;
};

TEST_F(BuiltinResourceFileDrawing, TexturedShadersDrawTheirTextureOnAQuad)
{
    LogCapture log;
    // One opaque brown texel, (0.4, 0.3, 0.2), in every texture slot of each shader.
    Texture2D* brown = new Texture2D();
    ASSERT_TRUE(brown->InitTexture(4, 4, kTexFormatARGB32, false, 1));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            brown->SetPixel(0, x, y, ColorRGBA(0.4f, 0.3f, 0.2f, 1.0f));
    brown->Apply();

    struct Case
    {
        const char* name; // a shader, or the shipped material of that name
        int rgb[3];
    } cases[] = {
        // Unlit: the texel as it is, the particles' half tint doubled back.
        {"Flare.shader", {102, 77, 51}},
        {"Particle Add.shader", {102, 77, 51}},
        {"Particle Alpha Blend.shader", {102, 77, 51}},
        {"Default-Particle.mat", {102, 77, 51}},
        // Lit by the white ambient only, doubled: 2 x texel.
        {"Normal-Diffuse.shader", {204, 153, 102}},
        {"Default-Diffuse.mat", {204, 153, 102}},
        // A base that lerps to the decal by the decal's (full) alpha, then lit: the decal doubled.
        {"Decal.shader", {204, 153, 102}},
        // The detail texture doubles the lit colour again: 4 x texel squared.
        {"Normal-DiffuseDetail.shader", {163, 92, 41}},
        // The lightmap times the white main colour, times the base, doubled: 2 x texel squared.
        {"Lightmap-Diffuse.shader", {82, 46, 20}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Zorva::Material* material = nullptr;
        if (std::string(c.name).find(".mat") != std::string::npos)
            material = Get<Zorva::Material>(c.name);
        else if (Shader* shader = Get<Shader>(c.name))
        {
            material = Zorva::Material::CreateMaterial(shader, 0);
            m_Made.push_back(material);
        }
        ASSERT_NE(material, nullptr);
        for (const char* slot : {"_MainTex", "_Detail", "_DecalTex", "_LightMap"})
            material->SetTexture(FastPropertyName(slot), brown);
        const std::vector<int> rgba = DrawQuad(*material);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(rgba[(size_t)i], c.rgb[i], 3) << "component " << i;
    }
    for (Zorva::Material* material : m_Made)
        UnpersistAndDeleteObject(material);
    m_Made.clear();
    UnpersistAndDeleteObject(brown);
    EXPECT_EQ(log.Text(), "");
}
} // namespace
