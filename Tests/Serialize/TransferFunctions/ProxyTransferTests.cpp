/*
 * Checks the type tree that a transfer pass builds from an object: node names, types, byte sizes,
 * meta flags, versions, numbering and offsets. Most tests let BuildClassTypeTree fill a tree from
 * a test object and then compare it as indented text, so one string comparison covers the whole
 * structure. Indices and byte offsets are not part of that text, so they are checked separately.
 * The last test drives ProxyTransfer by hand instead, where the order of the open, align, version
 * and close calls decides what each node receives.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/TransferFunctions/TransferTestClasses.h"

namespace
{
// One line per node: name, type, byte size, meta flags, "array", version when not 1.
void PrintTree(const TypeTree& node, std::string& out, int depth = 0)
{
    // Bounds only the fixed part of a line: snprintf cuts a longer one at 255 characters. The
    // version and the newline are appended to the string afterwards, so they do not count against
    // this limit.
    char line[256];
    // The indent comes from padding an empty string to depth * 2 characters, so the root has none
    // and a node at depth 3 gets six spaces.
    snprintf(line, sizeof(line), "%*s%s %s %d meta 0x%x%s", depth * 2, "", node.m_Name.c_str(), node.m_Type.c_str(),
             node.m_ByteSize, node.m_MetaFlag, node.m_IsArray ? " array" : "");
    out += line;
    if (node.m_Version != 1)
        out += " v" + std::to_string(node.m_Version);
    out += "\n";
    for (const TypeTree& child : node.m_Children)
        PrintTree(child, out, depth + 1);
}

// Starts from an empty string at depth 0, because PrintTree only appends to what it is given.
std::string TreeText(const TypeTree& tree)
{
    std::string text;
    PrintTree(tree, text);
    return text;
}

// Visits a node before its children, the same order in which PrintTree writes lines, so entry i of
// the result belongs to line i of the tree's text.
void CollectIndices(const TypeTree& node, std::vector<int>& out)
{
    out.push_back(node.m_Index);
    for (const TypeTree& child : node.m_Children)
        CollectIndices(child, out);
}

// Compared character by character, so the two-space indents and the final newline count. A size of
// -1 marks a node whose size is not fixed, and it spreads upwards: the map's pair is -1 because
// its first member is a string, while m_Pair is 4 + 4 = 8. Containers hold an Array node with a
// size and a data child, whereas m_Blob is itself the array and has no such level in between.
// Flags can differ between parent and child, as with m_Color at 0x2800 and its channels at 0x2801.
const char* const kTestObjectTree = R"(Base TransferTestObject -1 meta 0x0
  m_Bool bool 1 meta 0x0
  m_BoolAsByte UInt8 1 meta 0x0
  m_Char char 1 meta 0x0
  m_SInt8 SInt8 1 meta 0x0
  m_UInt8 UInt8 1 meta 0x0
  m_SInt16 SInt16 2 meta 0x0
  m_UInt16 UInt16 2 meta 0x0
  m_Int int 4 meta 0x0
  m_SInt32 SInt32 4 meta 0x0
  m_UInt32 UInt32 4 meta 0x0
  m_UnsignedInt unsigned int 4 meta 0x0
  m_Float float 4 meta 0x800
  m_Double double 8 meta 0x0
  m_Mode int 4 meta 0x0
  m_String string -1 meta 0x0
    Array Array -1 meta 0x1 array
      size SInt32 4 meta 0x1
      data char 1 meta 0x1
  m_Shorts vector -1 meta 0x0
    Array Array -1 meta 0x0 array
      size SInt32 4 meta 0x0
      data SInt16 2 meta 0x0
  m_Strings vector -1 meta 0x0
    Array Array -1 meta 0x0 array
      size SInt32 4 meta 0x0
      data string -1 meta 0x0
        Array Array -1 meta 0x1 array
          size SInt32 4 meta 0x1
          data char 1 meta 0x1
  m_Nested vector -1 meta 0x0
    Array Array -1 meta 0x0 array
      size SInt32 4 meta 0x0
      data vector -1 meta 0x0
        Array Array -1 meta 0x0 array
          size SInt32 4 meta 0x0
          data int 4 meta 0x0
  m_Set set -1 meta 0x0
    Array Array -1 meta 0x0 array
      size SInt32 4 meta 0x0
      data int 4 meta 0x0
  m_Map map -1 meta 0x0
    Array Array -1 meta 0x0 array
      size SInt32 4 meta 0x0
      data pair -1 meta 0x0
        first string -1 meta 0x0
          Array Array -1 meta 0x1 array
            size SInt32 4 meta 0x1
            data char 1 meta 0x1
        second vector -1 meta 0x0
          Array Array -1 meta 0x0 array
            size SInt32 4 meta 0x0
            data float 4 meta 0x0
  m_Pair pair 8 meta 0x0
    first int 4 meta 0x0
    second float 4 meta 0x0
  m_Records vector -1 meta 0x0
    Array Array -1 meta 0x0 array
      size SInt32 4 meta 0x0
      data TransferTestRecord -1 meta 0x0
        name string -1 meta 0x0
          Array Array -1 meta 0x1 array
            size SInt32 4 meta 0x1
            data char 1 meta 0x1
        weight float 4 meta 0x0
  m_Reference PPtr<EditorExtension> 8 meta 0x0
    m_FileID SInt32 4 meta 0x1
    m_PathID SInt32 4 meta 0x1
  m_References vector -1 meta 0x0
    Array Array -1 meta 0x0 array
      size SInt32 4 meta 0x0
      data PPtr<EditorExtension> 8 meta 0x0
        m_FileID SInt32 4 meta 0x1
        m_PathID SInt32 4 meta 0x1
  m_Vector2 Vector2f 8 meta 0x0
    x float 4 meta 0x0
    y float 4 meta 0x0
  m_Vector3 Vector3f 12 meta 0x2000
    x float 4 meta 0x2000
    y float 4 meta 0x2000
    z float 4 meta 0x2000
  m_Rotation Quaternionf 16 meta 0x2000
    x float 4 meta 0x2000
    y float 4 meta 0x2000
    z float 4 meta 0x2000
    w float 4 meta 0x2000
  m_Color ColorRGBA 16 meta 0x2800
    r float 4 meta 0x2801
    g float 4 meta 0x2801
    b float 4 meta 0x2801
    a float 4 meta 0x2801
  m_Color32 ColorRGBA 4 meta 0x2000 v2
    rgba UInt32 4 meta 0x2001
  m_Rect Rectf 16 meta 0x0
    x float 4 meta 0x0
    y float 4 meta 0x0
    width float 4 meta 0x0
    height float 4 meta 0x0
  m_Bounds AABB 24 meta 0x0
    m_Center Vector3f 12 meta 0x2000
      x float 4 meta 0x2000
      y float 4 meta 0x2000
      z float 4 meta 0x2000
    m_Extent Vector3f 12 meta 0x2000
      x float 4 meta 0x2000
      y float 4 meta 0x2000
      z float 4 meta 0x2000
  m_Matrix Matrix4x4f 64 meta 0x0
    e00 float 4 meta 0x0
    e01 float 4 meta 0x0
    e02 float 4 meta 0x0
    e03 float 4 meta 0x0
    e10 float 4 meta 0x0
    e11 float 4 meta 0x0
    e12 float 4 meta 0x0
    e13 float 4 meta 0x0
    e20 float 4 meta 0x0
    e21 float 4 meta 0x0
    e22 float 4 meta 0x0
    e23 float 4 meta 0x0
    e30 float 4 meta 0x0
    e31 float 4 meta 0x0
    e32 float 4 meta 0x0
    e33 float 4 meta 0x0
  m_Points vector -1 meta 0x0
    Array Array -1 meta 0x0 array
      size SInt32 4 meta 0x0
      data Vector3f 12 meta 0x2000
        x float 4 meta 0x2000
        y float 4 meta 0x2000
        z float 4 meta 0x2000
  m_Guid GUID 16 meta 0x0
    data[0] UInt32 4 meta 0x0
    data[1] UInt32 4 meta 0x0
    data[2] UInt32 4 meta 0x0
    data[3] UInt32 4 meta 0x0
  m_Mask BitField 4 meta 0x0 v2
    m_Bits UInt32 4 meta 0x1
  m_Blob TypelessData -1 meta 0x1 array
    size SInt32 4 meta 0x1
    data UInt8 1 meta 0x1
)";

TEST(ProxyTransfer, DescribesEveryBasicType)
{
    TransferTestObject object;
    TypeTree tree;
    BuildClassTypeTree(object, tree, 0);
    EXPECT_EQ(TreeText(tree), kTestObjectTree);

    // Every node is numbered in pre-order from 0 and knows its father.
    std::vector<int> indices;
    CollectIndices(tree, indices);
    // Since the indices were collected in pre-order, each must equal its own position. The first
    // mismatch ends the test, as one gap would shift all the later numbers as well.
    for (size_t i = 0; i < indices.size(); i++)
        ASSERT_EQ(indices[i], (int)i);
    EXPECT_EQ(tree.m_Father, nullptr);
    for (const TypeTree& child : tree.m_Children)
        EXPECT_EQ(child.m_Father, &tree);
}

// A node over a real member stores its distance from the object's start and the member's address.
// A node without a place in the object has offset -1, even when its parent has one: m_String has
// an offset, its Array child does not.
TEST(ProxyTransfer, ByteOffsetsPointIntoTheObjectOnly)
{
    // The tree keeps raw addresses into this object, so the object has to live as long as the
    // checks on m_DirectPtr.
    TransferTestObject object;
    TypeTree tree;
    BuildClassTypeTree(object, tree, 0);
    const char* base = reinterpret_cast<const char*>(&object);
    // The nested paths show that offsets are counted from the whole object and not from the
    // enclosing member. The matrix case ties the name e01 to the element that Get(0, 1) returns,
    // whatever the storage order is.
    struct Case
    {
        const char* path;
        const void* field; // null: described over a temporary or outside the object
    } cases[] = {
        {"m_Int", &object.m_Int},
        {"m_Double", &object.m_Double},
        {"m_Vector3.y", &object.m_Vector3.y},
        {"m_Bounds.m_Extent.z", &object.m_Bounds.m_Extent.z},
        {"m_Matrix.e01", &object.m_Matrix.Get(0, 1)},
        {"m_String", &object.m_String},
        {"m_String.Array", nullptr},
        {"m_Shorts.Array.data", nullptr},
        {"m_Reference.m_FileID", nullptr},
        {"m_Blob", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const TypeTree* node = FindTypeTreeNodeByPath(tree, c.path);
        // The node is dereferenced next, so a missing path must stop here. ASSERT leaves the whole
        // test, and the cases after it do not run.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_ByteOffset, c.field ? (SInt32)(static_cast<const char*>(c.field) - base) : -1);
        // For nodes outside the object only the offset of -1 is checked; nothing is required of
        // their m_DirectPtr.
        if (c.field)
        {
            EXPECT_EQ(node->m_DirectPtr, c.field);
        }
    }
    EXPECT_EQ(tree.m_ByteOffset, 0);
}

// With no children the root's size is the sum of nothing, 0, and not the -1 used for sizes that
// vary. The root is still numbered 0.
TEST(ProxyTransfer, ClassWithoutFieldsHasAnEmptyRoot)
{
    TransferTestEmpty object;
    TypeTree tree;
    tree.m_Children.emplace_back(); // a stale tree is replaced
    BuildClassTypeTree(object, tree, 0);
    EXPECT_EQ(TreeText(tree), "Base TransferTestEmpty 0 meta 0x0\n");
    EXPECT_EQ(tree.m_Index, 0);
}

// The flag removes the reference node together with its two children, and the root's size follows:
// 8 + 1 = 9 bytes with it, 1 byte without.
TEST(ProxyTransfer, HierarchyReferencesLeftOutUnderFlag2)
{
    TransferTestBehaviour object;
    TypeTree full, values;
    BuildClassTypeTree(object, full, 0);
    BuildClassTypeTree(object, values, kIgnoreHierarchyReferences);
    EXPECT_EQ(TreeText(full), "Base TransferTestBehaviour 9 meta 0x0\n"
                              "  m_GameObject PPtr<GameObject> 8 meta 0x61\n"
                              "    m_FileID SInt32 4 meta 0x61\n"
                              "    m_PathID SInt32 4 meta 0x61\n"
                              "  m_Enabled UInt8 1 meta 0x1\n");
    EXPECT_EQ(TreeText(values), "Base TransferTestBehaviour 1 meta 0x0\n"
                                "  m_Enabled UInt8 1 meta 0x1\n");
    // The trees share their root name and type and the m_Enabled node, so the comparison has to
    // notice the missing child and the smaller root size.
    EXPECT_FALSE(TypeTreeEqual(full, values));
}

// A path starts below the root, so the root's own name finds nothing, alone or as a prefix. Each
// component between dots must match a child's full name, and a path that goes on past a leaf
// fails.
TEST(ProxyTransfer, FindTypeTreeNodeByPath)
{
    TransferTestObject object;
    TypeTree tree;
    BuildClassTypeTree(object, tree, 0);
    struct Case
    {
        const char* path;
        const char* type; // null: not found
    } cases[] = {
        {"m_Vector3.x", "float"},
        {"m_Pair.second", "float"},
        {"m_Map.Array.data.second.Array.data", "float"},
        {"m_Color32.rgba", "UInt32"},
        {"Base", nullptr},
        {"Base.m_Int", nullptr},
        {"m_Vector3.x.y", nullptr},
        {"m_Vector", nullptr}, // exact length, not a prefix
        {"m_Vector3.", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const TypeTree* node = FindTypeTreeNodeByPath(tree, c.path);
        // Separate branches are needed because a null type means that no node is expected, and
        // then there is nothing to dereference.
        if (c.type == nullptr)
        {
            EXPECT_EQ(node, nullptr);
        }
        else
        {
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->m_Type, c.type);
        }
    }

    // An empty component matches a child with an empty name.
    TypeTree root;
    // The reference stays valid because the next line adds to this child's own list and not to the
    // root's.
    TypeTree& unnamed = root.m_Children.emplace_back();
    unnamed.m_Children.emplace_back().m_Name = "x";
    // The path splits into an empty component and "x", so the search goes through the unnamed
    // child to its child.
    EXPECT_EQ(FindTypeTreeNodeByPath(root, ".x"), &unnamed.m_Children.front());
    // An empty path is one empty component, not zero components, so it yields the unnamed child
    // and not the root.
    EXPECT_EQ(FindTypeTreeNodeByPath(root, ""), &unnamed);
}

TEST(ProxyTransfer, BuilderNumberingAlignmentAndVersions)
{
    TypeTree tree;
    // The flag affects numbering only: the ignored node still appears in the tree, with index -1,
    // and uses up no number.
    ProxyTransfer proxy(tree, kDontNumberIgnoredNodes, nullptr, 0);
    // This node stays open until the last CloseNode, which makes everything transferred in between
    // its child.
    proxy.OpenNode("Base", "Thing", nullptr, 0);
    int a = 0;
    proxy.Transfer(a, "a");
    proxy.Transfer(a, "hidden", kIgnoreInMetaFiles); // not numbered under flag 0x20
    proxy.Transfer(a, "b");

    // Align with the request lowered reports, and still marks the next node only.
    {
        LogCapture log;
        // The mark waits for the next node. It shows up as 0x4000 on "aligned" but not on that
        // vector's Array child, nor on "bytes" after it.
        proxy.Align();
        EXPECT_TRUE(log.Contains("Aligning although alignment flag is off"));
    }
    std::vector<int> values;
    proxy.Transfer(values, "aligned");

    // A raw block raises the request: aligning after it is quiet.
    SInt32 count = 0;
    proxy.TransferTypeless(&count, "bytes", 0);
    {
        // A new capture in its own block leaves out the message from the first Align, so the text
        // can be required to be completely empty.
        LogCapture log;
        proxy.Align();
        EXPECT_EQ(log.Text(), "");
    }
    // Clearing the request does not take back the mark from the Align just made: "versioned" still
    // gets 0x4000 below.
    proxy.ClearAlignmentRequest();
    proxy.OpenNode("versioned", "Versioned", nullptr, 0);
    // Applies to the node that is open now, so it must come between OpenNode and CloseNode. Only
    // "versioned" prints v3, and its parent keeps version 1.
    proxy.SetNodeVersion(3);
    proxy.CloseNode();
    // Closes "Base", matching the first OpenNode. Its size is -1 because it contains a vector and
    // a raw block.
    proxy.CloseNode();

    EXPECT_EQ(TreeText(tree), "Base Thing -1 meta 0x0\n"
                              "  a int 4 meta 0x0\n"
                              "  hidden int 4 meta 0x1000\n"
                              "  b int 4 meta 0x0\n"
                              "  aligned vector -1 meta 0x4000\n"
                              "    Array Array -1 meta 0x0 array\n"
                              "      size SInt32 4 meta 0x0\n"
                              "      data int 4 meta 0x0\n"
                              "  bytes TypelessData -1 meta 0x0 array\n"
                              "    size SInt32 4 meta 0x0\n"
                              "    data UInt8 1 meta 0x0\n"
                              "  versioned Versioned 0 meta 0x4000 v3\n");
    std::vector<int> indices;
    CollectIndices(tree, indices);
    // Twelve nodes but only eleven numbers: "a" is 1, "hidden" is -1 and "b" carries on with 2, up
    // to 10 for "versioned".
    EXPECT_EQ(indices, (std::vector<int>{0, 1, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}
} // namespace
