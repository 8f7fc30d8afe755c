/*
 * Loads objects from serialized files on demand and keeps the two-way mapping between instance IDs
 * and places in files. A path becomes a file index, GetFileEntry opens that index's file on first
 * use and numbers its external references, and the remapper gives a path ID in it an instance ID.
 * ReadObject keeps the file's index on a reading stack while its data is read; stored references
 * are translated against the top of that stack, so outside a read a nonzero reference resolves to
 * nothing. The per-file vectors are indexed alike and grow when a path is registered, which makes
 * references into them short-lived.
 */
#include "Runtime/Serialize/PersistentManager.h"

#include <algorithm>
#include <climits>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/StringUtility.h"

// Matched without regard to case, and special only once SetBuiltinResourcesPath has given a
// nonempty path; until then it resolves under the base path like other names.
const char* const kBuiltinResourcesFileName = "library/zorva default resources";

namespace
{
const SInt32 kFileBlockSize = 16384;

PersistentManager* s_Manager = nullptr;
PersistentManager::SafeLoadHook s_SafeLoadHook = nullptr;

// These free functions look the manager up at each call, so they can be installed before a manager
// exists and stay installed after it is gone.
Object* HookLoadObject(SInt32 instanceID)
{
    return s_Manager != nullptr ? s_Manager->LoadObjectByInstanceID(instanceID) : nullptr;
}
bool HookCanLoadObject(SInt32 instanceID)
{
    return s_Manager != nullptr && s_Manager->CanLoadObject(instanceID);
}
void HookDetachObject(SInt32 instanceID, int mode)
{
    if (s_Manager != nullptr)
        s_Manager->DetachObjectFromFile(instanceID, mode);
}
void HookFileRefToInstanceID(SInt32 fileID, SInt32 pathID, SInt32& instanceID)
{
    instanceID = 0;
    if (s_Manager != nullptr)
        s_Manager->FileRefToInstanceID(fileID, pathID, instanceID);
}
bool HookInstanceIDToFileRef(SInt32 instanceID, SInt32& fileID, SInt32& pathID)
{
    fileID = 0;
    pathID = 0;
    return s_Manager != nullptr && s_Manager->InstanceIDToFileRef(instanceID, fileID, pathID);
}
} // namespace

ObjectPersistenceHooks GetPersistentManagerObjectHooks()
{
    ObjectPersistenceHooks hooks;
    hooks.loadObjectByInstanceID = HookLoadObject;
    hooks.canLoadObject = HookCanLoadObject;
    hooks.detachObjectFromFile = HookDetachObject;
    hooks.fileRefToInstanceID = HookFileRefToInstanceID;
    hooks.instanceIDToFileRef = HookInstanceIDToFileRef;
    return hooks;
}

PersistentManager* GetPersistentManagerPtr()
{
    return s_Manager;
}

PersistentManager& GetPersistentManager()
{
    return *s_Manager;
}

// ---------------------------------------------------------------------------
// InstanceIDRemapper

SInt32 InstanceIDRemapper::FindOrAllocate(const SerializedObjectIdentifier& identifier)
{
    FileRefToInstanceID::iterator found = m_FileRefToInstanceID.find(identifier);
    if (found != m_FileRefToInstanceID.end())
        return found->second;

    SInt32 instanceID = 0;
    FileRefToInstanceID::iterator retained = m_RetainedInstanceIDs.find(identifier);
    if (retained != m_RetainedInstanceIDs.end())
    {
        // A retained ID that has since been given to another file object is not reused:
        // two file objects never share an ID.
        if (!IsMapped(retained->second))
            instanceID = retained->second;
        m_RetainedInstanceIDs.erase(retained);
    }
    if (instanceID == 0)
    {
        // Starting from 0 this gives 2, 4, 6. The counter only rises, so an ID that was unbound is
        // not handed out afresh to another file object here.
        m_HighestInstanceID += 2;
        instanceID = m_HighestInstanceID;
    }
    m_FileRefToInstanceID[identifier] = instanceID;
    m_InstanceIDToFileRef[instanceID] = identifier;
    return instanceID;
}

