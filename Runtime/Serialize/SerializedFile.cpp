/*
 * Parses a serialized data file through a cacher and turns its object records into live objects.
 * Both open calls end in Open, which takes over the cacher and runs Reinitialize, ParseHeader and
 * ParseMetadata in turn; these fill the type, object and external tables that the later calls
 * consult. LoadObjectData finds a record there, checks it against the data area, and compares the
 * stored type tree with the one built from the class to choose between a straight read in field
 * order and a read by name. The calls that mark objects destroyed or change the external
 * references touch only the tables in memory and the modified flag.
 */
#include "Runtime/Serialize/SerializedFile.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryRead.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* kSerializedFileSource = "Runtime/Serialize/SerializedFile";

// Reverses the four bytes, which gives the right value on a little-endian host: the stored bytes
// 00 00 00 0C load as 0x0C000000 and come out as 12.
UInt32 FromBigEndian(UInt32 value)
{
    return ((value & 0xFF) << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00) | (value >> 24);
}

// Walks the metadata block; every read is bounded by its end.
class MetadataCursor
{
public:
    MetadataCursor(const UInt8* begin, const UInt8* end, bool swap) : m_It(begin), m_End(end), m_Swap(swap) {}

    template <class T> bool Read(T& value)
    {
        // Compares against the bytes left rather than advancing first, so the pointer never moves
        // past the end. A failed read leaves both the value and the position unchanged.
        if ((size_t)(m_End - m_It) < sizeof(T))
            return false;
        // Copied instead of read through a cast pointer, because strings and single bytes earlier
        // in the block can leave a word at an unaligned address.
        std::memcpy(&value, m_It, sizeof(T));
        m_It += sizeof(T);
        if (m_Swap)
            SwapEndianBytes(value);
        return true;
    }
    bool ReadByte(UInt8& value)
    {
        if (m_It >= m_End)
            return false;
        value = *m_It++;
        return true;
    }
    bool ReadCString(std::string& value)
    {
        // The search stops at the end of the block, so a string without its NUL fails instead of
        // running on. The NUL is skipped but not stored.
        const UInt8* stop = static_cast<const UInt8*>(std::memchr(m_It, 0, (size_t)(m_End - m_It)));
        if (stop == nullptr)
            return false;
        value.assign(reinterpret_cast<const char*>(m_It), (size_t)(stop - m_It));
        m_It = stop + 1;
        return true;
    }
    // A count of records of at least 'minBytes' each must fit in what remains.
    bool CountFits(SInt32 count, size_t minBytes) const
    {
        // Checked before a vector is sized by the count, so a damaged count cannot ask for a huge
        // allocation. The product is taken in 64 bits: 300,000,000 records of 20 bytes need
        // 6,000,000,000, which would wrap in 32 bits and might seem to fit.
        return count >= 0 && (UInt64)count * minBytes <= (UInt64)(m_End - m_It);
    }
    // Handed out by reference so that ReadTypeTree can move this cursor past the tree it reads;
    // the next Read continues from there.
    const UInt8*& Iterator() { return m_It; }
    const UInt8* End() const { return m_End; }

private:
    const UInt8* m_It;
    const UInt8* m_End;
    bool m_Swap;
};

void ReportFileCorruption(const SerializedFile& file, const std::string& reason)
{
    // The cacher can be null, and then the message carries an empty name.
    std::string name = file.GetCacher() != nullptr ? file.GetCacher()->GetPathName() : std::string();
    ReportLogEntryString(CorruptedFileMessage(name) + reason, 0, kSerializedFileSource, 0, kLogFatal);
}

// An object whose stored bytes and fields disagree on its length: its record or its type
// tree is damaged, and what was read of it cannot be trusted whole.
void ReportObjectLengthMismatch(const SerializedFile& file, SInt32 pathID, const ObjectTableEntry& info, SInt32 read)
{
    ReportFileCorruption(file, FormatToString("[The object with path ID %d (a %s) has %d stored bytes, but its "
                                              "fields take %d]",
                                              pathID, Object::LookupClassName(info.classID).c_str(), info.byteSize,
                                              read));
}
} // namespace

