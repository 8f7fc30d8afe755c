/*
 * Defines, field by field, how a mesh's records are stored when Mesh::Transfer moves them.
 * SubMesh, BoneInfluence and Tangent are plain records, so their members and their Transfer have
 * to stay in step. LOD holds LODMeshData, which holds Face; this chain serves the version 1 data
 * that ConvertLODData turns into sub-meshes.
 */
#pragma once
// Stored forms of the mesh's records. Only source files that run transfers include this.
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Serialize/TransferFunctions/SerializeMathTypes.h"

template <> struct SerializeTraits<SubMesh> : SerializeTraitsPlainRecord<SubMesh>
{
    // A member added to the struct but not to Transfer below would make the two forms disagree;
    // the size check stops the build first.
    static_assert(sizeof(SubMesh) == 16, "SubMesh is moved as plain memory");
    static const char* GetTypeString(const SubMesh* = nullptr) { return "SubMesh"; }
    template <class TransferFunction> static void Transfer(SubMesh& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.firstByte, "firstByte");
        transfer.Transfer(data.indexCount, "indexCount");
        transfer.Transfer(data.isTriStrip, "isTriStrip");
        transfer.Transfer(data.triangleCount, "triangleCount");
    }
};

template <> struct SerializeTraits<BoneInfluence> : SerializeTraitsPlainRecord<BoneInfluence>
{
    static_assert(sizeof(BoneInfluence) == 32, "BoneInfluence is moved as plain memory");
    static const char* GetTypeString(const BoneInfluence* = nullptr) { return "BoneInfluence"; }
    template <class TransferFunction> static void Transfer(BoneInfluence& data, TransferFunction& transfer)
    {
        static const char* const kWeights[4] = {"weight[0]", "weight[1]", "weight[2]", "weight[3]"};
        static const char* const kBones[4] = {"boneIndex[0]", "boneIndex[1]", "boneIndex[2]", "boneIndex[3]"};
        // All four weights come before the four bone indices, and each element is a field with its
        // own name, so merging the loops would change the stored layout.
        for (int i = 0; i < 4; i++)
            transfer.Transfer(data.weight[i], kWeights[i]);
        for (int i = 0; i < 4; i++)
            transfer.TransferWithTypeString(data.boneIndex[i], kBones[i], "int");
    }
};

// The 28-byte size check for this record stands beside the struct itself.
template <> struct SerializeTraits<Tangent> : SerializeTraitsPlainRecord<Tangent>
{
    static const char* GetTypeString(const Tangent* = nullptr) { return "Tangent"; }
    template <class TransferFunction> static void Transfer(Tangent& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.normal, "normal");
        transfer.Transfer(data.tangent, "tangent");
        transfer.Transfer(data.handedness, "handedness");
    }
};

template <> struct SerializeTraits<Face>
{
    static constexpr bool kIsContinousMemory = false;
    // Three 2-byte indices make 6 bytes.
    static constexpr int kMinByteSize = 6;
    static const char* GetTypeString(const Face* = nullptr) { return "Face"; }
    template <class TransferFunction> static void Transfer(Face& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.v1, "v1");
        transfer.Transfer(data.v2, "v2");
        transfer.Transfer(data.v3, "v3");
    }
};

template <> struct SerializeTraits<Mesh::LODMeshData>
{
    static constexpr bool kIsContinousMemory = false;
    // Two empty lists still store a 4-byte length each, and the count adds 4 more: 4 + 4 + 4 = 12.
    static constexpr int kMinByteSize = 12;
    static const char* GetTypeString(const Mesh::LODMeshData* = nullptr) { return "MeshData"; }
    template <class TransferFunction> static void Transfer(Mesh::LODMeshData& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.faces, "faces");
        transfer.Transfer(data.strips, "strips");
        // Part of the stored layout, though ConvertLODData does not use it: counts are worked out
        // again from the indices after loading.
        transfer.TransferWithTypeString(data.triangleCount, "triangleCount", "int");
    }
};

template <> struct SerializeTraits<Mesh::LOD>
{
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 4;
    static const char* GetTypeString(const Mesh::LOD* = nullptr) { return "LOD"; }
    template <class TransferFunction> static void Transfer(Mesh::LOD& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.m_MeshData, "m_MeshData");
    }
};