bool InstanceIDRemapper::Lookup(SInt32 instanceID, SerializedObjectIdentifier& identifier) const
{
    InstanceIDToFileRef::const_iterator found = m_InstanceIDToFileRef.find(instanceID);
    if (found == m_InstanceIDToFileRef.end())
        return false;
    identifier = found->second;
    return true;
}

void InstanceIDRemapper::Bind(SInt32 instanceID, const SerializedObjectIdentifier& identifier)
{
    // Keep the two maps exact inverses: drop whatever either side was bound to before.
    Unbind(instanceID, false);
    // The identifier may still belong to another instance ID. With 4 bound to path ID 7 of file 1,
    // binding 10 there removes 4 from the reverse map; otherwise 4 would go on resolving to a
    // place that now answers to 10.
    FileRefToInstanceID::iterator previous = m_FileRefToInstanceID.find(identifier);
    if (previous != m_FileRefToInstanceID.end())
    {
        m_InstanceIDToFileRef.erase(previous->second);
        m_FileRefToInstanceID.erase(previous);
    }
    m_FileRefToInstanceID[identifier] = instanceID;
    m_InstanceIDToFileRef[instanceID] = identifier;
    m_RetainedInstanceIDs.erase(identifier);
}

void InstanceIDRemapper::Unbind(SInt32 instanceID, bool retain)
{
    InstanceIDToFileRef::iterator found = m_InstanceIDToFileRef.find(instanceID);
    if (found == m_InstanceIDToFileRef.end())
        return;
    const SerializedObjectIdentifier identifier = found->second;
    if (retain)
        m_RetainedInstanceIDs[identifier] = instanceID;
    m_FileRefToInstanceID.erase(identifier);
    m_InstanceIDToFileRef.erase(found);
}

// ---------------------------------------------------------------------------
// PersistentManager: construction and files

PersistentManager::PersistentManager(const std::string& basePath, UInt32 loadFlags, SInt32 cacheBlockCount)
    : m_Remapper(new InstanceIDRemapper()), m_BasePath(basePath), m_CacheBlockCount(cacheBlockCount),
      m_LoadFlags(loadFlags)
{
    // The newest manager becomes the process-wide one. The destructor clears the pointer only if
    // it still names the manager being destroyed, so a newer one stays reachable.
    s_Manager = this;
    RegisterSafeBinaryReadConversions();
}

PersistentManager::~PersistentManager()
{
    for (StreamEntry& entry : m_Streams)
    {
        delete entry.stream;
        entry.stream = nullptr;
    }
    delete m_Remapper;
    m_Remapper = nullptr;
    if (s_Manager == this)
        s_Manager = nullptr;
}

void PersistentManager::AddStream()
{
    m_Streams.push_back(StreamEntry());
    m_GlobalToLocalFileID.emplace_back();
    m_LocalToGlobalFileID.emplace_back();
}

void PersistentManager::SetBuiltinResourcesPath(const std::string& path)
{
    m_BuiltinResourcesPath = path;
    SetInstallationFilePath(path);
}

std::string PersistentManager::ResolvePathName(const std::string& path) const
{
    if (!m_BuiltinResourcesPath.empty() && CompareStringsIgnoreCase(path.c_str(), kBuiltinResourcesFileName) == 0)
        return m_BuiltinResourcesPath;
    return JoinPath(m_BasePath, path);
}

bool PersistentManager::IsInsideDataFolder(const std::string& path) const
{
    if (!m_BuiltinResourcesPath.empty() && CompareStringsIgnoreCase(path.c_str(), kBuiltinResourcesFileName) == 0)
        return true;
    if (!RelativePathStaysInside(path))
        return false;
    // Only an existing file can be opened, so only its real path can lead out.
    // Relative names resolve as the file is opened: against the player's data folder.
    std::string real;
    if (!GetRealPath(MakeAbsolutePath(ResolvePathName(path)), real))
        return true;
    // Both sides are resolved to real paths before they are compared, so a base folder that is
    // itself reached through a link still matches. An empty base stands for the current directory,
    // and a base without a real path refuses the file.
    const std::string base = MakeAbsolutePath(m_BasePath);
    std::string realBase;
    return GetRealPath(base.empty() ? std::string(".") : base, realBase) && IsPathAtOrBelow(real, realBase);
}

void PersistentManager::ReportOutsideDataFolder(const std::string& path)
{
    ErrorString("The data file '" + path + "' lies outside the game's data folder: it is not loaded.");
}

