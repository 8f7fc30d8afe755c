/*
 * Reads stored data field by field through the type tree it was written with, so that fields may
 * have moved, been renamed or changed type since. EnterField looks a requested name up among the
 * stored children, works out its byte position and pushes an entry; LeaveField pops it, and both
 * must pair. Positions are derived by stepping over the stored nodes in between, which reads array
 * counts through the shared cursor. Where the types differ, rename and converter tables decide
 * what happens; RegisterSafeBinaryReadConversions fills them and has to run before reads that
 * depend on them.
 */
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"

#include <cstring>
#include <map>
#include <utility>

#include "Runtime/Serialize/TransferFunctions/StreamedBinaryRead.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Positions come from stored sizes and counts: computed wide and clamped, so damaged data
// leads to a reported out-of-bounds read, never to an overflow.
inline SInt32 ClampPosition(SInt64 position)
{
    return position < 0 ? 0 : (position > 0x7FFFFFFF ? 0x7FFFFFFF : (SInt32)position);
}

inline SInt32 AlignTo4(SInt32 position)
{
    // 5 becomes 8 and 8 stays 8. The sum is made in 64 bits, so a position near the upper limit is
    // clamped instead of wrapping.
    return ClampPosition(((SInt64)position + 3) & ~(SInt64)3);
}

inline bool NameEquals(const std::string& stored, const char* name)
{
    return stored == name;
}
} // namespace

// Tree and cursor are kept by pointer and must outlive the reading. Clearing both stacks makes the
// next EnterField open the root.
void SafeBinaryRead::Initialize(const TypeTree& storedRoot, TransferReadCursor& cursor, SInt32 byteStart,
                                SInt32 byteSize, int flags)
{
    m_OldBaseType = &storedRoot;
    m_Cursor = &cursor;
    m_BaseByteStart = byteStart;
    m_BaseByteSize = byteSize;
    m_Flags = flags;
    m_Stack.clear();
    m_Arrays.clear();
}

// Roots this reader at the parent's current field, so the parent must have one open. The two share
// the cursor but not the stacks, which leaves the parent's search state untouched.
void SafeBinaryRead::InitializeForField(SafeBinaryRead& parent)
{
    const FieldEntry& field = parent.m_Stack.back();
    Initialize(*field.storedNode, *parent.m_Cursor, field.position, 0, parent.m_Flags);
}

// The cursor stays just behind the bytes read; CheckCount and LocateRawBlock depend on that after
// a count.
void SafeBinaryRead::ReadAt(SInt32 position, void* destination, SInt32 size)
{
    m_Cursor->SetPosition(position);
    m_Cursor->Read(destination, (size_t)size);
}

SInt32 SafeBinaryRead::ReadCountAt(SInt32 position)
{
    SInt32 count = 0;
    ReadAt(position, &count, 4);
    if (ConvertEndianess())
        SwapEndianBytes(count);
    return count;
}

// Measures from the cursor, which must stand right behind the count. With 12 bytes left, 3
// elements of at least 4 bytes pass and 4 are reported. A minimum of 0 is taken as 1, so the count
// is bounded in that case too.
bool SafeBinaryRead::CheckCount(SInt32 count, int minElementBytes)
{
    const SInt64 remaining = (SInt64)m_Cursor->GetStreamSize() - m_Cursor->GetPosition();
    if (count >= 0 && (SInt64)count * (minElementBytes > 0 ? minElementBytes : 1) <= remaining)
        return true;
    ReportTransferCountOutOfBounds(*m_Cursor, count);
    return false;
}

