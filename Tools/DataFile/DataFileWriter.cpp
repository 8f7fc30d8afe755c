/*
 * Lays out a file as header, object data and metadata, from records gathered beforehand. Write
 * serializes the records in turn, with references resolved through a global table set only for
 * that stretch, and swaps the bytes of live objects by type tree when the other byte order is
 * asked for. Trees are made when first needed and kept in m_Trees, where a null entry marks a
 * removed one. The metadata follows the data because it lists each object's extent, and the header
 * is filled in last, once the sizes are known.
 */
#include "Tools/DataFile/DataFileWriter.h"

#include <cstdio>
#include <cstring>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryWrite.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tools/DataFile/DataFileScriptFields.h"

namespace
{
// The value is a copy, so swapping it leaves the caller's variable as it was.
template <class T> void Append(std::vector<UInt8>& buffer, T value, bool swap)
{
    if (swap)
        SwapEndianBytes(value);
    UInt8 bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    buffer.insert(buffer.end(), bytes, bytes + sizeof(T));
}

void AppendCString(std::vector<UInt8>& buffer, const std::string& text)
{
    buffer.insert(buffer.end(), text.begin(), text.end());
    buffer.push_back(0);
}

// Used for the header, whose words are big-endian whatever the bigEndian option says: 0x10C
// becomes 00 00 01 0C.
void AppendBigEndian(std::vector<UInt8>& buffer, UInt32 value)
{
    UInt8 bytes[4] = {(UInt8)(value >> 24), (UInt8)(value >> 16), (UInt8)(value >> 8), (UInt8)value};
    buffer.insert(buffer.end(), bytes, bytes + 4);
}

// While the writer serializes, references resolve against its own tables: objects of the
// file being written and the mapped objects of other files.
struct ReferenceTable
{
    std::map<SInt32, SInt32> localPathIDs;
    const std::map<SInt32, std::pair<SInt32, SInt32>>* externals = nullptr;
};
// Global because the hook below has no argument that could carry the table. It points to a local
// of Write and is shared by all writers, so two Write calls must not overlap.
ReferenceTable* gActiveTable = nullptr;

bool WriterInstanceIDToFileRef(SInt32 instanceID, SInt32& fileID, SInt32& pathID)
{
    fileID = 0;
    pathID = 0;
    if (gActiveTable == nullptr)
        return false;
    // Added objects are looked up first, so one that is also mapped as external is still written
    // as (0, path ID). An unknown object gives (0, 0) and false.
    auto local = gActiveTable->localPathIDs.find(instanceID);
    if (local != gActiveTable->localPathIDs.end())
    {
        pathID = local->second;
        return true;
    }
    // Write sets externals before it makes the table active, so the pointer is not checked here.
    auto external = gActiveTable->externals->find(instanceID);
    if (external != gActiveTable->externals->end())
    {
        fileID = external->second.first;
        pathID = external->second.second;
        return true;
    }
    return false;
}
} // namespace

DataFileWriter::DataFileWriter() = default;

DataFileWriter::DataFileWriter(const Options& options) : m_Options(options)
{
}

void DataFileWriter::AddObject(Object& object, SInt32 pathID, bool ownTypeTree)
{
    Record record;
    record.pathID = pathID;
    // Only the pointer is kept, so the object must live until the last Write.
    record.object = &object;
    record.classID = object.GetClassID();
    // With path ID 7, an object with a tree of its own gets type ID -7. SerializeObject takes a
    // negative type ID as the mark of such a tree.
    record.typeID = ownTypeTree || object.NeedsInstanceTypeTree() ? -pathID : object.GetClassID();
    m_Records.push_back(std::move(record));
}

DataFileWriter::Record& DataFileWriter::AddRawObject(SInt32 pathID, SInt32 classID, SInt32 typeID,
                                                     const std::vector<UInt8>& bytes)
{
    Record record;
    record.pathID = pathID;
    record.rawBytes = bytes;
    record.classID = classID;
    record.typeID = typeID;
    m_Records.push_back(std::move(record));
    // The reference holds until the next record is added, as the vector may then move its
    // elements.
    return m_Records.back();
}

DataFileWriter::Record* DataFileWriter::FindRecord(SInt32 pathID)
{
    for (Record& record : m_Records)
        if (record.pathID == pathID)
            return &record;
    return nullptr;
}

