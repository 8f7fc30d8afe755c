#pragma once
// Script fields written by hand: type-tree nodes appended under a node and the bytes they
// describe appended to a buffer, in the stored forms the player reads script fields in. No
// transfer code is involved, so data made with it checks the reader on its own; the sample
// tool uses it for the script fields of scene descriptions.
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Serialize/TypeTree.h"

class HandWrittenFields
{
public:
    // The records of float values a script field can hold.
    enum FloatRecord
    {
        kVector2,
        kVector3,
        kVector4,
        kRect,
        kQuaternion,
        kMatrix4x4,
        kColor,
    };
    static int FloatCount(FloatRecord record);

    // Nodes go under 'parent' (usually the root of a behaviour's tree), bytes at the end of
    // 'bytes', in the machine's byte order.
    HandWrittenFields(TypeTree& parent, std::vector<UInt8>& bytes);

    void Bool(const std::string& name, bool value);
    void Int(const std::string& name, SInt32 value);
    void Float(const std::string& name, float value);
    void Double(const std::string& name, double value);
    void String(const std::string& name, const std::string& value);
    // 'values' holds FloatCount(record) floats; a matrix column by column.
    void Floats(const std::string& name, FloatRecord record, const float* values);
    void LayerMask(const std::string& name, UInt32 bits);
    // A reference to an object of a script-visible class, as stored (file ID, path ID).
    void Reference(const std::string& name, const std::string& className, SInt32 fileID, SInt32 pathID);

    void IntArray(const std::string& name, const std::vector<SInt32>& values);
    void FloatArray(const std::string& name, const std::vector<float>& values);
    void StringArray(const std::string& name, const std::vector<std::string>& values);
    // 'values' holds count x FloatCount(record) floats; Vector3, Quaternion, Matrix4x4 or Color.
    void FloatRecordArray(const std::string& name, FloatRecord record, const std::vector<float>& values);
    void ReferenceArray(const std::string& name, const std::string& className,
                        const std::vector<std::pair<SInt32, SInt32>>& references);

    // The fields written between these two belong to a nested serializable object.
    void BeginNested(const std::string& name, const std::string& className);
    void EndNested();

    // An array of nested serializable objects: the fields written after BeginNestedArray are
    // those of the first element; NextElement starts the next one (the same fields again, in
    // the same order); EndNestedArray closes the array. With a count of 0 the fields are
    // still written once, for the tree, and their bytes dropped.
    void BeginNestedArray(const std::string& name, const std::string& className, SInt32 count);
    void NextElement();
    void EndNestedArray();

private:
    TypeTree& Open(const std::string& name, const std::string& type, SInt32 byteSize, UInt32 metaFlags);
    void Close();
    TypeTree& Leaf(const std::string& name, const std::string& type, SInt32 byteSize, UInt32 metaFlags);
    void OpenArray(UInt32 metaFlags);
    void CloseArray();
    void RecordNode(const std::string& name, FloatRecord record, UInt32 metaFlags);
    void StringNode(const std::string& name, UInt32 metaFlags);
    void ReferenceNode(const std::string& name, const std::string& className, UInt32 metaFlags);
    template <class T> void Append(T value);
    void AppendText(const std::string& text);

    struct NestedArray
    {
        size_t level;          // index in m_Open of the element node
        TypeTree* element;     // the element node of the tree
        size_t bytesAfterCount;
        SInt32 count;
        std::unique_ptr<TypeTree> scratch; // takes the nodes of the second and later elements
    };
    std::vector<NestedArray> m_Arrays;
    std::vector<TypeTree*> m_Open;
    std::vector<UInt8>& m_Bytes;
};