// Returns the position behind a stored node. Only array counts are read on the way; other sizes
// come from the tree.
SInt32 SafeBinaryRead::SkipStoredNode(const TypeTree& node, SInt32 position)
{
    // Padding lies in front of a flagged node, so it is added before the size.
    if (node.m_MetaFlag & kAlignBytesFlag)
        position = AlignTo4(position);
    if (node.m_ByteSize != -1)
        return ClampPosition((SInt64)position + node.m_ByteSize);
    if (node.m_IsArray)
    {
        const SInt32 count = ReadCountAt(position);
        position = ClampPosition((SInt64)position + 4);
        if (node.m_Children.empty())
            return position;
        // The last child of an array node is its element template, the first one its count.
        const TypeTree& element = node.m_Children.back();
        // A variable-size element holds at least one count of 4 bytes, a fixed one its size:
        // a count beyond what remains is damage, and stepping stops at the end of the stream.
        const SInt64 remaining = (SInt64)m_Cursor->GetStreamSize() - position;
        const int minBytes = element.m_ByteSize >= 0 ? element.m_ByteSize : 4;
        if (count < 0 || (SInt64)count * minBytes > remaining)
        {
            ReportTransferCountOutOfBounds(*m_Cursor, count);
            return m_Cursor->GetStreamSize();
        }
        // Three 4-byte elements with the count at 20 start at 24 and end at 24 + 12 = 36, without
        // visiting any of them.
        if (element.m_ByteSize != -1)
            return ClampPosition((SInt64)position + (SInt64)count * element.m_ByteSize);
        // Each variable-size element carries its own counts, so the end is found only by walking
        // through them one after another.
        for (SInt32 i = 0; i < count; i++)
        {
            position = SkipStoredNode(element, position);
            if (m_Cursor->IsCorrupted())
                return m_Cursor->GetStreamSize();
            // The last element may end exactly at the end of the stream; reaching it with elements
            // still to come is damage.
            if (position >= m_Cursor->GetStreamSize() && i + 1 < count)
            {
                ReportTransferCountOutOfBounds(*m_Cursor, count);
                return m_Cursor->GetStreamSize();
            }
        }
        return position;
    }
    for (const TypeTree& child : node.m_Children)
        position = SkipStoredNode(child, position);
    return position;
}

