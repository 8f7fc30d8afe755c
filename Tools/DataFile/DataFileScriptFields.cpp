/*
 * Builds a type tree and the matching byte stream side by side. A field's nodes are added first
 * through Open and Close, then its value is appended, so the bytes follow the order in which the
 * tree is walked. m_Open is the stack of nodes still being built, with the caller's parent at the
 * bottom; new nodes go under its top. An array of nested objects needs one element in the tree but
 * many in the bytes, so the nodes of later elements go to a throwaway tree. Begin and End calls
 * must pair up, innermost first.
 */
#include "Tools/DataFile/DataFileScriptFields.h"

#include <cstring>

namespace
{
// The stored meta flags of script fields: 0x800 on every field, bools 0x900, 0x2000 on the
// value records that carry it; children inherit their parent's.
const UInt32 kField = 0x800;
const UInt32 kBoolField = 0x900;
const UInt32 kValueNode = 0x2000;
const UInt32 kHidden = 0x1;

// flags go to the record's own node and, by inheritance, to its children; childFlags reach only
// the children. A colour written by Floats gets 0x800 | 0x2000 = 0x2800 on its node and 0x2801 on
// r, g, b and a.
struct RecordForm
{
    const char* type;
    int version;
    UInt32 flags;
    UInt32 childFlags;
    std::vector<const char*> children;
};

const RecordForm& Form(HandWrittenFields::FloatRecord record)
{
    // Indexed by the enum value, so the rows must stay in the order of FloatRecord. The number of
    // child names also sets the float count and the byte size: kRect has 4 names, so 4 floats and
    // 16 bytes.
    static const RecordForm kForms[] = {
        {"Vector2f", 1, 0, 0, {"x", "y"}},
        {"Vector3f", 1, kValueNode, 0, {"x", "y", "z"}},
        {"Vector3f", 1, kValueNode, 0, {"x", "y", "z", "w"}},
        {"Rectf", 2, 0, 0, {"x", "y", "width", "height"}},
        {"Quaternionf", 1, kValueNode, 0, {"x", "y", "z", "w"}},
        {"Matrix4x4f", 1, 0, 0, {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                 "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"}},
        {"ColorRGBA", 1, kValueNode, kHidden, {"r", "g", "b", "a"}},
    };
    return kForms[record];
}
} // namespace

int HandWrittenFields::FloatCount(FloatRecord record)
{
    return (int)Form(record).children.size();
}

HandWrittenFields::HandWrittenFields(TypeTree& parent, std::vector<UInt8>& bytes) : m_Bytes(bytes)
{
    m_Open.push_back(&parent);
}

template <class T> void HandWrittenFields::Append(T value)
{
    UInt8 raw[sizeof(T)];
    // Copies the value in the machine's byte order. No padding is added, so after a one-byte bool
    // the next value starts right behind it.
    std::memcpy(raw, &value, sizeof(T));
    m_Bytes.insert(m_Bytes.end(), raw, raw + sizeof(T));
}

// A 32-bit length and then the characters, with no terminator: "abc" takes 4 + 3 = 7 bytes. This
// matches the size and data nodes that StringNode makes.
void HandWrittenFields::AppendText(const std::string& text)
{
    Append<SInt32>((SInt32)text.size());
    m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
}

// Adds a child to the innermost open node and makes it the innermost in turn, so each Open needs a
// Close. A node gets no further sibling while it is open, which keeps the pointers in m_Open
// usable.
TypeTree& HandWrittenFields::Open(const std::string& name, const std::string& type, SInt32 byteSize, UInt32 metaFlags)
{
    TypeTree* father = m_Open.back();
    father->m_Children.emplace_back();
    TypeTree& node = father->m_Children.back();
    node.m_Father = father;
    node.m_Name = name;
    node.m_Type = type;
    node.m_ByteSize = byteSize;
    // The outermost parent is the behaviour's root, whose own flags are not inherited.
    node.m_MetaFlag = metaFlags | (m_Open.size() > 1 ? father->m_MetaFlag : 0);
    m_Open.push_back(&node);
    return node;
}

