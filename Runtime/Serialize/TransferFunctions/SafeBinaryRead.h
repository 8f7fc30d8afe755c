#pragma once
// Name-matched reading of data whose stored layout differs from the class's own: fields
// added, removed, reordered, renamed or retyped, and per-instance layouts.
//
// The reader walks the stored tree beside the class's transfer body. The body asks for each
// field by name and type; the reader finds the stored node of that name under the current
// one, computes where its bytes lie from the sizes of the stored nodes before it, and
// answers whether the field is absent (0), readable as stored (1) or needs a converter (2).
// A field that is absent keeps the value it had (the loader resets objects to their
// defaults before reading).
#include <iterator>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferCursor.h"
#include "Runtime/Serialize/TypeTree.h"

class SafeBinaryRead;

// Reads the stored field the reader is positioned on into a value of another type.
typedef bool (*ConversionFunction)(void* data, SafeBinaryRead& reader);

class SafeBinaryRead : public TransferFunctorBase
{
public:
    enum
    {
        kNotFound = 0,
        kMatchesType = 1,
        kNeedConversion = 2,
    };
    // The position LocateRawBlock gives for a block that is not stored.
    enum
    {
        kAbsentRawBlockPosition = -6666
    };

    SafeBinaryRead() = default;
    SafeBinaryRead(const SafeBinaryRead&) = delete;
    SafeBinaryRead& operator=(const SafeBinaryRead&) = delete;

    // Prepares one object read. Positions are absolute positions of 'cursor'.
    void Initialize(const TypeTree& storedRoot, TransferReadCursor& cursor, SInt32 byteStart, SInt32 byteSize,
                    int flags);
    // Prepares a nested reader on the parent's current field, sharing its cursor.
    void InitializeForField(SafeBinaryRead& parent);

    static constexpr bool IsReading() { return true; }
    bool ConvertEndianess() const { return (m_Flags & kSwapEndianess) != 0; }
    int GetFlags() const { return m_Flags; }
    TransferReadCursor& GetCursor() { return *m_Cursor; }

    int EnterField(const char* name, const char* typeName, ConversionFunction* converter);
    void LeaveField();
    bool EnterArray(const char* name, const char* typeName, SInt32& count);
    void LeaveArray();

    void SetExpectedVersion(int version);
    bool StoredVersionIsExpected() const;
    bool StoredVersionEquals(int version) const;
    bool StoredVersionIs(int version) const { return StoredVersionEquals(version); }
    // The shared functor vocabulary for versions.
    void SetVersion(int version) { SetExpectedVersion(version); }
    bool IsCurrentVersion() const { return StoredVersionIsExpected(); }
    bool IsOldVersion(int version) const { return StoredVersionEquals(version); }

    // The stored node and position of the current field (for converters).
    const TypeTree& GetActiveOldTypeTree() const { return *m_Stack.back().storedNode; }
    SInt32 GetActivePosition() const { return m_Stack.back().position; }

    // Reads 'size' bytes at an absolute position, leaving the cursor behind them.
    void ReadAt(SInt32 position, void* destination, SInt32 size);

    // ---- field visits ----
    template <class T> void Transfer(T& data, const char* name, int metaFlags = 0)
    {
        TransferWithTypeString(data, name, SerializeTraits<T>::GetTypeString(&data), metaFlags);
    }
    template <class T> void TransferWithTypeString(T& data, const char* name, const char* typeName, int = 0)
    {
        ConversionFunction converter = nullptr;
        const int result = EnterField(name, typeName, &converter);
        if (result == kNotFound)
            return;
        if (result == kMatchesType)
            SerializeTraits<T>::Transfer(data, *this);
        else if (converter != nullptr)
            converter(&data, *this);
        LeaveField();
    }

    template <class T> void TransferBasicData(T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // A stored byte other than 0 or 1 is no valid bool: it reads as true.
            UInt8 byte = 0;
            ReadAt(m_Stack.back().position, &byte, 1);
            data = byte != 0;
        }
        else
        {
            ReadAt(m_Stack.back().position, &data, (SInt32)sizeof(T));
            if (ConvertEndianess())
                SwapEndianBytes(data);
        }
    }

    void TransferSTLStyleArray(std::string& data, int metaFlags);
    template <class T, class A> void TransferSTLStyleArray(std::vector<T, A>& data, int)
    {
        SInt32 count = (SInt32)data.size();
        if (!EnterArray("Array", "Array", count))
            return;
        if (!CheckCount(count, SerializeTraits<T>::kMinByteSize))
        {
            std::vector<T, A>().swap(data);
            LeaveArray();
            return;
        }
        data.resize((size_t)count);
        const SInt32 read = ReadElements(data.begin(), count);
        if (read < count)
            data.resize((size_t)read);
        LeaveArray();
    }
    template <class C> void TransferSTLStyleSet(C& data, int)
    {
        typedef typename ContainerElement<C>::type Element;
        SInt32 count = (SInt32)data.size();
        if (!EnterArray("Array", "Array", count))
            return;
        data.clear();
        if (!CheckCount(count, SerializeTraits<Element>::kMinByteSize))
        {
            LeaveArray();
            return;
        }
        std::vector<Element> elements((size_t)count);
        const SInt32 read = ReadElements(elements.begin(), count);
        for (SInt32 i = 0; i < read; i++)
            data.insert(data.end(), std::move(elements[(size_t)i]));
        LeaveArray();
    }
    template <class C> void TransferSTLStyleMap(C& data, int metaFlags) { TransferSTLStyleSet(data, metaFlags); }

    // A reference: m_FileID and m_PathID read by name, translated as a file reference
    // under kReadWriteFromSerializedFile, else m_FileID is the instance ID.
    void TransferPPtrInstanceID(SInt32& instanceID);

    void AddMetaFlag(int) {}

    void LocateRawBlock(SInt32& count, SInt32& position, const char* name);
    void ReadRawBlock(SInt32 position, SInt32 base, SInt32 count, void* destination);
    SInt32 TransferTypeless(SInt32* byteCount, const char* name, int = 0)
    {
        SInt32 position = 0;
        LocateRawBlock(*byteCount, position, name);
        return position;
    }
    void TransferTypelessData(SInt32 position, SInt32 base, SInt32 byteCount, void* data)
    {
        ReadRawBlock(position, base, byteCount, data);
    }

