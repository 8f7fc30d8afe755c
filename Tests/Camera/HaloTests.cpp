// Halos on the recording device: the records and handles of the level's halo manager, and the
// fans it writes into the dynamic vertex buffer for the current camera: which halos, where,
// in which colour, and how many at most.
#include <gtest/gtest.h>

#include <iterator>

#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Camera/EffectTestSupport.h"
#include "Tests/Common/TransferTestHelpers.h"

namespace
{
// Feeds records to a halo manager and reads back the triangle strip it draws for the current
// camera. AddAt makes a record, and DrawnHalos calls RenderObject and cuts the captured vertices
// into groups of 21. The capture list is shared and keeps growing, so it has to be cleared before
// a draw that is to be counted. The manager sits in the manager table from construction on, which
// is how halo components and lights in the later tests reach the same record list. Further tests
// cover handle numbering, layer masks, the draw limit and the stored form of a halo.
class HaloTest : public effecttest::EffectTest
{
protected:
    HaloTest()
    {
        manager = static_cast<HaloManager*>(Object::CreateInstanceOfClass(ClassID_HaloManager));
        SetManagerByIndex(ManagerTable::kHaloManager, manager);
    }
    ~HaloTest() override
    {
        // The slot is cleared before the object is deleted, so the table does not point at a dead
        // manager. This body runs before the base fixture's destructor, so the slot is already
        // null when the world goes.
        SetManagerByIndex(ManagerTable::kHaloManager, nullptr);
        UnpersistAndDeleteObject(manager);
    }

    // A record at world depth d in front of the camera (view depth -d).
    int AddAt(float x, float y, float d, float size, ColorRGBA32 color = ColorRGBA32(128, 128, 128, 255),
              UInt32 layers = 1)
    {
        // AddHalo makes a record with default values; UpdateHalo then finds it by handle and fills
        // it in. The default layers value 1 is the bit of layer 0.
        const int handle = manager->AddHalo();
        manager->UpdateHalo(handle, Vector3f(x, y, d), color, size, layers);
        return handle;
    }
    // The drawn strip, cut into the 21 vertices of each halo.
    std::vector<std::vector<EffectVertex>> DrawnHalos()
    {
        Draws().clear();
        manager->RenderObject(3000);
        std::vector<std::vector<EffectVertex>> halos;
        // When no halo qualifies, the manager issues no draw at all, so the empty list stands for
        // "nothing drawn".
        if (Draws().empty())
            return halos;
        EXPECT_EQ(Draws().size(), 1u);
        EXPECT_EQ(Draws()[0].mode, (GLenum)GL_TRIANGLE_STRIP);
        const std::vector<EffectVertex>& v = Draws()[0].vertices;
        EXPECT_EQ(v.size() % 21, 0u);
        // The bound i + 21 <= size leaves out an incomplete tail, so a wrong vertex count fails
        // the check above without reading past the end.
        for (size_t i = 0; i + 21 <= v.size(); i += 21)
            halos.emplace_back(v.begin() + (std::ptrdiff_t)i, v.begin() + (std::ptrdiff_t)i + 21);
        return halos;
    }

    HaloManager* manager;
};
} // namespace

TEST_F(HaloTest, HandlesFollowTheLastRecordAndSurviveDeletions)
{
    EXPECT_EQ(manager->AddHalo(), 1);
    EXPECT_EQ(manager->AddHalo(), 2);
    EXPECT_EQ(manager->AddHalo(), 3);
    manager->DeleteHalo(1);
    // An unknown handle must leave the list alone: neither the delete nor the update below may
    // remove, change or create a record.
    manager->DeleteHalo(17); // no such record
    manager->UpdateHalo(17, Vector3f(1, 2, 3), ColorRGBA32(1, 2, 3, 4), 9.0f, 8);
    ASSERT_EQ(manager->GetHalos().size(), 2u);
    EXPECT_EQ(manager->GetHalos()[0].handle, 2);
    EXPECT_EQ(manager->GetHalos()[1].handle, 3);
    // A new handle is the last record's handle plus one, and 1 for an empty list. After the
    // deletion the list holds 2 and 3, so the next is 4 although two records remain.
    EXPECT_EQ(manager->AddHalo(), 4);
    const HaloManager::HaloRecord& fresh = manager->GetHalos().back();
    EXPECT_EQ(fresh.color, ColorRGBA32(0, 0, 0, 255));
    EXPECT_EQ(fresh.size, 1.0f);
    EXPECT_EQ(fresh.layers, 1u);
}