// On kNotFound nothing is pushed and LeaveField must not be called. On both other results an entry
// is open, even when no converter exists for the type.
int SafeBinaryRead::EnterField(const char* name, const char* typeName, ConversionFunction* converter)
{
    if (converter != nullptr)
        *converter = nullptr;

    // The first field entered is the root. A differing name is reported, but reading goes on with
    // the stored root.
    if (m_Stack.empty())
    {
        if (!NameEquals(m_OldBaseType->m_Name, name))
            ErrorStringAt("name != m_OldBaseType->m_Name", "Runtime/Serialize/TransferFunctions/SafeBinaryRead", 180);
        m_Stack.push_back(FieldEntry{m_OldBaseType, typeName, m_BaseByteStart, 1, m_BaseByteStart,
                                     m_OldBaseType->m_Children.begin()});
        return kMatchesType;
    }

    FieldEntry& current = m_Stack.back();
    const TypeTree& father = *current.storedNode;
    const TypeTree* match = nullptr;
    SInt32 matchPosition = 0;

    // Forward search: fields read in stored order are found with one comparison each.
    SInt32 position = current.runningPosition;
    TypeTree::const_iterator it = current.childCursor;
    for (; it != father.m_Children.end(); ++it)
    {
        // The start is kept apart from the running position because SkipStoredNode does its own
        // aligning from the unaligned one.
        const SInt32 start = (it->m_MetaFlag & kAlignBytesFlag) ? AlignTo4(position) : position;
        if (NameEquals(it->m_Name, name))
        {
            match = &*it;
            matchPosition = start;
            break;
        }
        position = SkipStoredNode(*it, position);
    }

    // Full search from the first child, accepting registered old names.
    if (match == nullptr)
    {
        // Renames are looked up under the type requested for the father, since a field name has
        // meaning only within its type.
        const std::vector<std::string>* oldNames = FindAllowedFieldRenames(current.requestedType, name);
        // The wanted field may be stored before the cursor, so stepping starts over at the
        // father's first byte.
        position = current.position;
        for (it = father.m_Children.begin(); it != father.m_Children.end(); ++it)
        {
            const SInt32 start = (it->m_MetaFlag & kAlignBytesFlag) ? AlignTo4(position) : position;
            bool matches = NameEquals(it->m_Name, name);
            if (!matches && oldNames != nullptr)
                for (const std::string& oldName : *oldNames)
                    if (it->m_Name == oldName)
                    {
                        matches = true;
                        break;
                    }
            if (matches)
            {
                match = &*it;
                matchPosition = start;
                break;
            }
            position = SkipStoredNode(*it, position);
        }
        // The father's cursor is left as it was, so an absent field does not disturb the search
        // for the next one.
        if (match == nullptr)
            return kNotFound;
    }

    // The cursor rests on the match, not behind it. Repeated requests for "data" in an array hit
    // at once, while another name steps over this field first.
    current.childCursor = it;
    // For an array this is the start of the first element. It is stored before the index is
    // applied, otherwise the next element would be offset twice.
    current.runningPosition = matchPosition;

    // Elements of an array: the matched node is the element template; its position is that
    // of the element the array record has reached.
    if (father.m_IsArray && it != father.m_Children.begin() && !m_Arrays.empty())
    {
        // The innermost open array counts the elements. Its first child, the count, was excluded
        // above and so does not advance the index.
        ArrayRecord& record = m_Arrays.back();
        const SInt32 index = record.index;
        // With elements of 12 bytes starting at 24, index 2 lies at 24 + 2 * 12 = 48.
        if (match->m_ByteSize != -1)
            matchPosition = ClampPosition((SInt64)matchPosition + (SInt64)index * match->m_ByteSize);
        else
        {
            SInt32 from = 0;
            SInt32 elementPosition = matchPosition;
            // Continues from the last element found, so reading in order steps over one element at
            // a time. The value 2147483647 means nothing is cached yet; a lower index than the
            // cached one walks from the first element again.
            if (record.cachedIndex != 2147483647 && index >= record.cachedIndex)
            {
                from = record.cachedIndex;
                elementPosition = record.cachedPosition;
            }
            for (SInt32 i = from; i < index; i++)
                elementPosition = SkipStoredNode(*match, elementPosition);
            record.cachedIndex = index;
            record.cachedPosition = elementPosition;
            matchPosition = elementPosition;
        }
        // Each entry into the template moves on by one element, so callers pass no index.
        record.index++;
    }

    // The expected version starts at 1 and holds until SetExpectedVersion changes it for this
    // entry.
    m_Stack.push_back(FieldEntry{match, typeName, matchPosition, 1, matchPosition, match->m_Children.begin()});

    const std::string& storedType = match->m_Type;
    if (NameEquals(storedType, typeName))
        return kMatchesType;
    if (IsAllowedTypeRename(storedType, typeName))
        return kMatchesType;
    // A requested type beginning with "PPtr<$" accepts a stored reference to any class, since the
    // stored pair has the same form whatever it points to.
    if (std::strncmp(typeName, "PPtr<$", 6) == 0 && storedType.compare(0, 5, "PPtr<") == 0)
        return kMatchesType;
    // The lookup may give null, so callers test the converter before using it.
    if (converter != nullptr)
        *converter = FindAllowedConversion(storedType, typeName);
    return kNeedConversion;
}

void SafeBinaryRead::LeaveField()
{
    if (!m_Stack.empty())
        m_Stack.pop_back();
}

// Returns true with the array node open and its record pushed, to be closed by LeaveArray. If the
// array is absent, nothing stays open and count keeps the caller's value.
bool SafeBinaryRead::EnterArray(const char* name, const char* typeName, SInt32& count)
{
    if (EnterField(name, typeName, nullptr) == kNotFound)
        return false;
    ConversionFunction converter = nullptr;
    const int result = EnterField("size", "SInt32", &converter);
    if (result == kMatchesType)
        TransferBasicData(count);
    else if (result == kNeedConversion && converter != nullptr)
        converter(&count, *this);
    if (result != kNotFound)
        LeaveField();
    // Pushed after the count has been read: index 0 and no cached position. Nested arrays each get
    // their own record.
    m_Arrays.push_back(ArrayRecord{0, 2147483647, -1});
    return true;
}

// The record goes together with its node, so an outer array continues at its own index.
void SafeBinaryRead::LeaveArray()
{
    if (!m_Arrays.empty())
        m_Arrays.pop_back();
    LeaveField();
}

// Changes only the entry of the current field; the stored version in the tree stays as it is.
void SafeBinaryRead::SetExpectedVersion(int version)
{
    if (!m_Stack.empty())
        m_Stack.back().expectedVersion = version;
}