// An unknown path ID is ignored, and a second call replaces the first. The function runs at every
// Write while its nodes enter the tree only once, so it must produce the same fields each time.
void DataFileWriter::AppendHandWrittenFields(SInt32 pathID, std::function<void(HandWrittenFields&)> fields)
{
    if (Record* record = FindRecord(pathID))
        record->handWritten = std::move(fields);
}

SInt32 DataFileWriter::AddExternal(const ExternalFileReference& reference)
{
    m_Externals.push_back(reference);
    // The first external file gets ID 1, because file ID 0 means the file being written.
    return (SInt32)m_Externals.size();
}

void DataFileWriter::MapExternalObject(SInt32 instanceID, SInt32 fileID, SInt32 pathID)
{
    m_ExternalObjects[instanceID] = std::make_pair(fileID, pathID);
}

void DataFileWriter::SetTypeTree(SInt32 typeID, const TypeTree& tree)
{
    m_Trees[typeID].reset(new TypeTree(tree));
}

// Builds from the first record of this type that has a live object; without one the tree comes out
// empty. A null entry counts as missing here, so a call after RemoveTypeTree fills it again. The
// reference holds until SetTypeTree or RemoveTypeTree is called for the same type.
TypeTree& DataFileWriter::GetTypeTree(SInt32 typeID)
{
    std::unique_ptr<TypeTree>& tree = m_Trees[typeID];
    if (!tree)
    {
        tree.reset(new TypeTree());
        for (const Record& record : m_Records)
            if (record.typeID == typeID && record.object != nullptr)
            {
                BuildClassTypeTree(*record.object, *tree, 0);
                break;
            }
    }
    return *tree;
}

void DataFileWriter::RemoveTypeTree(SInt32 typeID)
{
    m_Trees.erase(typeID);
    // Remember the removal: a null entry is not rebuilt from the objects.
    m_Trees[typeID];
}

// Null means that there is no tree to use: it was removed, or the record is raw and its type has
// none. A raw record never causes a tree to be built.
const TypeTree* DataFileWriter::TreeForRecord(const Record& record)
{
    auto it = m_Trees.find(record.typeID);
    if (it != m_Trees.end())
        return it->second.get();
    if (record.object == nullptr)
        return nullptr;
    return &GetTypeTree(record.typeID);
}

void DataFileWriter::SerializeObject(Record& record, std::vector<UInt8>& bytes)
{
    bytes.clear();
    if (record.object == nullptr)
    {
        bytes = record.rawBytes;
        return;
    }
    MemoryWriteCursor cursor(bytes);
    BinaryWriteTransfer transfer(cursor, m_Options.bigEndian ? kReadWriteFromSerializedFile | kSwapEndianess
                                                             : kReadWriteFromSerializedFile);
    record.object->TransferFields(transfer);
    cursor.End();
    if (record.handWritten)
    {
        // The tree gets the nodes once; the bytes every time the file is written.
        TypeTree scratch;
        // Nodes go to the scratch tree when the real one has them from an earlier Write, or when
        // the type ID is not negative, as a class tree may be shared with objects that lack these
        // fields.
        TypeTree* tree = &scratch;
        if (!record.handWrittenInTree && record.typeID < 0)
        {
            // Builds the class part first if there is no tree yet, so the hand-written nodes land
            // behind the class's own, as their bytes do.
            tree = &GetTypeTree(record.typeID);
            record.handWrittenInTree = true;
        }
        HandWrittenFields fields(*tree, bytes);
        record.handWritten(fields);
    }
}

