#pragma once
// The reader of one serialized data file: a 12-byte big-endian header, object data, and the
// metadata at the end (byte order, type trees, object table, external references). Objects
// are created or filled one at a time on request of the persistent manager.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/BasicTypes.h"

class CacheBase;
class Object;

struct GUIDWords
{
    UInt32 data[4] = {0, 0, 0, 0};
    bool operator==(const GUIDWords& other) const
    {
        return data[0] == other.data[0] && data[1] == other.data[1] && data[2] == other.data[2] &&
               data[3] == other.data[3];
    }
};

struct ExternalFileReference
{
    std::string pathName;
    SInt32 type = 0;
    GUIDWords guid;
};

struct ObjectTableEntry
{
    SInt32 byteStart = 0;
    SInt32 byteSize = 0;
    SInt32 typeID = 0;
    SInt16 classID = 0;
    SInt16 isDestroyed = 0;
};

// The object table of a file: its entries in ascending path ID. Files number their objects
// in a dense run, so a lookup first tries the entry at the path ID's offset from the first
// and searches only when that entry holds another ID.
class ObjectTable
{
public:
    using Entry = std::pair<SInt32, ObjectTableEntry>;
    using const_iterator = std::vector<Entry>::const_iterator;

    const ObjectTableEntry* Find(SInt32 pathID) const;
    ObjectTableEntry* Find(SInt32 pathID) { return const_cast<ObjectTableEntry*>(std::as_const(*this).Find(pathID)); }
    // The entry of the path ID, added (zeroed) when missing.
    ObjectTableEntry& operator[](SInt32 pathID);
    // Takes entries in stored order; where a path ID repeats, the later entry wins.
    void Assign(std::vector<Entry> entries);

    bool empty() const { return m_Entries.empty(); }
    size_t size() const { return m_Entries.size(); }
    const_iterator begin() const { return m_Entries.begin(); }
    const_iterator end() const { return m_Entries.end(); }
    const Entry& back() const { return m_Entries.back(); }

private:
    std::vector<Entry>::const_iterator LowerBound(SInt32 pathID) const;

    std::vector<Entry> m_Entries;
};

class SerializedTypeEntry
{
public:
    SerializedTypeEntry() = default;
    SerializedTypeEntry(const SerializedTypeEntry&) = delete;
    SerializedTypeEntry& operator=(const SerializedTypeEntry&) = delete;

    void SetStoredTree(std::unique_ptr<TypeTree> tree);
    void SetClassTree(std::unique_ptr<TypeTree> tree);

    std::unique_ptr<TypeTree> m_StoredTree;
    std::unique_ptr<TypeTree> m_ClassTree;
    bool m_Equal = false;

private:
    void UpdateEqual();
};

class SerializedFile
{
public:
    enum
    {
        kHeaderSize = 12,
        // Opening options: the data is in the other byte order before the metadata says so.
        kSwapEndianessOption = 0x200,
    };

    SerializedFile();
    ~SerializedFile();
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    bool OpenFile(const std::string& path, SInt32 blockSize, SInt32 maxCachedBlocks, bool reading, UInt32 options);
    // The image must outlive the file object.
    bool OpenMemory(const std::string& path, const void* image, SInt32 size, UInt32 options);
    bool Reinitialize(UInt32 options);

    // Creates (or fills the live object of 'instanceID') and reads the object of 'pathID'.
    Object* LoadObjectData(SInt32 pathID, SInt32 instanceID, bool& removed, const TypeTree*& storedTree,
                           bool& readByName);

    SInt32 GetHighestPathID() const;
    bool IsAvailable(SInt32 pathID) const;
    SInt32 GetClassID(SInt32 pathID) const;
    SInt32 GetByteStart(SInt32 pathID) const;
    SInt32 GetByteSize(SInt32 pathID) const;
    bool MarkObjectDestroyed(SInt32 pathID);
    void ListLoadablePathIDs(std::vector<SInt32>& pathIDs) const;
    void ListAllPathIDs(std::vector<SInt32>& pathIDs) const;
    bool HasNoLiveObjects() const;
    const TypeTree* GetTypeTreeForObject(SInt32 pathID) const;

    void AddExternalReference(const ExternalFileReference& reference);
    void SetExternalReferences(const std::vector<ExternalFileReference>& references);
    const std::vector<ExternalFileReference>& GetExternalReferences() const { return m_Externals; }
    void SetTrailingText(const std::string& text) { m_TrailingText = text; }
    const std::string& GetTrailingText() const { return m_TrailingText; }

    bool IsMemoryFile() const { return m_FromMemory != 0; }
    void SetModified(bool modified) { m_Modified = modified ? 1 : 0; }
    bool IsModified() const { return m_Modified != 0; }
    SInt32 GetFormatVersion() const { return m_FormatVersion; }
    bool IsBigEndian() const { return m_ByteOrder != 0; }
    const ObjectTable& GetObjectTable() const { return m_Objects; }
    const std::map<SInt32, SerializedTypeEntry>& GetTypes() const { return m_Types; }
    CacheBase* GetCacher() const { return m_ReadCacher; }

    // Closes the file and frees the object.
    void Release();

private:
    bool Open(CacheBase* cacher, UInt32 options, bool fromMemory);
    bool ParseHeader();
    bool ParseMetadata(UInt32 metadataSize, bool swap);

    SInt32 m_FormatVersion;
    SInt32 m_MetadataOffset;
    std::string m_TrailingText;
    std::map<SInt32, SerializedTypeEntry> m_Types;
    ObjectTable m_Objects;
    UInt8 m_ByteOrder;
    UInt8 m_Modified;
    UInt8 m_FromMemory;
    UInt32 m_Options;
    std::vector<ExternalFileReference> m_Externals;
    CacheBase* m_ReadCacher;
};