// Compares what the transfer body declared with what was written. With no field open the answer is
// false.
bool SafeBinaryRead::StoredVersionIsExpected() const
{
    return !m_Stack.empty() && m_Stack.back().storedNode->m_Version == m_Stack.back().expectedVersion;
}

bool SafeBinaryRead::StoredVersionEquals(int version) const
{
    return !m_Stack.empty() && m_Stack.back().storedNode->m_Version == version;
}

void SafeBinaryRead::TransferSTLStyleArray(std::string& data, int)
{
    // Starting from the present length and returning early leaves the string unchanged when no
    // array is stored.
    SInt32 count = (SInt32)data.size();
    if (!EnterArray("Array", "Array", count))
        return;
    // Checked before the resize, so a damaged count cannot cause a huge allocation.
    if (!CheckCount(count, 1))
    {
        data.clear();
        LeaveArray();
        return;
    }
    data.resize((size_t)count);
    if (count != 0)
    {
        const int result = EnterField("data", "char", nullptr);
        if (result != kNotFound)
        {
            // Entering "data" to look at its type has already moved the index to 1. It is set back
            // so that the loop below starts with the first character.
            m_Arrays.back().index = 0;
            const TypeTree& element = *m_Stack.back().storedNode;
            if (result == kMatchesType && element.m_ByteSize == 1)
            {
                // Characters stored one byte each: one bulk read.
                m_Cursor->SetPosition(m_Stack.back().position);
                m_Cursor->ReadBytes(&data[0], count);
                LeaveField();
            }
            else
            {
                // The template must be left first: each pass of the loop enters "data" again as a
                // child of the array.
                LeaveField();
                for (SInt32 i = 0; i < count; i++)
                    TransferWithTypeString(data[(size_t)i], "data", "char");
            }
        }
    }
    LeaveArray();
}

void SafeBinaryRead::TransferPPtrInstanceID(SInt32& instanceID)
{
    // A part that is not stored stays 0.
    SInt32 fileID = 0;
    SInt32 pathID = 0;
    TransferWithTypeString(fileID, "m_FileID", "SInt32");
    TransferWithTypeString(pathID, "m_PathID", "SInt32");
    // With the flag set, the pair is mapped to an instance ID. Without it, the first number
    // already is the instance ID and the second is read but not used.
    if (m_Flags & kReadWriteFromSerializedFile)
        FileAndPathIDToInstanceID(fileID, pathID, instanceID);
    else
        instanceID = fileID;
}

// First step of reading a raw block: finds its count and first byte and closes the array again.
// The bytes are fetched later by ReadRawBlock. An absent block is told apart from an empty one by
// its position.
void SafeBinaryRead::LocateRawBlock(SInt32& count, SInt32& position, const char* name)
{
    count = 0;
    if (!EnterArray(name, "TypelessData", count))
    {
        count = 0;
        position = kAbsentRawBlockPosition;
        return;
    }
    // The count was read from the array's "size" child; the bytes follow it.
    position = m_Cursor->GetPosition();
    // A count larger than the rest of the stream is reported and treated as an empty block.
    if (!CheckCount(count, 1))
        count = 0;
    LeaveArray();
}

void SafeBinaryRead::ReadRawBlock(SInt32 position, SInt32 base, SInt32 count, void* destination)
{
    if (destination == nullptr || count <= 0)
        return;
    // The cursor is put back afterwards, so pieces of a block can be read in any order without
    // disturbing other reads. With position 100 and base 16, reading starts at 116.
    const SInt32 resume = m_Cursor->GetPosition();
    m_Cursor->SetPosition(position + base);
    m_Cursor->ReadBytes(destination, count);
    m_Cursor->SetPosition(resume);
}

// ---------------------------------------------------------------------------
// Renames and converters