void HandWrittenFields::Close()
{
    TypeTree* node = m_Open.back();
    m_Open.pop_back();
    // Sizes and numbering from the top of the tree, now that a node is complete.
    TypeTree* root = node;
    // The caller's parent may itself have a father, so the climb goes on to the real top before
    // numbering starts at 0.
    while (root->m_Father != nullptr)
        root = root->m_Father;
    // A size of 1 means that a direct child of the caller's parent was just finished. Waiting for
    // that costs one pass per field instead of one per node, and nodes in a scratch tree, where
    // the stack is deeper, do not start one.
    if (m_Open.size() == 1)
    {
        int index = 0;
        root->RecomputeIndicesAndSizes(index, 0);
    }
}

TypeTree& HandWrittenFields::Leaf(const std::string& name, const std::string& type, SInt32 byteSize, UInt32 metaFlags)
{
    TypeTree& node = Open(name, type, byteSize, metaFlags);
    Close();
    return node;
}

// Leaves the array node open behind its size leaf, so that the caller adds the element node as the
// last child. SwapNativeToOtherByTypeTree relies on that order to find the element.
void HandWrittenFields::OpenArray(UInt32 metaFlags)
{
    TypeTree& array = Open("Array", "Array", -1, metaFlags);
    array.m_IsArray = 1;
    Leaf("size", "SInt32", 4, 0);
}

void HandWrittenFields::CloseArray()
{
    Close();
}

void HandWrittenFields::RecordNode(const std::string& name, FloatRecord record, UInt32 metaFlags)
{
    const RecordForm& form = Form(record);
    TypeTree& node = Open(name, form.type, 4 * (SInt32)form.children.size(), metaFlags | form.flags);
    node.m_Version = form.version;
    for (const char* child : form.children)
        Leaf(child, "float", 4, form.childFlags);
    Close();
}

void HandWrittenFields::StringNode(const std::string& name, UInt32 metaFlags)
{
    Open(name, "string", -1, metaFlags);
    // The flag on the array reaches its children too: under a string with 0x800, the array, size
    // and data nodes all carry 0x801.
    OpenArray(kHidden);
    Leaf("data", "char", 1, 0);
    CloseArray();
    Close();
}

void HandWrittenFields::ReferenceNode(const std::string& name, const std::string& className, UInt32 metaFlags)
{
    Open(name, "PPtr<$" + className + ">", 8, metaFlags);
    Leaf("m_FileID", "SInt32", 4, kHidden);
    Leaf("m_PathID", "SInt32", 4, kHidden);
    Close();
}

void HandWrittenFields::Bool(const std::string& name, bool value)
{
    Leaf(name, "UInt8", 1, kBoolField);
    Append<UInt8>(value ? 1 : 0);
}

void HandWrittenFields::Int(const std::string& name, SInt32 value)
{
    Leaf(name, "int", 4, kField);
    Append(value);
}

void HandWrittenFields::Float(const std::string& name, float value)
{
    Leaf(name, "float", 4, kField);
    Append(value);
}

void HandWrittenFields::Double(const std::string& name, double value)
{
    Leaf(name, "double", 8, kField);
    Append(value);
}

void HandWrittenFields::String(const std::string& name, const std::string& value)
{
    StringNode(name, kField);
    AppendText(value);
}

void HandWrittenFields::Floats(const std::string& name, FloatRecord record, const float* values)
{
    RecordNode(name, record, kField);
    const int count = FloatCount(record);
    // The first four floats appended are values[0], values[4], values[8] and values[12], which
    // belong to the child names e00 to e03.
    if (record == kMatrix4x4)
    {
        // Stored row by row, held column by column.
        for (int row = 0; row < 4; row++)
            for (int column = 0; column < 4; column++)
                Append(values[column * 4 + row]);
        return;
    }
    for (int i = 0; i < count; i++)
        Append(values[i]);
}

void HandWrittenFields::LayerMask(const std::string& name, UInt32 bits)
{
    TypeTree& node = Open(name, "BitField", 4, kField);
    node.m_Version = 2;
    Leaf("m_Bits", "UInt32", 4, kHidden);
    Close();
    Append(bits);
}

void HandWrittenFields::Reference(const std::string& name, const std::string& className, SInt32 fileID,
                                  SInt32 pathID)
{
    ReferenceNode(name, className, kField);
    Append(fileID);
    Append(pathID);
}

void HandWrittenFields::IntArray(const std::string& name, const std::vector<SInt32>& values)
{
    // The element's layout enters the tree once, whatever the count. An empty array still has its
    // data node, and its bytes are just the 4-byte count 0.
    Open(name, "vector", -1, kField);
    OpenArray(0);
    Leaf("data", "int", 4, 0);
    CloseArray();
    Close();
    Append<SInt32>((SInt32)values.size());
    for (SInt32 value : values)
        Append(value);
}