TEST_F(HaloTest, HalosFadeInOverTheLastRadiusBeforeTheCamera)
{
    struct Case
    {
        float depth; // in front of the camera
        bool drawn;
        ColorRGBA32 color;
    };
    // Opacity is o = depth x 255 / size - 255, capped at 255. With size 5, depth 25 gives 1020 and
    // is capped, while depth 4 gives -51 and the halo is dropped. At depth 7 the grey becomes 128
    // x 102 / 255, about 51; the alpha is expected one below o. At o = 0 the halo is still drawn,
    // with all bytes zero.
    const Case cases[] = {
        {7, true, ColorRGBA32(51, 51, 51, 101)},     // o = round(7 x 255 / 5 - 255) = 102
        {10, true, ColorRGBA32(128, 128, 128, 255)}, // two radii away: full colour
        {25, true, ColorRGBA32(128, 128, 128, 255)},
        {5, true, ColorRGBA32(0, 0, 0, 0)}, // exactly one radius: o = 0
        {4, false, ColorRGBA32()},          // closer than its radius
        {-3, false, ColorRGBA32()},         // behind the camera
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.depth);
        const int handle = AddAt(0, 0, c.depth, 5.0f);
        const std::vector<std::vector<EffectVertex>> halos = DrawnHalos();
        ASSERT_EQ(halos.size(), c.drawn ? 1u : 0u);
        if (c.drawn)
        {
            for (const EffectVertex& v : halos[0])
                EXPECT_EQ(v.color, c.color) << (int)v.color.r << " " << (int)v.color.a;
        }
        // The record goes before the next case, which counts on finding at most one halo in the
        // draw.
        manager->DeleteHalo(handle);
    }
}

TEST_F(HaloTest, EachHaloIsAFanOfEightTrianglesAroundItsPulledInCentre)
{
    AddAt(1, 2, 20, 3.0f);
    const std::vector<std::vector<EffectVertex>> halos = DrawnHalos();
    ASSERT_EQ(halos.size(), 1u);
    const std::vector<EffectVertex>& v = halos[0];
    // Ring corners left, lower left, bottom, lower right, right, upper right, top, upper left,
    // left, each followed by the centre.
    const float ring[9][4] = {{-3, 0, 0, 0.5f}, {-3, -3, 0, 0},  {0, -3, 0.5f, 0}, {3, -3, 1, 0},   {3, 0, 1, 0.5f},
                              {3, 3, 1, 1},     {0, 3, 0.5f, 1}, {-3, 3, 0, 1},    {-3, 0, 0, 0.5f}};
    // The centre stands at 0 and 1, after each ring corner, and again at 20: 12 centres and 9
    // corners make 21 vertices. Of the strip's 19 triangles, eight have area. The doubled centres
    // at both ends mean that neighbouring halos in one strip are joined by triangles without area.
    for (int i : {0, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 20})
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, 1.0f);
        EXPECT_FLOAT_EQ(v[i].y, 2.0f);
        // View space looks down -z, so adding a third of the size moves the centre towards the
        // camera, here from -20 to -19.001. The ring stays at -20, and x and y are not shifted.
        EXPECT_FLOAT_EQ(v[i].z, -20.0f + 0.333f * 3.0f);
        EXPECT_FLOAT_EQ(v[i].u, 0.5f);
        EXPECT_FLOAT_EQ(v[i].v, 0.5f);
    }
    for (int k = 0; k < 9; k++)
    {
        SCOPED_TRACE(k);
        // Ring corner k sits at index 2 + 2k, from 2 to 18. The size is the half width of the
        // square: size 3 reaches from x = -2 to x = 4 around x = 1. The first and last corners are
        // equal, which closes the fan.
        const EffectVertex& r = v[2 + 2 * k];
        EXPECT_FLOAT_EQ(r.x, 1.0f + ring[k][0]);
        EXPECT_FLOAT_EQ(r.y, 2.0f + ring[k][1]);
        EXPECT_FLOAT_EQ(r.z, -20.0f);
        EXPECT_FLOAT_EQ(r.u, ring[k][2]);
        EXPECT_FLOAT_EQ(r.v, ring[k][3]);
    }
}

TEST_F(HaloTest, ACameraDrawsOnlyTheLayersItsCullingMaskHolds)
{
    AddAt(0, 0, 10, 1.0f, ColorRGBA32(10, 10, 10, 255), 1u << 3);
    AddAt(0, 0, 10, 1.0f, ColorRGBA32(20, 20, 20, 255), 1u << 4);
    // The mask loses bit 3, so the record with red 10 is skipped and red 20 identifies the
    // survivor. At depth 10 and size 1 both are at full colour, so the bytes arrive unscaled.
    camera->SetCullingMask(~(1u << 3));
    std::vector<std::vector<EffectVertex>> halos = DrawnHalos();
    ASSERT_EQ(halos.size(), 1u);
    EXPECT_EQ(halos[0][0].color.r, 20);

    Camera* other = world.MakeCamera("other");
    // The mask is taken from the current camera at draw time. Culling for the first camera has
    // left both records in place, so this one draws two.
    world.renderManager->SetCurrentCamera(other);
    EXPECT_EQ(DrawnHalos().size(), 2u);
}