namespace
{
// Type renames need a multimap because one old name can lead to several new ones, as
// "PPtr<FileTexture>" does. Field renames map a type and new name to its old names; converters are
// keyed by stored and wanted type.
struct ConversionTables
{
    std::multimap<std::string, std::string> typeRenames;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> fieldRenames;
    std::map<std::pair<std::string, std::string>, ConversionFunction> converters;
};

// Created on first use, so registration also works from static initializers elsewhere. The tables
// are not destroyed, which keeps lookups valid during shutdown.
ConversionTables& Tables()
{
    static ConversionTables* tables = new ConversionTables();
    return *tables;
}

// The stored value of the reader's current field, widened the way its stored type says.
bool ReadStoredValue(SafeBinaryRead& reader, SInt64& integer, double& real, bool& isReal)
{
    // A nested reader opens the field as its own root, which leaves the calling reader's stack and
    // array index alone.
    SafeBinaryRead nested;
    nested.InitializeForField(reader);
    const TypeTree& stored = reader.GetActiveOldTypeTree();
    // Entered under its own stored name and type, so the root check passes and no conversion is
    // looked up.
    nested.EnterField(stored.m_Name.c_str(), stored.m_Type.c_str(), nullptr);
    const std::string& type = stored.m_Type;
    const SInt32 position = nested.GetActivePosition();
    isReal = false;
    bool known = true;
    if (type == "float")
    {
        float v;
        nested.ReadAt(position, &v, 4);
        if (nested.ConvertEndianess())
            SwapEndianBytes(v);
        real = v;
        isReal = true;
    }
    else if (type == "double")
    {
        double v;
        nested.ReadAt(position, &v, 8);
        if (nested.ConvertEndianess())
            SwapEndianBytes(v);
        real = v;
        isReal = true;
    }
    else if (type == "char" || type == "SInt8")
    {
        // A stored char is taken as signed: the byte 0xFF gives -1 here and 255 in the UInt8
        // branch.
        SInt8 v;
        nested.ReadAt(position, &v, 1);
        integer = v;
    }
    else if (type == "UInt8" || type == "bool")
    {
        UInt8 v;
        nested.ReadAt(position, &v, 1);
        integer = v;
    }
    else if (type == "SInt16")
    {
        SInt16 v;
        nested.ReadAt(position, &v, 2);
        if (nested.ConvertEndianess())
            SwapEndianBytes(v);
        integer = v;
    }
    else if (type == "UInt16")
    {
        UInt16 v;
        nested.ReadAt(position, &v, 2);
        if (nested.ConvertEndianess())
            SwapEndianBytes(v);
        integer = v;
    }
    else if (type == "SInt32" || type == "int")
    {
        SInt32 v;
        nested.ReadAt(position, &v, 4);
        if (nested.ConvertEndianess())
            SwapEndianBytes(v);
        integer = v;
    }
    else if (type == "UInt32" || type == "unsigned int")
    {
        // Fits the 64-bit result without turning negative: 0xFFFFFFFF becomes 4294967295.
        UInt32 v;
        nested.ReadAt(position, &v, 4);
        if (nested.ConvertEndianess())
            SwapEndianBytes(v);
        integer = v;
    }
    else
        known = false;
    nested.LeaveField();
    return known;
}

// Chosen by the wanted type alone, as ReadStoredValue deals with the stored one. Storing 70000
// into a UInt16 gives 4464, and -1 into a UInt8 gives 255. A stored real or unlisted type leaves
// the destination as it was, and the result is true all the same.
template <class Wanted> bool ConvertInteger(void* data, SafeBinaryRead& reader)
{
    SInt64 integer = 0;
    double real = 0;
    bool isReal = false;
    if (!ReadStoredValue(reader, integer, real, isReal) || isReal)
        return true;
    // A bool is tested, not narrowed: a stored 256 gives 1, where its low 8 bits would give 0. The
    // branch is compile-time because std::make_unsigned does not accept bool.
    if constexpr (std::is_same_v<Wanted, bool>)
        *static_cast<UInt8*>(data) = integer != 0 ? 1 : 0;
    else
        // Narrowing keeps the low bits, as the stored data expects: no clamping.
        *static_cast<Wanted*>(data) = static_cast<Wanted>(static_cast<std::make_unsigned_t<Wanted>>(integer));
    return true;
}

// Converts between the two real types only. A stored integer leaves the destination unchanged.
template <class Wanted> bool ConvertReal(void* data, SafeBinaryRead& reader)
{
    SInt64 integer = 0;
    double real = 0;
    bool isReal = false;
    if (ReadStoredValue(reader, integer, real, isReal) && isReal)
        *static_cast<Wanted*>(data) = static_cast<Wanted>(real);
    return true;
}

struct IntegerType
{
    const char* name;
    ConversionFunction converter;
};

// The spellings "int" and "SInt32" are separate entries because types are compared as strings.
const IntegerType kIntegerTypes[] = {
    {"SInt32", &ConvertInteger<SInt32>}, {"UInt32", &ConvertInteger<UInt32>},
    {"int", &ConvertInteger<SInt32>},    {"unsigned int", &ConvertInteger<UInt32>},
    {"UInt16", &ConvertInteger<UInt16>}, {"SInt16", &ConvertInteger<SInt16>},
    {"UInt8", &ConvertInteger<UInt8>},   {"SInt8", &ConvertInteger<SInt8>},
    {"char", &ConvertInteger<char>},     {"bool", &ConvertInteger<bool>},
};
} // namespace