private:
    struct FieldEntry
    {
        const TypeTree* storedNode;
        const char* requestedType;
        SInt32 position;
        SInt32 expectedVersion;
        SInt32 runningPosition;
        TypeTree::const_iterator childCursor;
    };
    struct ArrayRecord
    {
        SInt32 index;
        SInt32 cachedIndex;
        SInt32 cachedPosition;
    };

    // Steps over one stored value starting at 'position' and returns the position after it.
    SInt32 SkipStoredNode(const TypeTree& node, SInt32 position);
    SInt32 ReadCountAt(SInt32 position);
    // Refuses a stored element count that cannot fit in what remains of the stream.
    bool CheckCount(SInt32 count, int minElementBytes);

    // Reads 'count' elements through the element visits: one reused entry when the stored
    // elements have a fixed size and the expected type, else one lookup per element.
    // Returns how many were read before the stream turned out damaged (all of them, or all
    // when the element is not stored): the damaged element and those after it are dropped.
    template <class It> SInt32 ReadElements(It first, SInt32 count)
    {
        typedef typename std::iterator_traits<It>::value_type Element;
        if (count == 0)
            return 0;
        Element probe{};
        const char* elementType = SerializeTraits<Element>::GetTypeString(&probe);
        const int result = EnterField("data", elementType, nullptr);
        if (result == kNotFound)
            return count;
        m_Arrays.back().index = 0;
        const TypeTree& elementNode = *m_Stack.back().storedNode;
        if (result == kMatchesType && elementNode.m_ByteSize != -1)
        {
            const SInt32 firstPosition = m_Stack.back().position;
            const SInt32 size = elementNode.m_ByteSize;
            It element = first;
            for (SInt32 i = 0; i < count; i++, ++element)
            {
                FieldEntry& entry = m_Stack.back();
                const SInt64 position = (SInt64)firstPosition + (SInt64)i * size;
                entry.position = position > 0x7FFFFFFF ? 0x7FFFFFFF : (SInt32)position;
                entry.runningPosition = entry.position;
                entry.childCursor = elementNode.m_Children.begin();
                m_Arrays.back().index++;
                SerializeTraits<Element>::Transfer(*element, *this);
                if (m_Cursor->IsCorrupted())
                {
                    LeaveField();
                    return i;
                }
            }
            LeaveField();
            return count;
        }
        LeaveField();
        It element = first;
        for (SInt32 i = 0; i < count; i++, ++element)
        {
            TransferWithTypeString(*element, "data", elementType);
            if (m_Cursor->IsCorrupted())
                return i;
        }
        return count;
    }

    TransferReadCursor* m_Cursor = nullptr;
    const TypeTree* m_OldBaseType = nullptr;
    SInt32 m_BaseByteStart = 0;
    SInt32 m_BaseByteSize = 0;
    int m_Flags = 0;
    std::vector<FieldEntry> m_Stack;
    std::vector<ArrayRecord> m_Arrays;
};

// The object entry: the body runs inside the root node "Base" of the object's class name.
template <class Klass> void TransferObjectEntry(Klass& object, SafeBinaryRead& transfer)
{
    ConversionFunction converter = nullptr;
    const int result = transfer.EnterField("Base", StoredRootType<Klass>::Get(object), &converter);
    if (result == SafeBinaryRead::kNotFound)
        return;
    if (result == SafeBinaryRead::kMatchesType)
        object.Transfer(transfer);
    else if (converter != nullptr)
        converter(&object, transfer);
    transfer.LeaveField();
}

// ---- renames and converters ----

// Installs the type renames and the float and integer converters (once; later calls do nothing).
void RegisterSafeBinaryReadConversions();
// A stored type name that satisfies a request for another.
void RegisterAllowedTypeRename(const char* oldTypeName, const char* newTypeName);
// An old field name accepted for 'newName' inside fields entered with 'typeName'.
void RegisterAllowedFieldRename(const char* typeName, const char* oldName, const char* newName);
// Reads a stored value of 'storedType' into a field of 'wantedType'.
void RegisterAllowedConversion(const char* storedType, const char* wantedType, ConversionFunction converter);

bool IsAllowedTypeRename(const std::string& storedType, const char* requestedType);
// The old names registered for (typeName, newName), or null.
const std::vector<std::string>* FindAllowedFieldRenames(const char* typeName, const char* newName);
ConversionFunction FindAllowedConversion(const std::string& storedType, const char* wantedType);
