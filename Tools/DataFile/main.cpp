// zorva-datafile: inspects and makes serialized data files.
//   zorva-datafile dump <file>...      prints each file's header, type trees and object fields
//   zorva-datafile fixtures <folder>   writes small files of every format version and byte order
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/TimeManager.h"
#include "Tools/DataFile/DataFileWriter.h"

static bool ReadWholeFile(const char* path, std::vector<UInt8>& bytes)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    UInt8 chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(file);
    return true;
}

static int WriteFixtures(const std::string& folder)
{
    TimeManager* time = new TimeManager();
    time->SetStoredSettings(0.02f, 1.0f);
    TagManager* tags = new TagManager();
    TagManager::ResetToBuiltins();
    TagManager::RegisterTag(20000, "Player");
    EditorExtension* empty = new EditorExtension();
    // A small mesh with every channel, a triangle list and a strip: indices and colours are
    // the values whose stored form depends on the byte order.
    Mesh* mesh = new Mesh();
    mesh->SetName("Quad");
    const Vector3f points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const ColorRGBA32 colors[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {1, 2, 3, 4}};
    const Vector2f uv[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    BoneInfluence weights[4];
    weights[3].weight[0] = 1.0f;
    weights[3].boneIndex[0] = 2;
    mesh->SetVertices(points, 4);
    mesh->SetColors32(colors, 4);
    mesh->SetUV(uv, 4);
    mesh->SetUV1(uv, 4);
    mesh->SetBoneWeights(weights, 4);
    mesh->SetSubMeshCount(2);
    const UInt16 list[] = {0, 1, 2};
    const UInt16 strip[] = {2, 1, 3, 3};
    mesh->SetTriangles16(list, 3, 0, false);
    mesh->SetTriangles16(strip, 4, 1, true);
    mesh->RecalculateNormals();
    // A texture whose pixel block and power-of-two copies the readers must size from its fields.
    Texture2D* texture = new Texture2D();
    texture->InitTexture(3, 3, kTexFormatRGB24, true, 1);
    for (int i = 0; i < texture->GetCompleteImageSize(); i++)
        texture->GetRawImageData()[i] = (UInt8)(i * 37);
    int status = 0;
    for (SInt32 version = 2; version <= 5; version++)
        for (bool bigEndian : {false, true})
        {
            DataFileWriter::Options options;
            options.version = version;
            options.bigEndian = bigEndian;
            options.trailingText = "fixture";
            DataFileWriter writer(options);
            writer.AddObject(*time, 1);
            writer.AddObject(*tags, 2);
            writer.AddObject(*empty, 3, true);
            writer.AddObject(*mesh, 4);
            writer.AddObject(*texture, 5);
            ExternalFileReference external;
            external.pathName = "library/zorva default resources";
            writer.AddExternal(external);
            std::string path = folder + "/v" + std::to_string(version) + (bigEndian ? "-big" : "-little");
            if (!writer.WriteToFile(path))
            {
                fprintf(stderr, "cannot write '%s'\n", path.c_str());
                status = 1;
            }
        }
    UnpersistAndDeleteObject(time);
    UnpersistAndDeleteObject(tags);
    UnpersistAndDeleteObject(empty);
    UnpersistAndDeleteObject(mesh);
    UnpersistAndDeleteObject(texture);
    return status;
}

int main(int argc, char** argv)
{
    const bool dump = argc >= 3 && std::strcmp(argv[1], "dump") == 0;
    const bool fixtures = argc == 3 && std::strcmp(argv[1], "fixtures") == 0;
    if (!dump && !fixtures)
    {
        fprintf(stderr, "usage: %s dump <data file>... | fixtures <folder>\n", argv[0]);
        return 2;
    }
    // The engine's services as the batch player has them (scripts of the built-in list among
    // them), without a display.
    ComposePlayer(PlayerMode::kBatch);
    Object::RegisterAllClasses();
    if (fixtures)
        return WriteFixtures(argv[2]);
    int status = 0;
    for (int i = 2; i < argc; i++)
    {
        std::vector<UInt8> bytes;
        if (!ReadWholeFile(argv[i], bytes))
        {
            fprintf(stderr, "cannot read '%s'\n", argv[i]);
            status = 1;
            continue;
        }
        std::string text = DumpDataFile(bytes, argv[i]);
        fwrite(text.data(), 1, text.size(), stdout);
    }
    return status;
}