// Works in one direction: data stored under the old name can be read as the new one, not the
// reverse.
void RegisterAllowedTypeRename(const char* oldTypeName, const char* newTypeName)
{
    Tables().typeRenames.emplace(oldTypeName, newTypeName);
}

// One new name can collect several old ones; registering the same one again has no effect.
void RegisterAllowedFieldRename(const char* typeName, const char* oldName, const char* newName)
{
    std::vector<std::string>& names = Tables().fieldRenames[std::make_pair(std::string(typeName), std::string(newName))];
    for (const std::string& name : names)
        if (name == oldName)
            return;
    names.push_back(oldName);
}

// Registering a pair again replaces its converter.
void RegisterAllowedConversion(const char* storedType, const char* wantedType, ConversionFunction converter)
{
    Tables().converters[std::make_pair(std::string(storedType), std::string(wantedType))] = converter;
}

bool IsAllowedTypeRename(const std::string& storedType, const char* requestedType)
{
    auto range = Tables().typeRenames.equal_range(storedType);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == requestedType)
            return true;
    return false;
}

// The returned pointer leads into the table, and map entries do not move when others are added.
// The early exit spares building key strings when nothing is registered.
const std::vector<std::string>* FindAllowedFieldRenames(const char* typeName, const char* newName)
{
    ConversionTables& tables = Tables();
    if (tables.fieldRenames.empty() || typeName == nullptr)
        return nullptr;
    auto it = tables.fieldRenames.find(std::make_pair(std::string(typeName), std::string(newName)));
    return it != tables.fieldRenames.end() ? &it->second : nullptr;
}

ConversionFunction FindAllowedConversion(const std::string& storedType, const char* wantedType)
{
    auto it = Tables().converters.find(std::make_pair(storedType, std::string(wantedType)));
    return it != Tables().converters.end() ? it->second : nullptr;
}

// Repeated calls return at once; otherwise the type renames, which are not checked for duplicates,
// would pile up.
void RegisterSafeBinaryReadConversions()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    RegisterAllowedTypeRename("PPtr<TransformComponent>", "PPtr<Transform>");
    RegisterAllowedTypeRename("PPtr<FileTexture>", "PPtr<Texture2D>");
    RegisterAllowedTypeRename("PPtr<FileTexture>", "PPtr<Texture>");
    RegisterAllowedTypeRename("PPtr<Animation>", "PPtr<AnimationClip>");
    RegisterAllowedTypeRename("PPtr<GOComponent>", "PPtr<Component>");
    RegisterAllowedTypeRename("PPtr<Script>", "PPtr<TextAsset>");
    RegisterAllowedTypeRename("UniqueIdentifier", "GUID");
    RegisterAllowedTypeRename("vector_set", "set");
    RegisterAllowedTypeRename("vector_map", "map");
    RegisterAllowedTypeRename("list", "vector");
    RegisterAllowedTypeRename("deque", "vector");

    // These are the only pairs involving reals registered here; none links a real with an integer
    // type.
    RegisterAllowedConversion("float", "double", &ConvertReal<double>);
    RegisterAllowedConversion("double", "float", &ConvertReal<float>);
    // Ten names against ten give 100 pairs. Those with equal names are not consulted by
    // EnterField, which accepts identical types before looking for a converter.
    for (const IntegerType& stored : kIntegerTypes)
        for (const IntegerType& wanted : kIntegerTypes)
            RegisterAllowedConversion(stored.name, wanted.name, wanted.converter);
}
