// A terrain drawn for real: the heightmap's patch mesh with the built-in base-map terrain
// shader and the splat database's base map, on llvmpipe, probed where the hill stands and
// where it does not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Camera/GLWorldSupport.h"
#include "Tests/Common/TempFolder.h"

namespace
{
// Width and height of the render target in pixels. The outline scan in the test also uses it as
// the row length when it indexes the RGBA bytes.
const int kFrameSize = 64;

// Fixture that adds the built-in resources to a GL world: a persistent manager over a temporary
// folder reads the file named by the environment, and objects passed to Own are deleted at the end
// of the test.
class TerrainRenderGLTest : public scenetest::GLWorldTest
{
protected:
    TerrainRenderGLTest() : GLWorldTest(kFrameSize, kFrameSize) {}
    void SetUp() override
    {
        GLWorldTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before anything is built on the GL world.
        if (IsSkipped() || HasFatalFailure())
            return;
        const char* shipped = std::getenv("ZORVA_BUILTIN_RESOURCES");
        // A failed assertion returns with m_Manager still null, which TearDown takes as the sign
        // that no built-in resources were registered.
        ASSERT_NE(shipped, nullptr) << "ZORVA_BUILTIN_RESOURCES names the built file";
        m_Manager = new PathNamePersistentManager(m_Temp.Path(), 0, 8);
        InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
        m_Manager->SetBuiltinResourcesPath(shipped);
        GetBuiltinResources().Clear();
        RegisterBuiltinResources(GetBuiltinResources());
    }
    void TearDown() override
    {
        // Newest first: the mesh and the material go before the textures, and the terrain, owned
        // first, goes last. IDs are stored instead of pointers, so each object is looked up only
        // when its turn comes.
        for (auto i = m_Objects.rbegin(); i != m_Objects.rend(); ++i)
            UnpersistAndDeleteObject(InstanceIDToObject(*i));
        if (m_Manager != nullptr)
        {
            // The resources are cleared and the base world is taken down while the manager still
            // exists; it is deleted only after both.
            GetBuiltinResources().Clear();
            GLWorldTest::TearDown();
            delete m_Manager;
            return;
        }
        GLWorldTest::TearDown();
    }
    template <class T> T* Own(T* object)
    {
        // The pointer is handed straight back, so a creation can be wrapped in place.
        m_Objects.push_back(object->GetInstanceID());
        return object;
    }

    TempFolder m_Temp{"terrainrender"};
    PersistentManager* m_Manager = nullptr;
    std::vector<SInt32> m_Objects;
};

// Rows of the 17 x 17 patch as one strip, joined by repeated indices.
std::vector<UInt16> PatchStrip()
{
    std::vector<UInt16> strip;
    // Sixteen bands of quads, each 17 pairs of a vertex and the one in the next row. The last
    // index of a band and the first of the next are doubled: band 0 ends 16, 33, 33 and band 1
    // begins 17, 17, 34, so the triangles between them have no area. Band 0 adds 35 indices and
    // each later one 36, 575 in total. Every band's first real pair thus starts at an even
    // position (0, 36, 72), which keeps the winding the same in all bands.
    for (int t = 0; t < 16; t++)
    {
        if (t > 0)
            strip.push_back((UInt16)(t * 17));
        for (int i = 0; i < 17; i++)
        {
            strip.push_back((UInt16)(t * 17 + i));
            strip.push_back((UInt16)((t + 1) * 17 + i));
        }
        strip.push_back((UInt16)((t + 1) * 17 + 16));
    }
    return strip;
}

TEST_F(TerrainRenderGLTest, AHillIsDrawnWithItsBaseMap)
{
    TerrainData* terrain = Own(new TerrainData());
    Heightmap& map = terrain->GetHeightmap();
    map.SetResolution(33);
    map.SetSize(Vector3f(32.0f, 16.0f, 32.0f));
    std::vector<float> hill(33 * 33);
    // A cone centred on sample (16, 16) that falls to zero 12 samples out: sample (16, 10) is 6
    // away and gets 0.5, sample (16, 4) gets 0. With a height of 16 the peak stands at y = 16.
    for (int y = 0; y < 33; y++)
        for (int x = 0; x < 33; x++)
            hill[(size_t)y * 33 + (size_t)x] =
                std::max(0.0f, 1.0f - std::hypot((float)x - 16.0f, (float)y - 16.0f) / 12.0f);
    ASSERT_TRUE(map.SetHeights(0, 0, 33, 33, hill.data(), false));

    // One green layer: the base map is that green wherever the layer has its full weight.
    Texture2D* green = Own(new Texture2D());
    ASSERT_TRUE(green->InitTexture(4, 4, kTexFormatARGB32, false, 1));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            green->SetPixel(0, x, y, ColorRGBA(0.1f, 0.8f, 0.2f, 1.0f));
    green->Apply();
    SplatPrototype layer;
    layer.texture = green;
    terrain->GetSplatDatabase().SetAlphamapResolution(16);
    terrain->GetSplatDatabase().SetBaseMapResolution(16);
    terrain->GetSplatDatabase().SetSplatPrototypes({layer});
    ASSERT_NE(terrain->GetSplatDatabase().GetBasemap(), nullptr);
    // The alpha texture is put on the list as well, so TearDown deletes it ahead of the terrain.
    Own(terrain->GetSplatDatabase().GetAlphaTexture(0));

    Shader* shader = GetBuiltinResources().GetResource<Shader>("TerrainShaders/Splats/BaseMapVertexLit.shader", 15);
    ASSERT_NE(shader, nullptr);
    Zorva::Material* material = Own(Zorva::Material::CreateMaterial(shader, 0));
    material->SetTexture(FastPropertyName("_MainTex"), terrain->GetSplatDatabase().GetBasemap());
    settings->SetAmbientLight(ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f));