std::vector<UInt8> DataFileWriter::Write(Layout* layout)
{
    const bool swap = m_Options.bigEndian;
    const SInt32 version = m_Options.version;

    // Object data from position 12, in path ID order as records are listed.
    ReferenceTable table;
    table.externals = &m_ExternalObjects;
    // All objects are entered before the first is serialized, so that a reference to one later in
    // the list resolves too.
    for (const Record& record : m_Records)
        if (record.object != nullptr)
            table.localPathIDs[record.object->GetInstanceID()] = record.pathID;

    ObjectPersistenceHooks& hooks = InstallSeam<ObjectPersistenceHooks>();
    // A copy of the hooks in place before, put back as soon as the objects are done.
    ObjectPersistenceHooks saved = hooks;
    hooks.instanceIDToFileRef = WriterInstanceIDToFileRef;
    gActiveTable = &table;

    std::vector<UInt8> image(SerializedFile::kHeaderSize, 0);
    struct Extent
    {
        SInt32 start, size;
    };
    std::vector<Extent> extents;
    std::vector<UInt8> bytes;
    for (Record& record : m_Records)
    {
        SerializeObject(record, bytes);
        // Raw records keep their bytes as given. The tree is fetched after SerializeObject, when
        // it already has the hand-written nodes for the bytes at the end.
        if (swap && record.object != nullptr)
        {
            const TypeTree* tree = TreeForRecord(record);
            SInt32 position = 0;
            if (tree != nullptr)
                SwapNativeToOtherByTypeTree(*tree, bytes.data(), (SInt32)bytes.size(), position);
        }
        // Starts count from the beginning of the file, and objects follow each other without
        // padding: if the first has 20 bytes, it starts at 12 and the second at 32.
        extents.push_back(Extent{(SInt32)image.size(), (SInt32)bytes.size()});
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    gActiveTable = nullptr;
    hooks = saved;

    // Make sure every type an object names has its tree (unless removed on purpose).
    for (const Record& record : m_Records)
        TreeForRecord(record);

    // Metadata.
    std::vector<UInt8> metadata;
    // Positions count from the start of the metadata and are shifted further down, once its offset
    // is set. The type count lies at 1, behind the byte-order byte: with 100 bytes of object data
    // it ends up at 12 + 100 + 1 = 113.
    Layout local;
    metadata.push_back(swap ? 1 : 0);
    local.typeCountPosition = 1;
    SInt32 typeCount = 0;
    // Null entries are skipped in the list below, so they must not be counted either, or a reader
    // would take the object table for another tree.
    for (const auto& entry : m_Trees)
        if (entry.second)
            typeCount++;
    Append<SInt32>(metadata, typeCount, swap);
    for (const auto& entry : m_Trees)
    {
        if (!entry.second)
            continue;
        Append<SInt32>(metadata, entry.first, swap);
        WriteTypeTreeForVersion(*entry.second, metadata, version, swap);
    }
    local.objectCountPosition = (SInt32)metadata.size();
    Append<SInt32>(metadata, (SInt32)m_Records.size(), swap);
    for (size_t i = 0; i < m_Records.size(); i++)
    {
        const Record& record = m_Records[i];
        local.recordPositions[record.pathID] = (SInt32)metadata.size();
        Append<SInt32>(metadata, record.pathID, swap);
        // An override changes only what the table says; the data stays where it was put.
        Append<SInt32>(metadata, record.overrideExtent ? record.byteStart : extents[i].start, swap);
        Append<SInt32>(metadata, record.overrideExtent ? record.byteSize : extents[i].size, swap);
        Append<SInt32>(metadata, record.typeID, swap);
        Append<SInt16>(metadata, (SInt16)record.classID, swap);
        Append<SInt16>(metadata, record.isDestroyed, swap);
    }
    local.externalCountPosition = (SInt32)metadata.size();
    Append<SInt32>(metadata, (SInt32)m_Externals.size(), swap);
    for (const ExternalFileReference& external : m_Externals)
    {
        // Before version 5 an external entry is just its path name, and the metadata ends without
        // the trailing text.
        if (version >= 5)
        {
            for (UInt32 word : external.guid.data)
                Append<UInt32>(metadata, word, swap);
            Append<SInt32>(metadata, external.type, swap);
        }
        AppendCString(metadata, external.pathName);
    }
    if (version >= 5)
        AppendCString(metadata, m_Options.trailingText);

    local.metadataOffset = (SInt32)image.size();
    for (auto& entry : local.recordPositions)
        entry.second += local.metadataOffset;
    local.typeCountPosition += local.metadataOffset;
    local.objectCountPosition += local.metadataOffset;
    local.externalCountPosition += local.metadataOffset;
    image.insert(image.end(), metadata.begin(), metadata.end());

    std::vector<UInt8> header;
    // Metadata size, file size and version. The image already contains the metadata here, so its
    // size is that of the whole file.
    AppendBigEndian(header, (UInt32)metadata.size());
    AppendBigEndian(header, (UInt32)image.size());
    AppendBigEndian(header, (UInt32)version);
    std::memcpy(image.data(), header.data(), header.size());
    if (layout != nullptr)
        *layout = local;
    return image;
}

bool DataFileWriter::WriteToFile(const std::string& path, Layout* layout)
{
    std::vector<UInt8> image = Write(layout);
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = fwrite(image.data(), 1, image.size(), file) == image.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, since buffered data may fail to reach the disk only then.
    return fclose(file) == 0 && ok;
}

// A node comes before its children, and the child count tells a reader how many subtrees follow.
// Besides its two strings, a node takes 24 bytes in version 5, 28 in version 2 and 16 in version
// 3.
void WriteTypeTreeForVersion(const TypeTree& tree, std::vector<UInt8>& buffer, SInt32 version, bool swap)
{
    AppendCString(buffer, tree.m_Type);
    AppendCString(buffer, tree.m_Name);
    Append<SInt32>(buffer, tree.m_ByteSize, swap);
    if (version == 2)
        Append<SInt32>(buffer, 0, swap);
    if (version != 3)
        Append<SInt32>(buffer, tree.m_Index, swap);
    Append<SInt32>(buffer, tree.m_IsArray, swap);
    Append<SInt32>(buffer, tree.m_Version, swap);
    if (version != 3)
        Append<UInt32>(buffer, tree.m_MetaFlag, swap);
    Append<SInt32>(buffer, (SInt32)tree.m_Children.size(), swap);
    for (const TypeTree& child : tree.m_Children)
        WriteTypeTreeForVersion(child, buffer, version, swap);
}

namespace
{
bool SwapValue(UInt8* buffer, SInt32 bufferSize, SInt32 position, SInt32 size)
{
    // Comparing with the space left avoids the overflow that position + size could run into.
    if (position < 0 || size > bufferSize - position)
        return false;
    // Bytes 11 22 33 44 become 44 33 22 11. Other sizes, such as single bytes, only pass the range
    // check and stay as they are.
    if (size == 2 || size == 4 || size == 8)
        for (SInt32 i = 0; i < size / 2; i++)
            std::swap(buffer[position + i], buffer[position + size - 1 - i]);
    return true;
}
} // namespace

// Walks tree and buffer together, moving position past each value, with no alignment applied. On
// failure, what came before stays swapped. A colour from HandWrittenFields has four float
// children, so it does not match the packed case below and is swapped float by float.
bool SwapNativeToOtherByTypeTree(const TypeTree& tree, UInt8* buffer, SInt32 bufferSize, SInt32& position)
{
    // The packed colour's bytes r, g, b, a keep their order in data of either byte order (the
    // swapped readers undo the swap of its one word): it is left as it is.
    if (tree.m_Type == "ColorRGBA" && tree.m_Children.size() == 1 && tree.m_Children.front().m_Name == "rgba" &&
        tree.m_ByteSize >= 0)
    {
        if (position < 0 || tree.m_ByteSize > bufferSize - position)
            return false;
        position += tree.m_ByteSize;
        return true;
    }
    if (tree.m_Children.empty())
    {
        // A leaf without a positive size takes no bytes, so it succeeds even at the end of the
        // buffer.
        if (tree.m_ByteSize <= 0)
            return true;
        if (!SwapValue(buffer, bufferSize, position, tree.m_ByteSize))
            return false;
        position += tree.m_ByteSize;
        return true;
    }
    if (tree.m_IsArray)
    {
        if (position < 0 || bufferSize - position < 4)
            return false;
        SInt32 count;
        std::memcpy(&count, buffer + position, 4); // native count, before it is swapped
        SwapValue(buffer, bufferSize, position, 4);
        position += 4;
        if (count < 0)
            return false;
        // The size child is not visited, as the count was handled above; the last child describes
        // every element.
        const TypeTree& element = tree.m_Children.back();
        for (SInt32 i = 0; i < count; i++)
        {
            const SInt32 before = position;
            if (!SwapNativeToOtherByTypeTree(element, buffer, bufferSize, position))
                return false;
            // An element that takes no bytes would only repeat without effect, possibly for a huge
            // count, so the loop stops.
            if (position == before)
                break;
        }
        return true;
    }
    // For a plain node the children alone decide how many bytes are passed; its own byte size is
    // not used.
    for (const TypeTree& child : tree.m_Children)
        if (!SwapNativeToOtherByTypeTree(child, buffer, bufferSize, position))
            return false;
    return true;
}

void PokeBigEndianWord(std::vector<UInt8>& image, size_t position, UInt32 value)
{
    // The word must fit whole: in a 20-byte image 16 is the last position that is written. The
    // image never grows.
    if (position + 4 > image.size())
        return;
    image[position] = (UInt8)(value >> 24);
    image[position + 1] = (UInt8)(value >> 16);
    image[position + 2] = (UInt8)(value >> 8);
    image[position + 3] = (UInt8)value;
}
