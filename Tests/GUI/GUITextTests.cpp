// GUI text layout and the cache of laid-out strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/GUI/TextUtil.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/GUI/GUITestSupport.h"

namespace
{
using guitest::TestFont;

// Checks the layout of GUI strings (tabs, wrapping, centring, carets, mesh contents) and the
// lifetime of the cache entries holding them. The fixture gives each test an empty cache and its
// own frame clock. Tests look a string up through the helper, compare carets and vertices with
// sums of the test font's exact advances, and step the clock by hand to age entries.
class GUIText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearCachedTextMeshes();
        m_Time = new TimeManager();
        SetManagerByIndex(ManagerTable::kTimeManager, m_Time);
    }
    void TearDown() override
    {
        // The cache is emptied while the time manager is still registered; the manager is then
        // unregistered before it is deleted, so the table never holds a dangling pointer.
        ClearCachedTextMeshes();
        SetManagerByIndex(ManagerTable::kTimeManager, nullptr);
        UnpersistAndDeleteObject(m_Time);
    }
    // The cache owns the result, so the pointer is good only until the entry is collected or
    // cleared. Inside the tests this name hides the mesh class, hence their ::Mesh.
    CachedTextMesh* Mesh(const char* text, Font* font, int anchor = 0, float wrap = 0.0f)
    {
        return GetCachedTextMesh(UTF16String(text), font, anchor, wrap, 16.0f);
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; i++)
            m_Time->Update();
    }

    TimeManager* m_Time = nullptr;
};

// A pen exactly on a stop still moves on: an advance of 16 puts b at 32, while 15 puts it at 16.
TEST_F(GUIText, ATabMovesToTheNextStopPastThePen)
{
    struct Case
    {
        float advanceOfA, wantB;
    } cases[] = {{10, 16}, {15, 16}, {16, 32}, {20, 32}, {31, 32}};
    for (const Case& c : cases)
    {
        // The text is the same in each case, so only the font can tell the entries apart.
        TestFont font({{'a', c.advanceOfA}});
        CachedTextMesh* mesh = Mesh("a\tb", font.Get());
        EXPECT_EQ(mesh->GetCaretPositions()[2].x, c.wantB) << "a of " << c.advanceOfA;
        // Character i starts at vertex 4 * i, and the tab takes up a quad too, so b begins at
        // vertex 8.
        EXPECT_EQ(mesh->GetMesh()->GetVertices()[2 * 4].x, c.wantB) << "b's quad";
    }
}

TEST_F(GUIText, LookupsFindTheFirstEntryOfTheirKey)
{
    TestFont font;
    CachedTextMesh* centred = Mesh("key", font.Get(), 4);
    EXPECT_EQ(Mesh("key", font.Get(), 4), centred);
    EXPECT_NE(Mesh("key", font.Get(), 0), centred) << "another anchor";
    EXPECT_NE(Mesh("key", font.Get(), 4, 100.5f), Mesh("key", font.Get(), 4, 100.0f)) << "another wrap width";
    EXPECT_NE(Mesh("kez", font.Get(), 4), centred);
    // Anchors 4 and 0 both have an unwrapped entry by now; the one with anchor 4 was made first.
    EXPECT_EQ(Mesh("key", font.Get(), kAnyTextAnchor), centred) << "any anchor: the first made";
    EXPECT_EQ(Mesh("key", nullptr, 4)->GetFontInstanceID(), Mesh("key", nullptr, 4)->GetFontInstanceID());
}

// The hidden meshes, as a script's search for every mesh finds them, but those of the list.
std::vector<SInt32> HiddenMeshes(const std::vector<SInt32>& before = {})
{
    std::vector<SInt32> ids, hidden;
    Object::FindAllDerivedObjects(Mesh::kClassID, &ids);
    for (SInt32 id : ids)
        if (InstanceIDToObject(id)->GetHideFlags() == kHideAndDontSave &&
            std::find(before.begin(), before.end(), id) == before.end())
            hidden.push_back(id);
    // Sorted so that whole lists compare equal whatever order the search returns.
    std::sort(hidden.begin(), hidden.end());
    return hidden;
}

TEST_F(GUIText, AnEntryDrawnInFrameFIsGoneWithItsMeshAtFramePlusSix)
{
    TestFont font;
    const std::vector<SInt32> others = HiddenMeshes();
    // Moves the frame count past 5, so that an entry never marked as used is already old enough to
    // collect.
    Frames(10);
    CachedTextMesh* drawn = Mesh("drawn", font.Get());
    // Ids are kept rather than pointers, because the entries and meshes are destroyed below.
    const SInt32 drawnMesh = drawn->GetMeshInstanceID();
    drawn->MarkUsed();
    const SInt32 lookedUpMesh = Mesh("looked up", font.Get())->GetMeshInstanceID();
    std::vector<SInt32> both{drawnMesh, lookedUpMesh};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(HiddenMeshes(others), both);
    GarbageCollectCachedTextMeshes();
    EXPECT_EQ(GetCachedTextMeshCount(), 1u) << "never drawn: gone once the frame count is past 5";
    EXPECT_EQ(InstanceIDToObject(lookedUpMesh), nullptr);
    // The entry marked in frame 10 must survive collections through frame 15; the sixth step makes
    // its age 6 and drops it.
    for (int i = 1; i <= 5; i++)
    {
        Frames(1);
        GarbageCollectCachedTextMeshes();
        EXPECT_EQ(GetCachedTextMeshCount(), 1u) << "frame f+" << i;
    }
    Frames(1);
    GarbageCollectCachedTextMeshes();
    EXPECT_EQ(GetCachedTextMeshCount(), 0u) << "frame f+6";
    EXPECT_TRUE(HiddenMeshes(others).empty());
    CachedTextMesh* again = Mesh("drawn", font.Get());
    EXPECT_NE(again->GetMeshInstanceID(), drawnMesh) << "rebuilt with a new mesh on the next lookup";
    ClearCachedTextMeshes();
    EXPECT_TRUE(HiddenMeshes(others).empty()) << "a level load takes the meshes with the entries";
}