    Mesh* patch = Own(new Mesh());
    const std::vector<UInt16> strip = PatchStrip();
    ASSERT_TRUE(map.UpdatePatchMesh(*patch, 0, 0, map.GetLevels(), true, strip.data(), (int)strip.size()));
    patch->RecalculateBounds();
    GameObject* ground = world->Make("terrain", {"Transform", "MeshFilter", "MeshRenderer"});
    ground->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(patch));
    MeshRenderer* renderer = ground->QueryComponent<MeshRenderer>();
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(material->GetInstanceID(), 0);

    // From the front (looking along +z) over a dark blue clear.
    Camera* camera = MakeTargetCamera(Vector3f(16.0f, 8.0f, -30.0f), 10.0f, ColorRGBA(0.1f, 0.1f, 0.3f, 1.0f));
    const std::vector<UInt8> rgba = RenderTarget();
    // Seen from the front, the cone's outline at x is 16 * (1 - |x - 16| / 12) high. The point
    // (16, 8) is therefore inside it, 17.5 is over the peak, and x = 2 lies 14 from the centre,
    // beyond the foot.
    const UInt8* slope = PixelAt(rgba, *camera, Vector3f(16.0f, 8.0f, 0.0f));
    const UInt8* above = PixelAt(rgba, *camera, Vector3f(16.0f, 17.5f, 0.0f));
    const UInt8* beside = PixelAt(rgba, *camera, Vector3f(2.0f, 6.0f, 0.0f));
    // The hill: the base map's green (25, 203, 50) under the ambient light.
    EXPECT_GT(slope[1], 60);
    // Ratios hold whatever the brightness of a grey light: 203 is about 8 times 25 and 4 times 50,
    // so a factor of 3 leaves room for rounding.
    EXPECT_GT(slope[1], 3 * slope[0]);
    EXPECT_GT(slope[1], 3 * slope[2]);
    // Above the top and beside the hill's foot: the clear colour.
    for (const UInt8* clear : {above, beside})
    {
        // The clear colour in bytes: 0.1 * 255 is 25.5 and 0.3 * 255 is 76.5.
        EXPECT_NEAR(clear[0], 26, 2);
        EXPECT_NEAR(clear[1], 26, 2);
        EXPECT_NEAR(clear[2], 77, 2);
    }
    // The outline follows the heights: the column at x = 16 is hill up to about 16.
    int topRow = -1;
    const int column = (int)camera->WorldToScreenPoint(Vector3f(16.0f, 0.0f, 0.0f)).x;
    // Keeps the highest row whose green passes 60; the clear colour's green of about 26 cannot.
    // With no such row, topRow stays -1.
    for (int row = 0; row < kFrameSize; row++)
        if (rgba[((size_t)row * kFrameSize + (size_t)column) * 4 + 1] > 60)
            topRow = row;
    // Depth 30 leads from the camera at z = -30 to the plane z = 0, where the probes above lie
    // too.
    const float topHeight = camera->ScreenToWorldPoint(Vector3f((float)column, (float)topRow, 30.0f)).y;
    EXPECT_NEAR(topHeight, 16.0f, 0.75f);
}
} // namespace
