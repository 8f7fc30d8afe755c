#pragma once
// The type-tree builder: runs a transfer body and describes every field visit as a
// TypeTree node. The tree it builds is by construction the exact description of what
// the positional functors read and write.
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TypeTree.h"

class ProxyTransfer : public TransferFunctorBase
{
public:
    ProxyTransfer(TypeTree& root, int flags, void* objectAddress, int objectByteSize);

    static constexpr bool IsBuildingTypeTree() { return true; }
    int GetFlags() const { return m_Flags; }

    template <class T> void Transfer(T& data, const char* name, int metaFlags = 0)
    {
        TransferWithTypeString(data, name, SerializeTraits<T>::GetTypeString(&data), metaFlags);
    }
    template <class T> void TransferWithTypeString(T& data, const char* name, const char* typeString, int metaFlags = 0)
    {
        OpenNode(name, typeString, &data, metaFlags);
        SerializeTraits<T>::Transfer(data, *this);
        CloseNode();
    }

    template <class T> void TransferBasicData(T&) { m_ActiveFather->m_ByteSize = (SInt32)sizeof(T); }

    // Containers: the field's node holds one "Array" node with "size" and the element
    // template "data" described over a temporary element.
    template <class C> void TransferSTLStyleArray(C&, int metaFlags)
    {
        typename ContainerElement<C>::type element{};
        SInt32 count = 0;
        OpenArrayNode("Array", "Array", &count, metaFlags);
        Transfer(element, "data");
        CloseArrayNode();
    }
    template <class C> void TransferSTLStyleSet(C& data, int metaFlags) { TransferSTLStyleArray(data, metaFlags); }
    template <class C> void TransferSTLStyleMap(C& data, int metaFlags) { TransferSTLStyleArray(data, metaFlags); }

    // A reference in memory is an instance ID; its stored pair is described over temporaries.
    void TransferPPtrInstanceID(SInt32& instanceID);

    // Marks the current node (a value type marks its own node before its members).
    void AddMetaFlag(int metaFlags) { m_ActiveFather->m_MetaFlag |= (UInt32)metaFlags; }
    void SetVersion(int version) { SetNodeVersion(version); }

    // Raw block, first step: describes it; second step: nothing to describe.
    SInt32 TransferTypeless(SInt32* byteCount, const char* name, int metaFlags = 0)
    {
        DescribeRawBlock(byteCount, nullptr, name, metaFlags);
        return 0;
    }
    void TransferTypelessData(SInt32, SInt32, SInt32, void*) {}

    // Builder operations.
    TypeTree& OpenNode(const char* name, const char* typeName, void* dataAddress, int metaFlags);
    void CloseNode();
    TypeTree& OpenArrayNode(const char* name, const char* typeName, SInt32* countAddress, int metaFlags);
    void CloseArrayNode();
    void SetNodeVersion(int version);
    void DescribeRawBlock(SInt32* countAddress, SInt32* offsetAddress, const char* name, int metaFlags);
    void Align();
    void ClearAlignmentRequest() { m_AlignRequested = false; }

private:
    TypeTree& m_Root;
    TypeTree* m_ActiveFather;
    int m_Flags;
    char* m_ObjectAddress;
    int m_ObjectByteSize;
    SInt32 m_Index;
    bool m_AlignRequested;
    bool m_AlignPending;
};

// Builds the class tree of an object: a fresh root "Base" of the object's class name.
void BuildClassTypeTree(Object& object, TypeTree& tree, int transferFlags);

// Follows a "."-separated path of field names from the root's children; null when a
// component matches nothing. The root's own name is not part of the path.
const TypeTree* FindTypeTreeNodeByPath(const TypeTree& tree, const std::string& path);
