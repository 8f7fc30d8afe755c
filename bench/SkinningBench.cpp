// CPU skinning of 100,000 vertices with a 24-bone palette: four bones per vertex deforming
// positions, normals and tangents, and one bone deforming positions only, each against a
// memcpy of the same vertex bytes. Targets: at least 25 M vertices/s for the first, at least
// half the memcpy's speed (ratio at most 2) for the second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/SkinVertices.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// Runs the skinning kernel over one shared random character and compares it with a memcpy of
// equally many bytes. GetCharacter builds the poses, influences and source vertices once;
// MakeRequest points a request at them, and each benchmark supplies its own destination buffer and
// stride. The strides of 40 and 12 bytes tie the pieces together: they size the destinations, and
// the memcpy benchmark takes the same numbers as its arguments.
constexpr int kVertices = 100000;
constexpr int kBones = 24;

struct Character
{
    std::vector<Matrix4x4f> current, bind;
    std::vector<BoneInfluence> skin4;
    std::vector<SInt32> skin1;
    std::vector<float> source;

    Character()
    {
        // The fixed seed gives the same character on each run of a build, so timings can be
        // compared between runs.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int b = 0; b < kBones; b++)
        {
            Matrix4x4f m;
            // The axis has z fixed at 1 before it is normalised, so its length can't be zero
            // whatever x and y are drawn.
            m.SetTR(Vector3f(unit(random), unit(random), unit(random)),
                    AxisAngleToQuaternion(Normalize(Vector3f(unit(random), unit(random), 1.0f)), unit(random)));
            current.push_back(m);
            Matrix4x4f inverse;
            inverse.SetInverseOfTR(Vector3f(unit(random), unit(random), unit(random)), Quaternionf::identity);
            bind.push_back(inverse);
        }
        for (int v = 0; v < kVertices; v++)
        {
            BoneInfluence influence;
            float sum = 0.0f;
            for (int k = 0; k < 4; k++)
            {
                // Draws lie in [-1, 1), so weights lie in [0.5, 2.5) and their sum is at least 2,
                // which keeps the division below away from zero. For example 0.5, 0.5, 1 and 2 sum
                // to 4 and become 0.125, 0.125, 0.25 and 0.5.
                influence.weight[k] = unit(random) + 1.5f;
                // The modulo keeps each index in 0 to 23, inside the palette of kBones matrices.
                influence.boneIndex[k] = (int)(random() % kBones);
                sum += influence.weight[k];
            }
            for (float& w : influence.weight)
                w /= sum;
            skin4.push_back(influence);
            skin1.push_back(influence.boneIndex[0]);
        }
        // Position, normal, tangent with handedness: 10 floats per vertex.
        source.resize((size_t)kVertices * 10);
        for (float& f : source)
            f = unit(random);
    }
};

const Character& GetCharacter()
{
    static const Character character;
    return character;
}

// The request only borrows its pointers, so the character and the destination must outlive it, and
// the destination must hold kVertices * stride bytes. Offsets and the normal and tangent switches
// are not set here; a caller that needs them sets them afterwards.
SkinningRequest MakeRequest(const Character& c, int bones, int stride, void* destination)
{
    SkinningRequest r;
    r.rendererFrame = Matrix4x4f::identity;
    r.currentPoses = c.current.data();
    r.bindPoses = c.bind.data();
    r.bonesPerVertex = bones;
    // The element type behind this untyped pointer depends on bonesPerVertex: a BoneInfluence per
    // vertex for 4, otherwise a single SInt32 bone index. The two fields must change together.
    r.skin = bones == 4 ? (const void*)c.skin4.data() : (const void*)c.skin1.data();
    r.paletteSize = kBones;
    r.source = c.source.data();
    r.destination = destination;
    r.sourceStride = r.destinationStride = stride;
    r.vertexCount = kVertices;
    return r;
}

void BM_SkinFourBonesNormalsTangents(benchmark::State& state)
{
    const Character& c = GetCharacter();
    std::vector<UInt8> destination((size_t)kVertices * 40);
    SkinningRequest request = MakeRequest(c, 4, 40, destination.data());
    // The 40-byte vertex is 12 bytes of position, 12 of normal at offset 12 and 16 of tangent at
    // offset 24. Skinning covers all of it, so copySize is 0.
    request.normalOffset = 12;
    request.tangentOffset = 24;
    request.copyOffset = 24;
    request.copySize = 0;
    request.skinNormals = request.skinTangents = true;
    for (auto _ : state)
    {
        SkinVertices(request);
        benchmark::DoNotOptimize(destination.data());
        // Makes the compiler treat the written vertices as observed, so the stores can't be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetLabel("baseline BM_MemcpyVertices/40");
    state.SetItemsProcessed(state.iterations() * (int64_t)kVertices);
}
BENCHMARK(BM_SkinFourBonesNormalsTangents);

void BM_SkinOneBonePositions(benchmark::State& state)
{
    const Character& c = GetCharacter();
    std::vector<UInt8> destination((size_t)kVertices * 12);
    SkinningRequest request = MakeRequest(c, 1, 12, destination.data());
    // The source's first 1.2 MB read as packed positions.
    for (auto _ : state)
    {
        SkinVertices(request);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("baseline BM_MemcpyVertices/12");
    state.SetItemsProcessed(state.iterations() * (int64_t)kVertices);
}
BENCHMARK(BM_SkinOneBonePositions);

// The bytes the kernel writes, copied from the bytes it reads.
void BM_MemcpyVertices(benchmark::State& state)
{
    const Character& c = GetCharacter();
    // The argument is bytes per vertex: 40 gives 4,000,000 bytes, the whole source, and 12 gives
    // 1,200,000. A larger argument than 40 would read past the source.
    const size_t bytes = (size_t)kVertices * (size_t)state.range(0);
    std::vector<UInt8> destination(bytes);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), c.source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kVertices);
}
// These arguments must match the strides used above, and the labels of the skinning benchmarks
// name them.
BENCHMARK(BM_MemcpyVertices)->Arg(40)->Arg(12);
} // namespace