// ---------------------------------------------------------------------------

void SerializedTypeEntry::SetStoredTree(std::unique_ptr<TypeTree> tree)
{
    m_StoredTree = std::move(tree);
    UpdateEqual();
}

void SerializedTypeEntry::SetClassTree(std::unique_ptr<TypeTree> tree)
{
    m_ClassTree = std::move(tree);
    UpdateEqual();
}

void SerializedTypeEntry::UpdateEqual()
{
    // False while either tree is missing, so the straight read in LoadObjectData is taken only
    // after both trees were set and compared. Both setters call this, which keeps the flag in step
    // with the trees.
    m_Equal = m_StoredTree && m_ClassTree && TypeTreeEqual(*m_StoredTree, *m_ClassTree);
}

// ---------------------------------------------------------------------------

SerializedFile::SerializedFile()
    : m_FormatVersion(5), m_MetadataOffset(kHeaderSize), m_ByteOrder(0), m_Modified(0), m_FromMemory(0),
      m_Options(0), m_ReadCacher(nullptr)
{
}

SerializedFile::~SerializedFile()
{
    // The file owns its cacher from the moment Open receives it, also when parsing then fails.
    delete m_ReadCacher;
}

// Deletes the object itself, so it must have been allocated with new, and the caller must not
// touch it afterwards.
void SerializedFile::Release()
{
    m_Modified = 0;
    delete this;
}

bool SerializedFile::OpenFile(const std::string& path, SInt32 blockSize, SInt32 maxCachedBlocks, bool reading,
                              UInt32 options)
{
    CacheBase* cacher = nullptr;
    if (reading)
        cacher = new FileCacherRead(path, blockSize, maxCachedBlocks);
    else
        ReportLogEntry("Write serialize not supported", 0, kSerializedFileSource, 0, kLogError);
    return Open(cacher, options, false);
}

bool SerializedFile::OpenMemory(const std::string&, const void* image, SInt32 size, UInt32 options)
{
    // The cacher gets the image pointer as it is, which is why the image has to stay alive as long
    // as the file.
    return Open(new MemoryCacherRead(image, size), options, true);
}

bool SerializedFile::Open(CacheBase* cacher, UInt32 options, bool fromMemory)
{
    // Reopening drops the previous cacher first; the new one belongs to this object from here on.
    delete m_ReadCacher;
    m_ReadCacher = cacher;
    m_FromMemory = fromMemory ? 1 : 0;
    return Reinitialize(options);
}

bool SerializedFile::Reinitialize(UInt32 options)
{
    m_FormatVersion = 5;
    // Provisional: ParseMetadata replaces it with the byte order stored in the file.
    m_ByteOrder = (options & kSwapEndianessOption) ? 1 : 0;
    m_Options = options + 0x100;
    m_MetadataOffset = kHeaderSize;
    m_Modified = 0;
    // With no cacher there is nothing to parse, and the defaults above stand.
    if (m_ReadCacher == nullptr)
        return true;
    return ParseHeader();
}

std::vector<ObjectTable::Entry>::const_iterator ObjectTable::LowerBound(SInt32 pathID) const
{
    // Relies on the entries being in ascending path ID, which Assign and operator[] both maintain.
    return std::lower_bound(m_Entries.begin(), m_Entries.end(), pathID,
                            [](const Entry& entry, SInt32 id) { return entry.first < id; });
}

const ObjectTableEntry* ObjectTable::Find(SInt32 pathID) const
{
    if (m_Entries.empty())
        return nullptr;
    // Widened to 64 bits because the difference of two path IDs can overflow 32. With IDs 1, 2, 4,
    // looking up 2 gives offset 1 and hits at once; looking up 4 gives offset 3, past the last
    // index, and falls through to the binary search, which finds it at index 2.
    const SInt64 offset = (SInt64)pathID - m_Entries.front().first;
    if (offset >= 0 && offset < (SInt64)m_Entries.size() && m_Entries[(size_t)offset].first == pathID)
        return &m_Entries[(size_t)offset].second;
    auto it = LowerBound(pathID);
    return it != m_Entries.end() && it->first == pathID ? &it->second : nullptr;
}