StreamEntry& PersistentManager::GetFileEntry(SInt32 fileIndex)
{
    if (fileIndex < 0 || (size_t)fileIndex >= m_Streams.size())
    {
        // Not a registered index: an entry that never opens.
        static StreamEntry none;
        // The shared entry is reset on each call, so a value one caller wrote into it does not
        // reach the next.
        none = StreamEntry();
        return none;
    }
    // The entry stays null when its file is absent or fails to open, so each later call tries
    // again and picks up a file that has appeared since.
    if (m_Streams[fileIndex].stream == nullptr)
    {
        const std::string path = FileIndexToPath(fileIndex);
        if (!path.empty() && !IsInsideDataFolder(path))
        {
            // Names come from scripts and from the external references of data files.
            if (m_RefusedFileIndices.insert(fileIndex).second)
                ReportOutsideDataFolder(path);
        }
        else if (!path.empty())
        {
            const std::string resolved = ResolvePathName(path);
            if (FileExistsAtPath(resolved))
            {
                SerializedFile* file = new SerializedFile();
                if (file->OpenFile(resolved, kFileBlockSize, m_CacheBlockCount, true, 0))
                {
                    // The entry must hold the file before its references are registered, as
                    // RegisterExternalReferences reads it from there.
                    m_Streams[fileIndex].stream = file;
                    RegisterExternalReferences(fileIndex);
                }
                else
                    delete file;
            }
        }
    }
    // Registering external references may have added entries: index again.
    return m_Streams[fileIndex];
}

void PersistentManager::RegisterExternalReferences(SInt32 fileIndex)
{
    SerializedFile* file = m_Streams[fileIndex].stream;
    m_Streams[fileIndex].highestPathID = std::max(m_Streams[fileIndex].highestPathID, file->GetHighestPathID());
    // Copied: registering a path may not touch the file, but keep the loop independent of it.
    const std::vector<ExternalFileReference> externals = file->GetExternalReferences();
    for (size_t i = 0; i < externals.size(); i++)
    {
        // External references a and b get local IDs 1 and 2. If two of them lead to one file, both
        // local IDs resolve to it, while the reverse map keeps the later one.
        const SInt32 globalIndex = ExternalRefToFileIndex(externals[i]);
        m_GlobalToLocalFileID[fileIndex][globalIndex] = (SInt32)i + 1;
        m_LocalToGlobalFileID[fileIndex][(SInt32)i + 1] = globalIndex;
    }
    // Set after the loop, so that a file listing itself among its external references still has
    // file ID 0 in the reverse map.
    m_GlobalToLocalFileID[fileIndex][fileIndex] = 0;
    m_LocalToGlobalFileID[fileIndex][0] = fileIndex;
}

// ---------------------------------------------------------------------------
// Mapping

SInt32 PersistentManager::FindOrAllocateInstanceID(const std::string& path, SInt32 pathID)
{
    const SInt32 fileIndex = PathToFileIndex(path);
    return m_Remapper->FindOrAllocate(SerializedObjectIdentifier(pathID, fileIndex));
}

void PersistentManager::FileRefToInstanceID(SInt32 fileID, SInt32 pathID, SInt32& instanceID)
{
    // 0 is the null reference, returned for path ID 0, outside a read and for an undefined file
    // ID. Otherwise an ID is only looked up or allocated; nothing is loaded yet. While file index
    // 3 is being read, (0, 12) means path ID 12 of file 3.
    instanceID = 0;
    if (pathID == 0)
        return;
    // Stored references are only meaningful against the file being read.
    const SInt32 top = CurrentFileIndex();
    if (top < 0)
        return;
    SInt32 fileIndex = top;
    if (fileID != 0)
    {
        // A file ID the file's external references do not define refers to nothing.
        const std::map<SInt32, SInt32>& localToGlobal = m_LocalToGlobalFileID[top];
        std::map<SInt32, SInt32>::const_iterator found = localToGlobal.find(fileID);
        if (found == localToGlobal.end())
            return;
        fileIndex = found->second;
    }
    instanceID = m_Remapper->FindOrAllocate(SerializedObjectIdentifier(pathID, fileIndex));
}

