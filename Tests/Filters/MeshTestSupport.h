#pragma once
// A stand-in for the objects that draw meshes: it links its node into a mesh's users and
// writes every mesh message it receives into a shared log.
#include <array>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/ByteBuilder.h"
#include "Tests/Common/TransferTestHelpers.h"

namespace meshtest
{
inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

inline std::vector<std::string> TakeLog()
{
    std::vector<std::string> out;
    out.swap(Log());
    return out;
}

// A mesh that goes with the holder's scope.
struct MeshHolder
{
    Mesh* mesh = new Mesh();
    ~MeshHolder() { UnpersistAndDeleteObject(mesh); }
    Mesh* operator->() { return mesh; }
};

class MeshUser : public Object
{
public:
    explicit MeshUser(std::string label) : node(static_cast<Object*>(this)), m_Label(std::move(label)) {}
    // Takes the class ID of the engine's mesh user so that the message tables route to it.
    int GetClassID() const override { return ClassID_MeshFilter; }
    const std::string& Label() const { return m_Label; }

    IntrusiveListNode node;
    // What a message does besides logging (set by the test).
    void (*onMessage)(MeshUser* self) = nullptr;

private:
    std::string m_Label;
};

inline void RecordMeshMessage(Object* receiver, int messageID, MessagePayload*)
{
    MeshUser* user = static_cast<MeshUser*>(receiver);
    Log().push_back(user->Label() + ":" + GetMessageHandler().GetMessageName(messageID));
    if (user->onMessage != nullptr)
        user->onMessage(user);
}

inline void RegisterMeshUserCallbacks()
{
    for (const MessageIdentifier* message : {&kDidModifyMesh, &kDidModifyMeshBounds, &kDidModifyMeshDelete})
        GameObject::AddClassMessageCallback(ClassID_MeshFilter, *message, &RecordMeshMessage,
                                            message->parameterClassName);
}

// A mesh's positional form assembled by hand, in either byte order: an independent check
// of the field order and sizes. Index and colour bytes are given as they are stored.
struct MeshBlob
{
    SInt32 use16BitIndices = 1;
    std::vector<UInt8> indexBytes;
    std::vector<std::array<UInt32, 4>> subMeshes;
    std::vector<Vector3f> vertices;
    std::vector<Vector2f> uv;
    std::vector<std::array<UInt8, 4>> colors;
    std::vector<UInt32> collisionTriangles;
    SInt32 collisionVertexCount = 0;
    // Replaces the vertex count written (damage).
    SInt32 storedVertexCount = -1;

    std::vector<UInt8> Build(bool swapped) const
    {
        ByteBuilder b(swapped);
        b.String("Blob");
        b.S32(use16BitIndices);
        b.S32((SInt32)indexBytes.size());
        b.bytes.insert(b.bytes.end(), indexBytes.begin(), indexBytes.end());
        b.S32((SInt32)subMeshes.size());
        for (const auto& s : subMeshes)
            for (UInt32 v : s)
                b.U32(v);
        b.S32(storedVertexCount >= 0 ? storedVertexCount : (SInt32)vertices.size());
        for (const Vector3f& v : vertices)
            b.F32(v.x).F32(v.y).F32(v.z);
        b.S32(0); // skin
        b.S32((SInt32)uv.size());
        for (const Vector2f& v : uv)
            b.F32(v.x).F32(v.y);
        b.S32(0); // second uv
        b.S32(0); // tangent space
        for (float f : {1.0f, 2.0f, 3.0f, 0.5f, 0.5f, 0.5f})
            b.F32(f);
        b.S32((SInt32)colors.size());
        for (const auto& c : colors)
            b.bytes.insert(b.bytes.end(), c.begin(), c.end());
        b.S32((SInt32)collisionTriangles.size());
        for (UInt32 v : collisionTriangles)
            b.U32(v);
        b.S32(collisionVertexCount);
        return b.bytes;
    }
};

// Reads positionally in the byte order the bytes are in; returns where the read ended.
inline SInt32 ReadBlob(Mesh& mesh, const std::vector<UInt8>& bytes, bool swapped)
{
    MemoryReadCursor cursor(bytes);
    if (swapped)
    {
        SwappedBinaryReadTransfer transfer(cursor, 0);
        mesh.TransferFields(transfer);
    }
    else
    {
        BinaryReadTransfer transfer(cursor, 0);
        mesh.TransferFields(transfer);
    }
    return cursor.GetPosition();
}

// Builds the process-wide tables once, with the handlers every test of this program needs,
// whichever test comes first (defined in FiltersTestSupport.h).
// Buffer objects on the recording GL table map onto scratch memory, so vertex and index
// data can be written into them and drawn.
inline void MapBuffersToScratch()
{
    static std::vector<UInt8> mapped(1 << 16);
    gGL.glMapBufferARB = [](GLenum, GLenum) -> void* { return mapped.data(); };
    gGL.glUnmapBufferARB = [](GLenum) -> GLboolean { return GL_TRUE; };
}

inline void BuildMeshMessageTables();
} // namespace meshtest

#include "Tests/Filters/FiltersTestSupport.h"