ObjectTableEntry& ObjectTable::operator[](SInt32 pathID)
{
    if (ObjectTableEntry* entry = Find(pathID))
        return *entry;
    // Inserting at the lower bound keeps the order. The const iterator is turned into an index to
    // get a mutable one. An insertion may move the entries, so pointers from earlier Find calls
    // must not be kept across it.
    auto it = m_Entries.insert(m_Entries.begin() + (LowerBound(pathID) - m_Entries.begin()), Entry(pathID, {}));
    return it->second;
}

void ObjectTable::Assign(std::vector<Entry> entries)
{
    auto less = [](const Entry& a, const Entry& b) { return a.first < b.first; };
    // A table already in strictly ascending order, the usual dense run, skips the sort and is
    // moved in as it is.
    if (!std::is_sorted(entries.begin(), entries.end(), less) ||
        std::adjacent_find(entries.begin(), entries.end(),
                           [](const Entry& a, const Entry& b) { return a.first == b.first; }) != entries.end())
    {
        // Stable, so that of repeated IDs the one stored last ends up last, and is kept.
        std::stable_sort(entries.begin(), entries.end(), less);
        size_t kept = 0;
        for (size_t i = 0; i < entries.size(); i++)
        {
            // Skips an entry whose successor has the same ID, so the last of each run survives.
            // Stored IDs 3, 1, 3 sort to 1, 3, 3; index 1 is skipped and the result is 1 and the
            // later 3.
            if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first)
                continue;
            // The write index never passes the read index, so compacting in place overwrites no
            // entry that is still to be read.
            entries[kept++] = entries[i];
        }
        entries.resize(kept);
    }
    m_Entries = std::move(entries);
}

bool SerializedFile::ParseHeader()
{
    const SInt32 length = m_ReadCacher->GetFileSize();
    // Without this check the three header words could not be read in full, and the subtraction of
    // the header size further down could go negative.
    if (length < kHeaderSize)
        return false;
    UInt32 words[3];
    ReadFromCache(*m_ReadCacher, words, 0, kHeaderSize);
    const UInt32 metadataSize = FromBigEndian(words[0]);
    const UInt32 fileSize = FromBigEndian(words[1]);
    const SInt32 version = (SInt32)FromBigEndian(words[2]);

    // The recorded size must equal the real one, so a truncated or extended file is refused before
    // its offsets are used.
    if (metadataSize == 0xFFFFFFFFu || fileSize != (UInt32)length)
        return false;
    // The metadata lies after the header, inside the file, and holds at least its byte-order byte.
    if (metadataSize < 1 || metadataSize > (UInt32)(length - kHeaderSize))
        return false;
    // Only the forms this reader knows: a version of 0 or below is no valid file either.
    if (version < 2 || version > 5)
        return false;
    m_FormatVersion = version;
    // The metadata is the tail of the file: with a file size of 1000 and a metadata size of 200 it
    // starts at 800. The same offset later serves LoadObjectData as the end of the data area.
    m_MetadataOffset = (SInt32)(fileSize - metadataSize);
    // A file in one of the older forms, 2 to 4, counts as modified as soon as it is opened.
    if (version != 5)
        m_Modified = 1;

    // Read ahead of the rest because the cursor needs to know whether to swap before it reads its
    // first word. ParseMetadata reads the same byte again and rejects values above 1.
    UInt8 byteOrder = 0;
    ReadFromCache(*m_ReadCacher, &byteOrder, m_MetadataOffset, 1);
    return ParseMetadata(metadataSize, byteOrder != 0);
}

