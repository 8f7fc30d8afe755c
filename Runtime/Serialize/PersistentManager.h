#pragma once
// Ties the objects stored in serialized files to the objects in memory.
//
// Inside a file an object is named by a path ID, and a reference to another object is
// stored as (file ID, path ID): file ID 0 is the file itself, file ID n its n-th external
// reference. In memory an object is named by its instance ID. The manager keeps the
// two-way mapping between instance IDs and (file index, path ID), hands out instance IDs
// for file objects on first mention (2, 4, 6, ...), opens files lazily and loads an object
// when a reference to it is first dereferenced.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

class Object;
class SerializedFile;
class TypeTree;
struct ExternalFileReference;

// A file object's address: its path ID within the file of a file index. Ordered by file
// index first, so that all objects of one file form one contiguous range.
struct SerializedObjectIdentifier
{
    SInt32 pathID = 0;
    SInt32 fileIndex = 0;

    SerializedObjectIdentifier() = default;
    SerializedObjectIdentifier(SInt32 path, SInt32 file) : pathID(path), fileIndex(file) {}
    bool operator<(const SerializedObjectIdentifier& other) const
    {
        if (fileIndex != other.fileIndex)
            return fileIndex < other.fileIndex;
        return pathID < other.pathID;
    }
    bool operator==(const SerializedObjectIdentifier& other) const
    {
        return pathID == other.pathID && fileIndex == other.fileIndex;
    }
};

// The instance-ID side of the mapping. The two live maps are always exact inverses.
class InstanceIDRemapper
{
public:
    typedef std::map<SerializedObjectIdentifier, SInt32> FileRefToInstanceID;
    typedef std::map<SInt32, SerializedObjectIdentifier> InstanceIDToFileRef;

    // The ID of (path ID, file index), allocated on first mention: a retained ID when a
    // mode-2 detach left one, else the next even ID.
    SInt32 FindOrAllocate(const SerializedObjectIdentifier& identifier);
    bool Lookup(SInt32 instanceID, SerializedObjectIdentifier& identifier) const;
    bool IsMapped(SInt32 instanceID) const { return m_InstanceIDToFileRef.count(instanceID) != 0; }
    // Records both directions and forgets any retained ID of the identifier.
    void Bind(SInt32 instanceID, const SerializedObjectIdentifier& identifier);
    // Removes both directions; with 'retain' the identifier keeps the ID for a later mention.
    void Unbind(SInt32 instanceID, bool retain);

    FileRefToInstanceID m_FileRefToInstanceID;
    InstanceIDToFileRef m_InstanceIDToFileRef;
    FileRefToInstanceID m_RetainedInstanceIDs;
    SInt32 m_HighestInstanceID = 0;
};

struct StreamEntry
{
    SerializedFile* stream = nullptr; // owned; null until opened
    SInt32 highestPathID = 0;         // the largest path ID known to be used in the file
};

class PersistentManager
{
public:
    // Called, when installed, for objects read by name, before their after-load calls.
    typedef void (*SafeLoadHook)(Object* object, const TypeTree* storedTree);

    enum
    {
        // Runs each object's ValidateAfterLoad after it was loaded.
        kValidateAfterLoad = 0x800,
    };
    enum DetachMode
    {
        // The object becomes a run-time object; its record stays loadable.
        kDetachKeepRecord = 0,
        // The record is marked removed: the object is never loaded again.
        kDetachDestroyRecord = 1,
        // As 1, and a later mention of (file, path ID) gets the same instance ID back.
        kDetachRetainInstanceID = 2,
    };

    PersistentManager(const std::string& basePath, UInt32 loadFlags, SInt32 cacheBlockCount);
    virtual ~PersistentManager();
    PersistentManager(const PersistentManager&) = delete;
    PersistentManager& operator=(const PersistentManager&) = delete;

    // File naming, supplied by the derived manager.
    virtual SInt32 PathToFileIndex(const std::string& path) = 0;
    virtual SInt32 ExternalRefToFileIndex(const ExternalFileReference& reference) = 0;
    virtual std::string FileIndexToPath(SInt32 fileIndex) const = 0;
    virtual ExternalFileReference FileIndexToExternalRef(SInt32 fileIndex) const = 0;

    // ---- mapping and files ----
    // The built-in resource file, which comes with the player: damage found in it is reported
    // as damage of the installation (CorruptedFileMessage).
    void SetBuiltinResourcesPath(const std::string& path);
    const std::string& GetBuiltinResourcesPath() const { return m_BuiltinResourcesPath; }
    const std::string& GetBasePath() const { return m_BasePath; }
    std::string ResolvePathName(const std::string& path) const;
    // Whether a file name resolves inside the data folder (the base path): neither ".." nor a
    // symbolic link may lead out of it. The built-in resource file's own name is the one way
    // out, to the file the installation names. A file outside is never opened.
    bool IsInsideDataFolder(const std::string& path) const;
    // The error for a refused name.
    static void ReportOutsideDataFolder(const std::string& path);
    // The entry of a registered file index, opening its file when it exists.
    StreamEntry& GetFileEntry(SInt32 fileIndex);
    SInt32 FindOrAllocateInstanceID(const std::string& path, SInt32 pathID);
    void FileRefToInstanceID(SInt32 fileID, SInt32 pathID, SInt32& instanceID);
    bool InstanceIDToFileRef(SInt32 instanceID, SInt32& fileID, SInt32& pathID);
    SInt32 GetStoredClassID(SInt32 instanceID);
    bool CanLoadObject(SInt32 instanceID);
    std::string GetPathNameOfInstanceID(SInt32 instanceID) const;
    SInt32 GetPathIDOfInstanceID(SInt32 instanceID) const;
    SInt32 GetFileIndexOfInstanceID(SInt32 instanceID) const;