bool PersistentManager::InstanceIDToFileRef(SInt32 instanceID, SInt32& fileID, SInt32& pathID)
{
    fileID = 0;
    pathID = 0;
    // The null object is written as (0, 0) and counts as a success, whereas an unmapped ID or a
    // call outside a read fails with the same zeros.
    if (instanceID == 0)
        return true;
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->Lookup(instanceID, identifier))
        return false;
    const SInt32 top = CurrentFileIndex();
    if (top < 0)
        return false;
    if (identifier.fileIndex == top)
    {
        pathID = identifier.pathID;
        return true;
    }
    std::map<SInt32, SInt32>& globalToLocal = m_GlobalToLocalFileID[top];
    std::map<SInt32, SInt32>::const_iterator found = globalToLocal.find(identifier.fileIndex);
    if (found != globalToLocal.end())
        fileID = found->second;
    else
    {
        SerializedFile* file = m_Streams[top].stream;
        if (file == nullptr)
            return false;
        // The target becomes a new external reference of the file being read. File IDs count from
        // 1, so the size of the list after adding is the new ID: with two references before, it is
        // 3. Both maps record it, so the next reference to that file reuses it.
        file->AddExternalReference(FileIndexToExternalRef(identifier.fileIndex));
        fileID = (SInt32)file->GetExternalReferences().size();
        m_GlobalToLocalFileID[top][identifier.fileIndex] = fileID;
        m_LocalToGlobalFileID[top][fileID] = identifier.fileIndex;
    }
    pathID = identifier.pathID;
    return true;
}

SInt32 PersistentManager::GetStoredClassID(SInt32 instanceID)
{
    // The result -1 covers an unmapped ID, a file that cannot be opened and a path ID the file
    // does not offer; CanLoadObject depends on that one value.
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->Lookup(instanceID, identifier))
        return -1;
    SerializedFile* file = GetFileEntry(identifier.fileIndex).stream;
    if (file == nullptr || !file->IsAvailable(identifier.pathID))
        return -1;
    return file->GetClassID(identifier.pathID);
}

bool PersistentManager::CanLoadObject(SInt32 instanceID)
{
    const SInt32 classID = GetStoredClassID(instanceID);
    if (classID == -1)
        return false;
    const ClassTypeInfo* info = Object::FindClassTypeInfo(classID);
    return info != nullptr && info->factory != nullptr && !info->isAbstract;
}

std::string PersistentManager::GetPathNameOfInstanceID(SInt32 instanceID) const
{
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->Lookup(instanceID, identifier))
        return std::string();
    return FileIndexToPath(identifier.fileIndex);
}

SInt32 PersistentManager::GetPathIDOfInstanceID(SInt32 instanceID) const
{
    SerializedObjectIdentifier identifier;
    return m_Remapper->Lookup(instanceID, identifier) ? identifier.pathID : 0;
}

SInt32 PersistentManager::GetFileIndexOfInstanceID(SInt32 instanceID) const
{
    SerializedObjectIdentifier identifier;
    return m_Remapper->Lookup(instanceID, identifier) ? identifier.fileIndex : -1;
}

// ---------------------------------------------------------------------------
// Loading

Object* PersistentManager::ReadObject(SInt32 instanceID, const SerializedObjectIdentifier& identifier)
{
    SerializedFile* file = GetFileEntry(identifier.fileIndex).stream;
    if (file == nullptr)
        return nullptr;

    bool removed = false;
    bool readByName = false;
    const TypeTree* storedTree = nullptr;
    // Reference translation takes the top of the stack as the current file, so the index stays
    // there just while the data is read. A nested read would put its own file above and uncover
    // this one again when done.
    m_ReadingStack.push_back(identifier.fileIndex);
    Object* object = file->LoadObjectData(identifier.pathID, instanceID, removed, storedTree, readByName);
    m_ReadingStack.pop_back();
    if (object == nullptr)
        return nullptr;

    // The after-load calls run with this file off the stack: references they dereference
    // load with their own file on top.
    object->SetPersistent(true);
    // With a hook installed, an object read by name is passed to it, validated whatever the load
    // flags say, and left dirty. Any other object, including one read by name without a hook, is
    // validated only under kValidateAfterLoad and has its loaded dirty bit cleared.
    if (s_SafeLoadHook != nullptr && readByName)
    {
        s_SafeLoadHook(object, storedTree);
        object->ValidateAfterLoad();
        object->OnAfterLoad(1);
        object->SetDirty();
    }
    else
    {
        if (m_LoadFlags & kValidateAfterLoad)
            object->ValidateAfterLoad();
        object->OnAfterLoad(1);
        object->ClearLoadedDirtyBit();
    }
    return object;
}