bool SerializedFile::ParseMetadata(UInt32 metadataSize, bool swap)
{
    std::vector<UInt8> buffer(metadataSize);
    ReadFromCache(*m_ReadCacher, buffer.data(), m_MetadataOffset, (SInt32)metadataSize);
    MetadataCursor cursor(buffer.data(), buffer.data() + buffer.size(), swap);

    UInt8 byteOrder = 0;
    if (!cursor.ReadByte(byteOrder) || byteOrder >= 2)
        return false;
    m_ByteOrder = byteOrder;

    // Types. Each holds at least its key and one node of two NUL bytes and six words.
    SInt32 typeCount = 0;
    if (!cursor.Read(typeCount) || !cursor.CountFits(typeCount, 4 + 2 + 4 * 5))
        return false;
    for (SInt32 i = 0; i < typeCount; i++)
    {
        SInt32 typeID = 0;
        if (!cursor.Read(typeID))
            return false;
        std::unique_ptr<TypeTree> tree(new TypeTree());
        if (!ReadTypeTree(*tree, cursor.Iterator(), cursor.End(), m_FormatVersion, swap))
            return false;
        // A tree whose sizes contradict its types is not used: the objects of that type are
        // reported as having none instead of being read by sizes no value has.
        std::string problem;
        if (!CheckTypeTreeSizes(*tree, problem))
        {
            ReportFileCorruption(*this, ("[Type tree of class " + std::to_string(typeID) + ": " + problem + "]").c_str());
            // The cursor already stands behind the rejected tree, so the next type can still be
            // read.
            continue;
        }
        m_Types[typeID].SetStoredTree(std::move(tree));
    }

    // Objects: 20-byte records.
    SInt32 objectCount = 0;
    if (!cursor.Read(objectCount) || !cursor.CountFits(objectCount, 20))
        return false;
    // Filled locally and handed over only once each record has been read, so a truncated list
    // never reaches the object table.
    std::vector<ObjectTable::Entry> objects((size_t)objectCount);
    for (ObjectTable::Entry& record : objects)
    {
        ObjectTableEntry& entry = record.second;
        // The fields are read in stored order: four 4-byte words and two 2-byte values, which make
        // up the 20 bytes checked above.
        if (!cursor.Read(record.first) || !cursor.Read(entry.byteStart) || !cursor.Read(entry.byteSize) ||
            !cursor.Read(entry.typeID) || !cursor.Read(entry.classID) || !cursor.Read(entry.isDestroyed))
            return false;
    }
    m_Objects.Assign(std::move(objects));

    // External references.
    SInt32 externalCount = 0;
    // From version 5 a reference takes at least 21 bytes: 16 of GUID, 4 of type and the NUL of an
    // empty path. Earlier forms store only the path, hence 1.
    if (!cursor.Read(externalCount) || !cursor.CountFits(externalCount, m_FormatVersion >= 5 ? 21 : 1))
        return false;
    m_Externals.assign((size_t)externalCount, ExternalFileReference());
    for (ExternalFileReference& external : m_Externals)
    {
        if (m_FormatVersion >= 5)
        {
            for (UInt32& word : external.guid.data)
                if (!cursor.Read(word))
                    return false;
            if (!cursor.Read(external.type))
                return false;
        }
        if (!cursor.ReadCString(external.pathName))
            return false;
    }

    if (m_FormatVersion >= 5 && !cursor.ReadCString(m_TrailingText))
        return false;
    return true;
}