    // ---- loading ----
    Object* LoadObjectByInstanceID(SInt32 instanceID);
    // True when the file cannot be opened.
    bool LoadAllObjectsOfFile(const std::string& path);
    void ListObjectsInFile(const std::string& path, std::vector<SInt32>& pathIDs);
    void CollectInstanceIDsOfFile(const std::string& path, std::set<SInt32>& instanceIDs);
    void CollectLoadedInstanceIDsOfFile(const std::string& path, std::set<SInt32>& instanceIDs);
    int CountObjectsInFile(const std::string& path);
    void PreallocateInstanceIDs(const std::string& path, const std::map<SInt32, SInt32>& pathIDToInstanceID);

    // ---- changing the mapping ----
    Object* DetachObjectFromFile(SInt32 instanceID, int mode);
    void MakeObjectPersistentAtPathID(SInt32 instanceID, SInt32 pathID, const std::string& path);
    void MakeObjectPersistent(SInt32 instanceID, const std::string& path)
    {
        MakeObjectPersistentAtPathID(instanceID, 0, path);
    }
    bool RemoveObjectFromFile(SInt32 instanceID);

    // ---- less used ----
    static void SetSafeLoadHook(SafeLoadHook hook);
    StreamEntry& ClearHighestPathID(const std::string& path);
    void UnloadAllStreams();
    void UnloadMemoryStreams();
    SerializedFile* GetSerializedFile(const std::string& path);
    bool IsFileEmpty(const std::string& path);
    // Registers the path and opens its file from an image in memory (which must outlive it).
    bool OpenStreamFromMemory(const std::string& path, const void* image, SInt32 size);

    // ---- inspection ----
    const InstanceIDRemapper& GetRemapper() const { return *m_Remapper; }
    const std::vector<SInt32>& GetReadingStack() const { return m_ReadingStack; }
    UInt32 GetLoadFlags() const { return m_LoadFlags; }
    void SetLoadFlags(UInt32 flags) { m_LoadFlags = flags; }

protected:
    // Appends an empty entry and two empty file-ID maps for a newly registered path.
    void AddStream();

private:
    void RegisterExternalReferences(SInt32 fileIndex);
    void UnloadStream(SInt32 fileIndex);
    // Reads the object of (path ID, file index) under 'instanceID' and runs its after-load calls.
    Object* ReadObject(SInt32 instanceID, const SerializedObjectIdentifier& identifier);
    SInt32 CurrentFileIndex() const { return m_ReadingStack.empty() ? -1 : m_ReadingStack.back(); }

    std::vector<StreamEntry> m_Streams;
    std::vector<std::map<SInt32, SInt32>> m_GlobalToLocalFileID;
    std::vector<std::map<SInt32, SInt32>> m_LocalToGlobalFileID;
    InstanceIDRemapper* m_Remapper;
    std::string m_BasePath;
    SInt32 m_CacheBlockCount;
    std::vector<SInt32> m_ReadingStack;
    UInt32 m_LoadFlags;
    std::string m_BuiltinResourcesPath;
    // Indices whose path was refused for leading out of the data folder: reported once each.
    std::set<SInt32> m_RefusedFileIndices;
};

// Files named by path; paths that differ only in case name one file.
class PathNamePersistentManager : public PersistentManager
{
public:
    PathNamePersistentManager(const std::string& basePath, UInt32 loadFlags, SInt32 cacheBlockCount);
    ~PathNamePersistentManager() override;

    SInt32 PathToFileIndex(const std::string& path) override;
    SInt32 ExternalRefToFileIndex(const ExternalFileReference& reference) override;
    std::string FileIndexToPath(SInt32 fileIndex) const override;
    ExternalFileReference FileIndexToExternalRef(SInt32 fileIndex) const override;

private:
    std::map<std::string, SInt32> m_PathToIndex; // lower-cased path -> file index
    std::vector<std::string> m_Paths;            // as first registered
};

// The process-wide manager; null when none exists.
PersistentManager* GetPersistentManagerPtr();
PersistentManager& GetPersistentManager();

struct ObjectPersistenceHooks;
// The object core's calls into the process-wide manager (ObjectPersistenceHooks), for the
// composition root to install: each answers "no such object in any file" while no manager
// exists.
ObjectPersistenceHooks GetPersistentManagerObjectHooks();

// The name under which data files refer to the built-in resource file.
extern const char* const kBuiltinResourcesFileName;