Object* PersistentManager::LoadObjectByInstanceID(SInt32 instanceID)
{
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->Lookup(instanceID, identifier) || identifier.fileIndex == -1)
        return nullptr;
    return ReadObject(instanceID, identifier);
}

bool PersistentManager::LoadAllObjectsOfFile(const std::string& path)
{
    const SInt32 fileIndex = PathToFileIndex(path);
    SerializedFile* file = GetFileEntry(fileIndex).stream;
    if (file == nullptr)
        return true;
    std::vector<SInt32> pathIDs;
    file->ListLoadablePathIDs(pathIDs);
    for (SInt32 pathID : pathIDs)
    {
        const SerializedObjectIdentifier identifier(pathID, fileIndex);
        const SInt32 instanceID = m_Remapper->FindOrAllocate(identifier);
        // Tested inside the loop because the after-load calls of one object can already have
        // loaded a later one.
        if (InstanceIDToObject(instanceID) == nullptr)
            ReadObject(instanceID, identifier);
    }
    return false;
}

void PersistentManager::ListObjectsInFile(const std::string& path, std::vector<SInt32>& pathIDs)
{
    pathIDs.clear();
    SerializedFile* file = GetFileEntry(PathToFileIndex(path)).stream;
    if (file != nullptr)
        file->ListLoadablePathIDs(pathIDs);
}

void PersistentManager::CollectInstanceIDsOfFile(const std::string& path, std::set<SInt32>& instanceIDs)
{
    const SInt32 fileIndex = PathToFileIndex(path);
    SerializedFile* file = GetFileEntry(fileIndex).stream;
    if (file != nullptr)
    {
        std::vector<SInt32> pathIDs;
        file->ListLoadablePathIDs(pathIDs);
        for (SInt32 pathID : pathIDs)
        {
            // Objects not yet mentioned get an ID here, so collecting or counting a file's objects
            // enlarges the mapping, though it loads none of them.
            const SInt32 instanceID = m_Remapper->FindOrAllocate(SerializedObjectIdentifier(pathID, fileIndex));
            if (instanceID != 0)
                instanceIDs.insert(instanceID);
        }
    }
    // Adds loaded objects bound to this file that its list of records may lack, such as one just
    // made persistent; the set absorbs those found twice.
    CollectLoadedInstanceIDsOfFile(path, instanceIDs);
}

void PersistentManager::CollectLoadedInstanceIDsOfFile(const std::string& path, std::set<SInt32>& instanceIDs)
{
    const SInt32 fileIndex = PathToFileIndex(path);
    const InstanceIDRemapper::FileRefToInstanceID& mapping = m_Remapper->m_FileRefToInstanceID;
    // Identifiers sort by file index first, so starting at the smallest possible path ID and
    // stopping at the next file index visits just this file's objects, negative path IDs included.
    for (InstanceIDRemapper::FileRefToInstanceID::const_iterator it =
             mapping.lower_bound(SerializedObjectIdentifier(INT_MIN, fileIndex));
         it != mapping.end() && it->first.fileIndex == fileIndex; ++it)
    {
        if (InstanceIDToObject(it->second) != nullptr)
            instanceIDs.insert(it->second);
    }
}

int PersistentManager::CountObjectsInFile(const std::string& path)
{
    std::set<SInt32> instanceIDs;
    CollectInstanceIDsOfFile(path, instanceIDs);
    return (int)instanceIDs.size();
}