Object* SerializedFile::LoadObjectData(SInt32 pathID, SInt32 instanceID, bool& removed, const TypeTree*& storedTree,
                                       bool& readByName)
{
    // Set before the first return, so the caller gets defined outputs on failure too.
    removed = false;
    storedTree = nullptr;
    readByName = false;
    const ObjectTableEntry* found = m_Objects.Find(pathID);
    if (found == nullptr || m_ReadCacher == nullptr)
        return nullptr;
    const ObjectTableEntry& info = *found;
    if (info.isDestroyed)
    {
        // Lets the caller tell an object deleted on purpose from an unknown path ID, since both
        // return null.
        removed = true;
        return nullptr;
    }

    // The object's bytes must lie in the data area between the header and the metadata.
    if (info.byteStart < kHeaderSize || info.byteSize < 0 ||
        (SInt64)info.byteStart + info.byteSize > (SInt64)m_MetadataOffset)
    {
        ReportFileCorruption(*this, "[Object data outside the data area]");
        return nullptr;
    }

    auto typeIt = m_Types.find(info.typeID);
    if (typeIt == m_Types.end() || !typeIt->second.m_StoredTree)
    {
        ReportFileCorruption(*this, "[Object has no stored type tree]");
        return nullptr;
    }
    SerializedTypeEntry& type = typeIt->second;

    // An object that already exists under this instance ID is filled in place, so pointers to it
    // stay valid; otherwise one is created under that ID.
    Object* object = InstanceIDToObject(instanceID);
    if (object != nullptr)
    {
        // Filling a live object of another class from these bytes would corrupt it.
        if (object->GetClassID() != info.classID)
        {
            ErrorString(FormatToString("The object with path ID %d in '%s' is a %s, but the live object with "
                                       "instance ID %d is a %s",
                                       pathID, m_ReadCacher->GetPathName().c_str(),
                                       Object::LookupClassName(info.classID).c_str(), instanceID,
                                       object->GetOwnClassName().c_str()));
            return nullptr;
        }
    }
    else
    {
        object = Object::CreateInstanceOfClass(info.classID, instanceID);
        if (object == nullptr)
            return nullptr;
    }

    // The class tree is built once per type, from the first object loaded, and reused for the
    // others. An object that needs a tree of its own must not supply it, as its layout may not
    // hold for the rest of the type.
    const bool ownTree = object->NeedsInstanceTypeTree();
    if (!ownTree && !type.m_ClassTree)
    {
        std::unique_ptr<TypeTree> classTree(new TypeTree());
        BuildClassTypeTree(*object, *classTree, kBuildClassTreeForLoading);
        type.SetClassTree(std::move(classTree));
    }

    CacheWrapReader cache;
    cache.Init(*m_ReadCacher, info.byteStart, info.byteSize, true);
    CacheReadCursor cursor(cache);
    // Equal trees mean the stored bytes follow the class's current fields, so they can be read in
    // order without matching names.
    if (type.m_Equal)
    {
        if (m_ByteOrder != 0)
        {
            SwappedBinaryReadTransfer transfer(cursor, kReadWriteFromSerializedFile);
            object->TransferFields(transfer);
        }
        else
        {
            BinaryReadTransfer transfer(cursor, kReadWriteFromSerializedFile);
            object->TransferFields(transfer);
        }
        // A stream already reported as damaged needs no second report for its length.
        const bool corrupted = cursor.IsCorrupted();
        const SInt32 position = cursor.End();
        // The cursor's end is a position in the file, so the start is subtracted: an object of 40
        // bytes at 100 must end at 140. Here the fields have to use up the stored bytes exactly.
        if (!corrupted && position - info.byteStart != info.byteSize)
            ReportObjectLengthMismatch(*this, pathID, info, position - info.byteStart);
        readByName = false;
    }
    else
    {
        SafeBinaryRead transfer;
        transfer.Initialize(*type.m_StoredTree, cursor, info.byteStart, info.byteSize,
                            m_ByteOrder != 0 ? (kReadWriteFromSerializedFile | kSwapEndianess)
                                             : kReadWriteFromSerializedFile);
        // The stored tree may lack fields the class has now. Defaults keep those from holding
        // leftovers, above all in a live object that is being refilled.
        object->ResetToDefaults();
        object->TransferFields(transfer);
        const bool corrupted = cursor.IsCorrupted();
        const SInt32 position = cursor.End();
        // Only an overrun counts here, unlike in the straight read: stored fields the class no
        // longer has may be left unread, so ending short is normal.
        if (!corrupted && position - info.byteStart > info.byteSize)
            ReportObjectLengthMismatch(*this, pathID, info, position - info.byteStart);
        readByName = !ownTree;
    }
    // Still owned by the type entry; the caller must not delete it or use it after the file is
    // released.
    storedTree = type.m_StoredTree.get();
    return object;
}