TEST_F(HaloTest, HalosPastTheLimitAreNotDrawn)
{
    for (int i = 0; i < HaloManager::kMaxDrawnHalos; i++)
        AddAt(0, 0, 10, 1.0f);
    // The record beyond the limit is red, so the colour loop below shows which one was left out:
    // the last added, not an earlier one.
    AddAt(0, 0, 10, 1.0f, ColorRGBA32(255, 0, 0, 255));
    ASSERT_EQ(manager->GetHalos().size(), 3121u);
    Draws().clear();
    manager->RenderObject(3000);
    ASSERT_EQ(Draws().size(), 1u);
    // 3120 halos of 21 vertices make 65520; the extra record is stored but adds nothing to the
    // draw.
    ASSERT_EQ(Draws()[0].vertices.size(), 65520u);
    for (const EffectVertex& v : Draws()[0].vertices)
        ASSERT_EQ(v.color, ColorRGBA32(128, 128, 128, 255));
}

TEST_F(HaloTest, ManagersDrawInTheTransparentQueueAndComponentsKeepTheirRecordsCurrent)
{
    const RenderManager::RenderableMap& map = world.renderManager->GetRenderables();
    auto at = map.begin();
    // The map is keyed by queue, so the manager is searched for by value, as the Renderable base
    // pointer the map holds.
    while (at != map.end() && at->second != static_cast<Renderable*>(manager))
        ++at;
    ASSERT_NE(at, map.end());
    EXPECT_EQ(at->first, 3000);

    GameObject* go = world.Make("glow", {"Transform"});
    // Layer and position are set before the component is added, so its record can be checked for
    // them straight away.
    go->SetLayer(5);
    go->QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
    GameObjectUtility::AddComponentByName(*go, "Halo", nullptr);
    Halo* halo = go->QueryComponent<Halo>();
    ASSERT_NE(halo->GetHandle(), 0);
    // This points into the manager's vector and holds until records are added or removed, so the
    // later checks fetch back() again.
    const HaloManager::HaloRecord* record = &manager->GetHalos().back();
    EXPECT_EQ(record->handle, halo->GetHandle());
    EXPECT_EQ(record->position, Vector3f(1, 2, 3));
    EXPECT_EQ(record->color, ColorRGBA32(128, 128, 128, 255));
    EXPECT_EQ(record->size, 5.0f);
    EXPECT_EQ(record->layers, 1u << 5);

    // Colour and size reach the record at the next refresh.
    halo->SetSize(2.0f);
    // The setter alone leaves the record at 5; moving the transform below triggers the refresh
    // that carries the size over along with the position.
    EXPECT_EQ(manager->GetHalos().back().size, 5.0f);
    go->QueryComponent<Transform>()->SetPosition(Vector3f(4, 5, 6));
    EXPECT_EQ(manager->GetHalos().back().size, 2.0f);
    EXPECT_EQ(manager->GetHalos().back().position, Vector3f(4, 5, 6));

    // A light's halo is a record of the same manager.
    settings->SetHaloStrength(0.5f);
    Light* light = world.Make("lamp", {"Transform", "Light"})->QueryComponent<Light>();
    light->SetDrawHalo(true);
    EXPECT_EQ(manager->GetHalos().back().handle, light->GetHaloHandle());
    EXPECT_EQ(manager->GetHalos().size(), 2u);

    // Disabling either owner takes its record out of the manager, so the list ends up empty.
    halo->SetEnabled(false);
    light->SetEnabled(false);
    EXPECT_TRUE(manager->GetHalos().empty());
}

TEST_F(HaloTest, TheStoredColourKeepsItsByteOrderInEitherFileOrder)
{
    Halo* halo = world.Make("glow", {"Transform", "Halo"})->QueryComponent<Halo>();
    // Four different bytes make any reordering visible after the round trip.
    halo->SetColor(ColorRGBA32(10, 20, 30, 40));
    halo->SetSize(2.5f);
    TypeTree tree;
    BuildClassTypeTree(*halo, tree, 0);
    ASSERT_EQ(tree.m_Children.size(), 4u);
    EXPECT_EQ(DescribeTreeWithMetaFlags(*std::next(tree.m_Children.begin(), 2)),
              "m_Color ColorRGBA 10240\n  rgba UInt32 10241\n");
    EXPECT_EQ(DescribeNode(tree.m_Children.back()), "m_Size float 4 0x800");

    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        std::vector<UInt8> bytes;
        if (swapped)
            SaveObjectToBytesSwapped(*halo, bytes, 0);
        else
            SaveObjectToBytes(*halo, bytes, 0);
        // A new object for each byte order keeps values read in the first pass from hiding a
        // failure in the second.
        Halo* copy = static_cast<Halo*>(Object::CreateInstanceOfClass(ClassID_Halo));
        world.Own(copy);
        MemoryReadCursor cursor(bytes);
        if (swapped)
        {
            // The reader has to match the writer's byte order. The size 2.5 comes back right when
            // its bytes are swapped, while the colour must still have red 10 first.
            SwappedBinaryReadTransfer reader(cursor, 0);
            copy->TransferFields(reader);
        }
        else
        {
            BinaryReadTransfer reader(cursor, 0);
            copy->TransferFields(reader);
        }
        EXPECT_EQ(copy->GetColor(), ColorRGBA32(10, 20, 30, 40));
        EXPECT_EQ(copy->GetSize(), 2.5f);
    }
}
