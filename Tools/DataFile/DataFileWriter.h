#pragma once
// Writes serialized data files from live objects: their class trees (ProxyTransfer) and their
// positional bytes (BinaryWriteTransfer), the same transfer code the player reads with.
// Used to build test fixtures and sample games; tests also use it to make damaged and
// hand-edited files.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TypeTree.h"

class Object;
class HandWrittenFields;

class DataFileWriter
{
public:
    struct Options
    {
        SInt32 version = 5;    // 2 to 5 are readable; others are written for error tests
        bool bigEndian = false; // metadata and object data in the other byte order
        std::string trailingText;
    };

    // Where the parts of the last written image lie, for tests that damage it.
    struct Layout
    {
        SInt32 metadataOffset = 0;
        SInt32 typeCountPosition = 0;
        SInt32 objectCountPosition = 0;
        SInt32 externalCountPosition = 0;
        std::map<SInt32, SInt32> recordPositions; // path ID -> position of its 20-byte record
    };

    struct Record
    {
        SInt32 pathID = 0;
        Object* object = nullptr;    // written from the object at Write time
        std::vector<UInt8> rawBytes; // or these bytes as they are
        SInt32 classID = 0;
        SInt32 typeID = 0;
        SInt16 isDestroyed = 0;
        // Extent overrides for damaged files (applied after layout when set).
        bool overrideExtent = false;
        SInt32 byteStart = 0;
        SInt32 byteSize = 0;
        std::function<void(HandWrittenFields&)> handWritten;
        bool handWrittenInTree = false;
    };

    DataFileWriter();
    explicit DataFileWriter(const Options& options);

    Options& GetOptions() { return m_Options; }

    // Adds a live object under a path ID. Its class tree is stored under its class ID, or
    // under -pathID when it gets a tree of its own (always for objects whose layout varies by
    // instance, such as script behaviours). References to other added objects are
    // written as (0, path ID); see MapExternalObject for the others.
    void AddObject(Object& object, SInt32 pathID, bool ownTypeTree = false);
    // Adds an object record with bytes made by hand.
    Record& AddRawObject(SInt32 pathID, SInt32 classID, SInt32 typeID, const std::vector<UInt8>& bytes);
    Record* FindRecord(SInt32 pathID);
    // Fields written by hand after an added object's own (script fields of a behaviour whose
    // script is not loaded); the object must have a type tree of its own.
    void AppendHandWrittenFields(SInt32 pathID, std::function<void(HandWrittenFields&)> fields);

    // External files; returns the file ID that references to it use (index + 1).
    SInt32 AddExternal(const ExternalFileReference& reference);
    // A reference to this live object is written as (fileID, pathID).
    void MapExternalObject(SInt32 instanceID, SInt32 fileID, SInt32 pathID);

    // Type trees: the stored tree of a type, built from the objects at Write time unless set
    // here (hand-edited trees for reading by name). GetTypeTree builds it now so it can be edited.
    void SetTypeTree(SInt32 typeID, const TypeTree& tree);
    TypeTree& GetTypeTree(SInt32 typeID);
    void RemoveTypeTree(SInt32 typeID);

    // Builds the file image.
    std::vector<UInt8> Write(Layout* layout = nullptr);
    bool WriteToFile(const std::string& path, Layout* layout = nullptr);

private:
    void SerializeObject(Record& record, std::vector<UInt8>& bytes);
    const TypeTree* TreeForRecord(const Record& record);

    Options m_Options;
    std::vector<Record> m_Records;
    std::vector<ExternalFileReference> m_Externals;
    std::map<SInt32, std::pair<SInt32, SInt32>> m_ExternalObjects;
    std::map<SInt32, std::unique_ptr<TypeTree>> m_Trees;
};

// Type-tree nodes in the file form of a format version (2: reserved word; 3: no index and
// meta flags; others: the full form), integers in the other byte order when 'swap' is set.
void WriteTypeTreeForVersion(const TypeTree& tree, std::vector<UInt8>& buffer, SInt32 version, bool swap);

// Converts one value that 'tree' describes from the machine's byte order to the other one,
// in place; the inverse of ByteSwapByTypeTree. False when the buffer is too short.
bool SwapNativeToOtherByTypeTree(const TypeTree& tree, UInt8* buffer, SInt32 bufferSize, SInt32& position);

// The readable text of a data file image: header, type trees and every object's fields.
std::string DumpDataFile(const std::vector<UInt8>& image, const std::string& name = "image");

// Writes a big-endian 32-bit word at a position of an image (damage for error tests).
void PokeBigEndianWord(std::vector<UInt8>& image, size_t position, UInt32 value);