SInt32 SerializedFile::GetHighestPathID() const
{
    // The entries are in ascending order, so the last holds the highest ID. Destroyed entries
    // count too, which keeps their IDs from looking free.
    return m_Objects.empty() ? 0 : m_Objects.back().first;
}

bool SerializedFile::IsAvailable(SInt32 pathID) const
{
    const ObjectTableEntry* entry = m_Objects.Find(pathID);
    return entry != nullptr && entry->isDestroyed == 0;
}

SInt32 SerializedFile::GetClassID(SInt32 pathID) const
{
    const ObjectTableEntry* entry = m_Objects.Find(pathID);
    // -1 stands for an unknown path ID. A destroyed entry still answers with its recorded class;
    // IsAvailable tells the two apart from a live one.
    return entry != nullptr ? entry->classID : -1;
}

SInt32 SerializedFile::GetByteStart(SInt32 pathID) const
{
    const ObjectTableEntry* entry = m_Objects.Find(pathID);
    return entry != nullptr ? entry->byteStart : 0;
}

SInt32 SerializedFile::GetByteSize(SInt32 pathID) const
{
    const ObjectTableEntry* entry = m_Objects.Find(pathID);
    return entry != nullptr ? entry->byteSize : 0;
}

bool SerializedFile::MarkObjectDestroyed(SInt32 pathID)
{
    m_Modified = 1;
    if (ObjectTableEntry* entry = m_Objects.Find(pathID))
    {
        entry->isDestroyed = 1;
        return true;
    }
    // An unknown ID gets an empty entry marked destroyed, so that LoadObjectData reports it as
    // removed rather than merely absent. The false result tells the caller that no entry existed.
    ObjectTableEntry placeholder;
    placeholder.isDestroyed = 1;
    m_Objects[pathID] = placeholder;
    return false;
}

void SerializedFile::ListLoadablePathIDs(std::vector<SInt32>& pathIDs) const
{
    for (const auto& entry : m_Objects)
    {
        if (entry.second.isDestroyed)
            continue;
        const ClassTypeInfo* info = Object::FindClassTypeInfo(entry.second.classID);
        // Leaves out classes that are not registered or have no factory to create an instance
        // with. IDs are appended in ascending order, and what the vector already held is kept.
        if (info != nullptr && info->factory != nullptr)
            pathIDs.push_back(entry.first);
    }
}

void SerializedFile::ListAllPathIDs(std::vector<SInt32>& pathIDs) const
{
    for (const auto& entry : m_Objects)
        if (!entry.second.isDestroyed)
            pathIDs.push_back(entry.first);
}

bool SerializedFile::HasNoLiveObjects() const
{
    for (const auto& entry : m_Objects)
        if (!entry.second.isDestroyed)
            return false;
    return true;
}

const TypeTree* SerializedFile::GetTypeTreeForObject(SInt32 pathID) const
{
    // A tree stored under the negated path ID belongs to that one object and wins over the tree of
    // its class: for path ID 7 the key -7 is tried first, then the class ID from its record.
    auto own = m_Types.find(-pathID);
    if (own != m_Types.end() && own->second.m_StoredTree)
        return own->second.m_StoredTree.get();
    const ObjectTableEntry* record = m_Objects.Find(pathID);
    if (record == nullptr)
        return nullptr;
    auto shared = m_Types.find(record->classID);
    return shared != m_Types.end() ? shared->second.m_StoredTree.get() : nullptr;
}

void SerializedFile::AddExternalReference(const ExternalFileReference& reference)
{
    m_Externals.push_back(reference);
    m_Modified = 1;
}

void SerializedFile::SetExternalReferences(const std::vector<ExternalFileReference>& references)
{
    m_Externals = references;
    m_Modified = 1;
}