void PersistentManager::PreallocateInstanceIDs(const std::string& path,
                                               const std::map<SInt32, SInt32>& pathIDToInstanceID)
{
    const SInt32 fileIndex = PathToFileIndex(path);
    SerializedFile* file = GetFileEntry(fileIndex).stream;
    if (file == nullptr)
        return;
    std::vector<SInt32> pathIDs;
    file->ListLoadablePathIDs(pathIDs);
    for (SInt32 pathID : pathIDs)
    {
        const SerializedObjectIdentifier identifier(pathID, fileIndex);
        if (m_Remapper->m_FileRefToInstanceID.count(identifier) != 0)
            continue;
        std::map<SInt32, SInt32>::const_iterator given = pathIDToInstanceID.find(pathID);
        if (given == pathIDToInstanceID.end())
            continue;
        const SInt32 instanceID = given->second;
        // Instance IDs are even and never 0.
        if (instanceID == 0 || (instanceID & 1) != 0)
            continue;
        if (InstanceIDToObject(instanceID) != nullptr || m_Remapper->IsMapped(instanceID))
            continue;
        // With the counter at 10, binding 40 raises it to 40 and the next allocation gives 42;
        // binding 6 leaves it at 10.
        m_Remapper->Bind(instanceID, identifier);
        // Later allocations must not hand out this ID again.
        m_Remapper->m_HighestInstanceID = std::max(m_Remapper->m_HighestInstanceID, instanceID);
    }
}

// ---------------------------------------------------------------------------
// Changing the mapping

Object* PersistentManager::DetachObjectFromFile(SInt32 instanceID, int mode)
{
    Object* object = InstanceIDToObject(instanceID);
    // A run-time object has no place in a file to give up, so it is returned as it is. An ID with
    // no object in memory goes on: its mapping and record can be changed without loading it.
    if (object != nullptr && !object->IsPersistent())
        return object;

    SerializedObjectIdentifier identifier;
    if (m_Remapper->Lookup(instanceID, identifier))
    {
        if (mode == kDetachDestroyRecord || mode == kDetachRetainInstanceID)
        {
            SerializedFile* file = GetFileEntry(identifier.fileIndex).stream;
            if (file != nullptr)
                file->MarkObjectDestroyed(identifier.pathID);
        }
        // Even when the record is kept, the mapping is dropped: a later mention of the place gets
        // a new instance ID and can load a second object from the same record.
        m_Remapper->Unbind(instanceID, mode == kDetachRetainInstanceID);
    }
    if (object != nullptr)
        object->SetPersistent(false);
    return object;
}

void PersistentManager::MakeObjectPersistentAtPathID(SInt32 instanceID, SInt32 pathID, const std::string& path)
{
    Object* object = InstanceIDToObject(instanceID);
    if (object == nullptr)
        return;
    const SInt32 fileIndex = PathToFileIndex(path);
    if (object->IsPersistent())
    {
        SerializedObjectIdentifier current;
        // Already in the right place: path ID 0 accepts any position in the file, so the object
        // keeps its number. Otherwise it moves, and its old record is marked destroyed so that the
        // file does not offer a second copy.
        if (m_Remapper->Lookup(instanceID, current) && current.fileIndex == fileIndex &&
            (pathID == 0 || pathID == current.pathID))
            return;
        DetachObjectFromFile(instanceID, kDetachDestroyRecord);
    }
    StreamEntry& entry = GetFileEntry(fileIndex);
    if (pathID == 0)
    {
        const SInt32 fileHighest = entry.stream != nullptr ? entry.stream->GetHighestPathID() : 0;
        // One above the highest path ID known to the entry or the open file: 7 and 12 give 13. The
        // entry remembers it below, so the next object added gets 14 even if nothing was written
        // in between.
        pathID = std::max(entry.highestPathID, fileHighest) + 1;
    }
    entry.highestPathID = std::max(entry.highestPathID, pathID);
    m_Remapper->Bind(instanceID, SerializedObjectIdentifier(pathID, fileIndex));
    object->SetPersistent(true);
    object->SetLoadedDirtyBit();
}

bool PersistentManager::RemoveObjectFromFile(SInt32 instanceID)
{
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->Lookup(instanceID, identifier))
        return false;
    // Only the record is marked; the mapping and the object in memory stay, unlike in
    // DetachObjectFromFile.
    SerializedFile* file = GetFileEntry(identifier.fileIndex).stream;
    return file != nullptr && file->MarkObjectDestroyed(identifier.pathID);
}

// ---------------------------------------------------------------------------
// Less used

void PersistentManager::SetSafeLoadHook(SafeLoadHook hook)
{
    s_SafeLoadHook = hook;
}

