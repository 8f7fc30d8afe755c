#pragma once
// What every transfer functor shares: the transfer flags given to a functor when it
// is created, the meta flags that travel with each field visit, byte-order helpers and the
// stateless common base of the reading and writing functors.
#include <cstring>
#include <type_traits>

#include "Runtime/Utilities/BasicTypes.h"

// Transfer flags: the same bit means the same thing in every functor that tests it.
enum TransferFlags
{
    // References are stored as (file ID, path ID) of the file being read or written,
    // translated through the persistent manager; without it as the raw instance ID.
    kReadWriteFromSerializedFile = 1 << 0,
    // The hierarchy and ownership references of the core classes are left out
    // (a component's game object, a renderer's materials, a transform's father and children).
    kIgnoreHierarchyReferences = 1 << 1,
    // Nodes whose meta flags contain kIgnoreInMetaFiles get no index.
    kDontNumberIgnoredNodes = 1 << 5,
    // The stored data is in the other byte order (name-matched reading). Given to the
    // positional writer, it says that the bytes will be converted to the other order by the
    // class tree afterwards: a value the tree cannot describe (indices kept as raw bytes) is
    // written in that order by its owner.
    kSwapEndianess = 1 << 9,
    // Given by the object loader when it builds class trees; nothing tests it.
    kBuildClassTreeForLoading = 1 << 13,
};

// Meta flags: a 32-bit set per field, stored in the node's m_MetaFlag and inherited by
// the children of the node.
enum TransferMetaFlags
{
    kNoTransferFlags = 0,
    kHideInEditorMask = 1 << 0,
    kStrongPPtrMask = 1 << 1,       // shared reference: remapping leaves it alone
    kClearableReferenceMask = 1 << 2,
    kNotEditableMask = 1 << 4,
    kReferenceNoteMask = 1 << 5,
    kOwnedReferenceMask = 1 << 6,   // the referenced object belongs to the referrer
    kParentReferenceMask = 1 << 7,  // cleared when its target is not remapped
    kDontAnimateMask = 1 << 8,
    kDebugPropertyMask = 1 << 11,
    kIgnoreInMetaFiles = 1 << 12,   // not numbered under kDontNumberIgnoredNodes
    kValueTypeNodeMask = 1 << 13,   // set by Vector3f, Quaternionf and the colours on their own node
    kAlignBytesFlag = 1 << 14,      // the value starts at the next multiple of 4; one node only
};

// The empty common base of the reading and writing functors. The queries let value types
// and class bodies branch where reading and writing differ; each functor answers them.
class TransferFunctorBase
{
public:
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsRemapPPtrTransfer() { return false; }
    static constexpr bool IsBuildingTypeTree() { return false; }
    // True when the bytes being read are in the other byte order: a value whose stored
    // form depends on the byte order (a packed colour) undoes the swap itself.
    static constexpr bool ConvertEndianess() { return false; }

    // Versions: only the tree builder records them and only the name-matched reader
    // compares them; positional data always has the class's own layout.
    void SetVersion(int) {}
    bool IsCurrentVersion() const { return true; }
    bool IsOldVersion(int) const { return false; }

    // Alignment marks exist only in the tree builder.
    void Align() {}
    void ClearAlignmentRequest() {}
};

// Reverses the byte order of a 2-, 4- or 8-byte value in place.
template <class T> inline void SwapEndianBytes(T& value)
{
    static_assert(std::is_trivially_copyable_v<T>, "only plain values are swapped");
    if constexpr (sizeof(T) > 1)
    {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (size_t i = 0; i < sizeof(T) / 2; i++)
        {
            unsigned char b = bytes[i];
            bytes[i] = bytes[sizeof(T) - 1 - i];
            bytes[sizeof(T) - 1 - i] = b;
        }
        std::memcpy(&value, bytes, sizeof(T));
    }
}