void HandWrittenFields::FloatArray(const std::string& name, const std::vector<float>& values)
{
    Open(name, "vector", -1, kField);
    OpenArray(0);
    Leaf("data", "float", 4, 0);
    CloseArray();
    Close();
    Append<SInt32>((SInt32)values.size());
    for (float value : values)
        Append(value);
}

void HandWrittenFields::StringArray(const std::string& name, const std::vector<std::string>& values)
{
    Open(name, "vector", -1, kField);
    OpenArray(0);
    StringNode("data", 0);
    CloseArray();
    Close();
    Append<SInt32>((SInt32)values.size());
    for (const std::string& value : values)
        AppendText(value);
}

void HandWrittenFields::FloatRecordArray(const std::string& name, FloatRecord record, const std::vector<float>& values)
{
    const size_t width = (size_t)FloatCount(record);
    Open(name, "vector", -1, kField);
    OpenArray(0);
    RecordNode("data", record, 0);
    CloseArray();
    Close();
    // The division rounds down and the loop takes only whole records, so count and bytes agree: 7
    // floats of kVector3 give a count of 2 and 6 floats, and the last one is dropped.
    Append<SInt32>((SInt32)(values.size() / width));
    for (size_t first = 0; first + width <= values.size(); first += width)
    {
        if (record == kMatrix4x4)
        {
            for (int row = 0; row < 4; row++)
                for (int column = 0; column < 4; column++)
                    Append(values[first + (size_t)(column * 4 + row)]);
        }
        else
            for (size_t i = 0; i < width; i++)
                Append(values[first + i]);
    }
}

void HandWrittenFields::ReferenceArray(const std::string& name, const std::string& className,
                                       const std::vector<std::pair<SInt32, SInt32>>& references)
{
    Open(name, "vector", -1, kField);
    OpenArray(0);
    ReferenceNode("data", className, 0);
    CloseArray();
    Close();
    Append<SInt32>((SInt32)references.size());
    for (const auto& reference : references)
    {
        Append(reference.first);
        Append(reference.second);
    }
}

// Adds no bytes of its own: a nested object is stored as its fields, one after the other.
void HandWrittenFields::BeginNested(const std::string& name, const std::string& className)
{
    Open(name, className, -1, kField);
}

void HandWrittenFields::EndNested()
{
    // Keeps the caller's parent on the stack when there is nothing to end.
    if (m_Open.size() > 1)
        Close();
}

void HandWrittenFields::BeginNestedArray(const std::string& name, const std::string& className, SInt32 count)
{
    // Stored under the element class's name, each element as a generic managed object.
    Open(name, className, -1, kField);
    OpenArray(0);
    TypeTree& element = Open("data", "Generic Mono", -1, 0);
    // The count is written as given and not checked against the calls that follow: a count of 3
    // needs NextElement twice.
    Append<SInt32>(count);
    // The buffer size is taken behind the count, so cutting back to it drops only element bytes.
    // The level is the element's index on the stack, 3 when the array lies directly under the
    // parent (parent, vector, array, element).
    m_Arrays.push_back({m_Open.size() - 1, &element, m_Bytes.size(), count, nullptr});
}

void HandWrittenFields::NextElement()
{
    if (m_Arrays.empty())
        return;
    NestedArray& array = m_Arrays.back();
    // The new tree takes the element's place on the stack: nodes land there while bytes still go
    // to m_Bytes. Its flags are copied so that children inherit the same ones.
    array.scratch = std::make_unique<TypeTree>();
    array.scratch->m_MetaFlag = array.element->m_MetaFlag;
    m_Open.resize(array.level);
    m_Open.push_back(array.scratch.get());
}

void HandWrittenFields::EndNestedArray()
{
    if (m_Arrays.empty())
        return;
    NestedArray& array = m_Arrays.back();
    // The real element must be back on the stack before the Close calls, because Close climbs from
    // the popped node to the root and a scratch tree does not lead there.
    m_Open.resize(array.level);
    m_Open.push_back(array.element);
    if (array.count == 0)
        m_Bytes.resize(array.bytesAfterCount);
    // Ends the life of the scratch tree and of the array reference, so neither may be used below.
    m_Arrays.pop_back();
    Close();      // the element
    CloseArray(); // the array
    Close();      // the vector
}