TEST_F(GUIText, TheMeshHoldsAQuadPerCharacterAndTrianglesForPrintableOnes)
{
    TestFont font;
    CachedTextMesh* entry = Mesh("a b\n", font.Get());
    ::Mesh* mesh = entry->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVertexCount(), 16);
    EXPECT_EQ(mesh->GetUV().size(), 16u);
    ASSERT_EQ(mesh->GetSubMeshCount(), 1);
    std::vector<SInt32> triangles;
    mesh->GetSubMeshTriangles(triangles, 0);
    // Only characters 0 and 2 have triangles, based at vertices 0 and 8; the space and the newline
    // keep their vertices, so indexing by character holds.
    EXPECT_EQ(triangles, (std::vector<SInt32>{1, 2, 0, 2, 3, 0, 9, 10, 8, 10, 11, 8}));
    // Destroyed from outside (a script finds every mesh): laid out again at the next use.
    UnpersistAndDeleteObject(mesh);
    ::Mesh* rebuilt = entry->GetMesh();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetVertexCount(), 16);
    // Past what 16-bit indices reach, the mesh keeps the first characters; the carets all.
    CachedTextMesh* longText = Mesh(std::string(CachedTextMesh::kMaxMeshCharacters + 5, 'a').c_str(), font.Get());
    EXPECT_EQ(longText->GetMesh()->GetVertexCount(), CachedTextMesh::kMaxMeshCharacters * 4);
    // One caret per character plus one after the last: the 5 extra characters make it 6 over the
    // limit.
    EXPECT_EQ(longText->GetCaretPositions().size(), (size_t)CachedTextMesh::kMaxMeshCharacters + 6);
}

TEST_F(GUIText, WrappingBreaksLongWordsAndMovesShortOnes)
{
    TestFont font;
    // "aaa " ends at 34; eight more letters would end at 114.
    CachedTextMesh* shortWord = Mesh("aaa aaaaaaaa", font.Get(), 0, 100.0f);
    EXPECT_EQ(shortWord->GetCaretPositions()[4].x, 0.0f);
    EXPECT_EQ(shortWord->GetCaretPositions()[4].y, 10.0f);
    // The second line is the widest: eight letters of 10.
    EXPECT_EQ(shortWord->GetBounds().width, 80.0f);
    EXPECT_EQ(shortWord->GetBounds().height, 20.0f);
    // Twelve letters from the start of the line: the eleventh crosses 100.
    CachedTextMesh* longWord = Mesh("aaaaaaaaaaaa", font.Get(), 0, 100.0f);
    // Ten letters end at exactly 100 and still fit; only a letter ending past the width wraps.
    EXPECT_EQ(longWord->GetCaretPositions()[9].y, 0.0f);
    EXPECT_EQ(longWord->GetCaretPositions()[10].x, 0.0f);
    EXPECT_EQ(longWord->GetCaretPositions()[10].y, 10.0f);
    EXPECT_EQ(longWord->GetMesh()->GetVertices()[11 * 4].x, 10.0f);
}

TEST_F(GUIText, CentredLinesCentreOnTheAnchorAndCaretsHitTestPerLine)
{
    TestFont font;
    CachedTextMesh* mesh = Mesh("aa\naaaa", font.Get(), 1);
    EXPECT_EQ(mesh->GetBounds().x, -20.0f);
    EXPECT_EQ(mesh->GetBounds().width, 40.0f);
    EXPECT_EQ(mesh->GetMesh()->GetVertices()[0].x, -10.0f);
    // Character 3 opens the second line, since the newline counts as character 2.
    EXPECT_EQ(mesh->GetMesh()->GetVertices()[3 * 4].x, -20.0f);
    // In a rect at (100, 50), 200 wide: the anchor point is at x 200.
    const Rectf rect(100, 50, 200, 40);
    EXPECT_EQ(mesh->GetTextOrigin(rect).x, 200.0f);
    // The nearest caret on the line under the point wins: x 196 is 4 left of the anchor, closer to
    // the caret at 0 than to the one at -10. Past the end of the first line the answer is 2,
    // before the newline, not 3.
    struct Case
    {
        float x, y;
        int index;
    } cases[] = {{150, 55, 0}, {250, 55, 2}, {196, 55, 1}, {150, 65, 3}, {250, 65, 7}, {201, 65, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(mesh->GetCursorIndex(rect, Vector2f(c.x, c.y)), c.index) << c.x << ", " << c.y;
    // Indices out of range clamp to the first and last caret, 0 and 7 for these seven characters.
    EXPECT_EQ(mesh->GetCursorPosition(rect, -1).x, mesh->GetCursorPosition(rect, 0).x);
    EXPECT_EQ(mesh->GetCursorPosition(rect, 99).x, mesh->GetCursorPosition(rect, 7).x);
}

// Even with no characters there is a line's height and one caret, so a cursor has a place to go.
TEST_F(GUIText, AnEmptyTextIsOneEmptyLine)
{
    TestFont font;
    CachedTextMesh* mesh = Mesh("", font.Get());
    EXPECT_EQ(mesh->GetBounds().height, 10.0f);
    ASSERT_EQ(mesh->GetCaretPositions().size(), 1u);
    EXPECT_EQ(mesh->GetCaretPositions()[0].x, 0.0f);
}
} // namespace