StreamEntry& PersistentManager::ClearHighestPathID(const std::string& path)
{
    const SInt32 fileIndex = PathToFileIndex(path);
    // Path IDs found in the file itself still count, as MakeObjectPersistentAtPathID also asks the
    // open file for its highest. The returned reference holds only until another path is
    // registered.
    m_Streams[fileIndex].highestPathID = 0;
    return m_Streams[fileIndex];
}

void PersistentManager::UnloadStream(SInt32 fileIndex)
{
    // Instance IDs and highestPathID survive, so objects keep their identity, and the next
    // GetFileEntry can reopen the file and rebuild both file-ID maps. The file must not be in the
    // middle of a read, as its SerializedFile is deleted here.
    delete m_Streams[fileIndex].stream;
    m_Streams[fileIndex].stream = nullptr;
    m_GlobalToLocalFileID[fileIndex].clear();
    m_LocalToGlobalFileID[fileIndex].clear();
}

void PersistentManager::UnloadAllStreams()
{
    for (size_t i = 0; i < m_Streams.size(); i++)
        UnloadStream((SInt32)i);
}

void PersistentManager::UnloadMemoryStreams()
{
    for (size_t i = 0; i < m_Streams.size(); i++)
    {
        // A later request for such a path looks on disk, since the manager does not keep the
        // image's address.
        if (m_Streams[i].stream != nullptr && m_Streams[i].stream->IsMemoryFile())
            UnloadStream((SInt32)i);
    }
}

SerializedFile* PersistentManager::GetSerializedFile(const std::string& path)
{
    return GetFileEntry(PathToFileIndex(path)).stream;
}

bool PersistentManager::IsFileEmpty(const std::string& path)
{
    SerializedFile* file = GetSerializedFile(path);
    return file == nullptr || file->HasNoLiveObjects();
}

bool PersistentManager::OpenStreamFromMemory(const std::string& path, const void* image, SInt32 size)
{
    // The entry is read directly, since GetFileEntry would first try to open a file on disk under
    // this path. If a file is already open there, it is kept and the image refused.
    const SInt32 fileIndex = PathToFileIndex(path);
    if (m_Streams[fileIndex].stream != nullptr)
        return false;
    SerializedFile* file = new SerializedFile();
    if (!file->OpenMemory(path, image, size, 0))
    {
        delete file;
        return false;
    }
    m_Streams[fileIndex].stream = file;
    RegisterExternalReferences(fileIndex);
    return true;
}

// ---------------------------------------------------------------------------
// PathNamePersistentManager

PathNamePersistentManager::PathNamePersistentManager(const std::string& basePath, UInt32 loadFlags,
                                                     SInt32 cacheBlockCount)
    : PersistentManager(basePath, loadFlags, cacheBlockCount)
{
}

PathNamePersistentManager::~PathNamePersistentManager() = default;

SInt32 PathNamePersistentManager::PathToFileIndex(const std::string& path)
{
    // The lookup uses the lower-cased path, while m_Paths keeps the spelling first seen, which is
    // the one used to open the file. An unknown path is registered by whatever call names it, even
    // a mere query.
    const std::string key = ToLowerString(path);
    std::map<std::string, SInt32>::const_iterator found = m_PathToIndex.find(key);
    if (found != m_PathToIndex.end())
        return found->second;
    // The new index must equal the position AddStream appends to, so the path list and the
    // per-file vectors have to grow in the same call.
    const SInt32 fileIndex = (SInt32)m_Paths.size();
    m_PathToIndex[key] = fileIndex;
    m_Paths.push_back(path);
    AddStream();
    return fileIndex;
}

SInt32 PathNamePersistentManager::ExternalRefToFileIndex(const ExternalFileReference& reference)
{
    return PathToFileIndex(reference.pathName);
}

std::string PathNamePersistentManager::FileIndexToPath(SInt32 fileIndex) const
{
    if (fileIndex < 0 || (size_t)fileIndex >= m_Paths.size())
        return std::string();
    return m_Paths[fileIndex];
}

ExternalFileReference PathNamePersistentManager::FileIndexToExternalRef(SInt32 fileIndex) const
{
    ExternalFileReference reference;
    reference.pathName = FileIndexToPath(fileIndex);
    return reference;
}
