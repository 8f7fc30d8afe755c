// The skinning kernels against a plain implementation of the same sums on random bones,
// weights and vertices, for every bone count, vertex layout and bounds setting; what the
// kernels leave alone; and where the palette lives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/SkinVertices.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Common/AllocationCounter.h"

namespace
{
const int kBones = 6;
const int kVertices = 97;
// Fills destination buffers before a call, so that a byte the kernel did not write can be
// recognised afterwards.
const UInt8 kGuardByte = 0xAB;

// Where the channels of one interleaved vertex sit, and which of them the kernel deforms.
struct Layout
{
    const char* name;
    // Stride, offsets and sizes are in bytes from the start of the vertex, and the position is at
    // offset 0.
    int stride;
    int normalOffset;
    int tangentOffset;
    // The block that must arrive unchanged. Normals or tangents that are not deformed have to lie
    // inside it to reach the destination.
    int copyOffset;
    int copySize;
    bool skinNormals;
    bool skinTangents;
};

// The blocks of a row tile the vertex without gaps. In the last row the position takes bytes 0 to
// 11, the normal 12 to 23, the copied block 24 to 43 and the tangent with its handedness 44 to 59,
// which makes the stride of 60.
const Layout kLayouts[] = {
    {"positions", 12, 12, 0, 12, 0, false, false},
    // Positions only even though tangents are asked for: without normals nothing else deforms.
    {"positions of a tangent vertex", 48, 12, 32, 12, 36, false, true},
    {"normals, colour and uv", 36, 12, 0, 24, 12, true, false},
    {"normals and uv (fixed)", 32, 12, 0, 24, 8, true, false},
    {"normals, uv and tangent (fixed)", 48, 12, 32, 24, 8, true, true},
    {"normals, colour, two uvs and tangent", 60, 12, 44, 24, 20, true, true},
};

struct Random
{
    // A fixed seed makes a run repeatable. The generator is passed by reference and keeps
    // advancing, so adding or reordering cases changes the data of the ones after it.
    std::mt19937 engine{20240601u};
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); }
    // The integer distribution includes both ends, hence count - 1: with 6 bones the indices run
    // from 0 to 5.
    int Index(int count) { return std::uniform_int_distribution<int>(0, count - 1)(engine); }
    Quaternionf Rotation()
    {
        Vector3f axis(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        // A very short axis has no reliable direction and one of length zero cannot be normalised,
        // so a fixed axis is used instead.
        if (Magnitude(axis) < 0.01f)
            axis = Vector3f(0, 1, 0);
        return AxisAngleToQuaternion(Normalize(axis), Uniform(-3.0f, 3.0f));
    }
    Vector3f Position(float range) { return Vector3f(Uniform(-range, range), Uniform(-range, range), Uniform(-range, range)); }
    // A vertex is scaled first, then rotated and moved. The uneven scale, from 0.5 to 2 per axis,
    // changes the length of normals and tangents, so a kernel that skips normalising them is
    // caught.
    Matrix4x4f TRS()
    {
        Matrix4x4f tr;
        tr.SetTR(Position(2.0f), Rotation());
        Matrix4x4f scale = Matrix4x4f::identity;
        scale.Get(0, 0) = Uniform(0.5f, 2.0f);
        scale.Get(1, 1) = Uniform(0.5f, 2.0f);
        scale.Get(2, 2) = Uniform(0.5f, 2.0f);
        return Matrix4x4Product(tr, scale);
    }
    Matrix4x4f InverseTR()
    {
        Matrix4x4f m;
        m.SetInverseOfTR(Position(2.0f), Rotation());
        return m;
    }
};

// Everything one request reads, made from one seed.
struct Fixture
{
    Matrix4x4f frame;
    std::vector<Matrix4x4f> current, bind;
    std::vector<BoneInfluence> skin4;
    std::vector<BoneInfluence2> skin2;
    std::vector<SInt32> skin1;
    std::vector<UInt8> source;

    // Values are drawn in a fixed sequence: frame, bones, influences, then vertex data. One
    // influence per vertex feeds all three skin arrays, so the bone counts share their indices.
    Fixture(const Layout& layout, Random& random)
    {
        frame = random.InverseTR();
        for (int b = 0; b < kBones; b++)
        {
            current.push_back(random.TRS());
            bind.push_back(random.InverseTR());
        }
        for (int v = 0; v < kVertices; v++)
        {
            BoneInfluence influence;
            // Weights as stored: they need not add up to 1.
            for (int k = 0; k < 4; k++)
            {
                influence.weight[k] = random.Uniform(0.0f, 0.6f);
                influence.boneIndex[k] = random.Index(kBones);
            }
            skin4.push_back(influence);
            // Unlike the four-bone weights, the two-bone pair is scaled to add up to 1: weights of
            // 0.2 and 0.6 become 0.25 and 0.75.
            const float sum = influence.weight[0] + influence.weight[1];
            skin2.push_back(BoneInfluence2{{influence.weight[0] / sum, influence.weight[1] / sum},
                                           {influence.boneIndex[0], influence.boneIndex[1]}});
            // One bone has an index and no weight; its matrix is used whole.
            skin1.push_back(influence.boneIndex[0]);
        }
        // Every float a random value, every handedness +1 or -1.
        source.resize((size_t)layout.stride * kVertices);
        for (int v = 0; v < kVertices; v++)
            for (int word = 0; word < layout.stride / 4; word++)
            {
                float value = random.Uniform(-1.5f, 1.5f);
                // Handedness is the fourth float of the tangent. With the tangent at byte 32 it
                // sits at byte 44, which is word 11.
                if (layout.skinTangents && word * 4 == layout.tangentOffset + 12)
                    value = random.Index(2) == 0 ? -1.0f : 1.0f;
                // Copied as bytes because the buffer holds UInt8; writing through a cast float
                // pointer would break the aliasing rules.
                std::memcpy(&source[(size_t)(v * layout.stride + word * 4)], &value, 4);
            }
    }

    // Returns a pointer into this fixture, so the fixture must outlive the request. Any count
    // other than 4 or 2 gets the one-bone array.
    const void* Skin(int bones) const
    {
        return bones == 4 ? (const void*)skin4.data() : bones == 2 ? (const void*)skin2.data() : (const void*)skin1.data();
    }
};

Vector3f ReadVector(const UInt8* p)
{
    float f[3];
    std::memcpy(f, p, sizeof(f));
    return Vector3f(f[0], f[1], f[2]);
}

void WriteVector(UInt8* p, const Vector3f& v)
{
    const float f[3] = {v.x, v.y, v.z};
    std::memcpy(p, f, sizeof(f));
}

// The sums written out plainly, one float at a time.
Vector3f Apply(const float m[16], const Vector3f& v, bool point)
{
    // The matrix is stored by columns: elements 0, 4 and 8 form the first row, and 12 to 14 hold
    // the translation.
    Vector3f out(m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                 m[2] * v.x + m[6] * v.y + m[10] * v.z);
    // Only points are moved by the translation. Directions such as normals and tangents take just
    // the 3x3 part.
    if (point)
        out += Vector3f(m[12], m[13], m[14]);
    return out;
}

Vector3f UnitOrZero(const Vector3f& v)
{
    const float s = v.x * v.x + v.y * v.y + v.z * v.z;
    // An exact test, so just a squared length of zero is kept as it is. Otherwise (3, 0, 4) has s
    // = 25 and is multiplied by 0.2, giving (0.6, 0, 0.8).
    if (s == 0.0f)
        return Vector3f(0, 0, 0);
    return v * (1.0f / std::sqrt(s));
}

// Writes the expected destination (same stride as the source) and bounds.
void ReferenceSkin(const Fixture& f, const Layout& layout, int bones, std::vector<UInt8>& out, AABB& bounds)
{
    // Read from right to left: the bind pose takes the vertex into the bone's space, the current
    // pose places it, and the frame brings it into the renderer's space.
    std::vector<Matrix4x4f> palette;
    for (int b = 0; b < kBones; b++)
        palette.push_back(Matrix4x4Product(Matrix4x4Product(f.frame, f.current[(size_t)b]), f.bind[(size_t)b]));
    // Starting from a copy of the source means that the copied block and the handedness are
    // already as expected; only deformed channels are overwritten below.
    out.assign(f.source.begin(), f.source.end());
    // Inverted infinite limits, so that the first vertex replaces both of them whatever its
    // position.
    Vector3f lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
    for (int v = 0; v < kVertices; v++)
    {
        float m[16] = {};
        if (bones == 1)
            std::memcpy(m, palette[(size_t)f.skin1[(size_t)v]].m_Data, sizeof(m));
        else
            for (int k = 0; k < bones; k++)
            {
                // The matrices are blended before the vertex is transformed, and the result is not
                // divided by the weight sum. Weights of 0.5, 0.5, 0.1 and 0.1 on identity matrices
                // give a diagonal of 1.2, so a point at x = 1 lands at 1.2.
                const float w = bones == 2 ? f.skin2[(size_t)v].weight[k] : f.skin4[(size_t)v].weight[k];
                const int index = bones == 2 ? f.skin2[(size_t)v].boneIndex[k] : f.skin4[(size_t)v].boneIndex[k];
                for (int e = 0; e < 16; e++)
                    m[e] += w * palette[(size_t)index].m_Data[e];
            }
        const UInt8* in = &f.source[(size_t)(v * layout.stride)];
        UInt8* o = &out[(size_t)(v * layout.stride)];
        const Vector3f p = Apply(m, ReadVector(in), true);
        WriteVector(o, p);
        lo = Vector3f(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vector3f(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        // Tangents are nested inside normals on purpose: a layout that asks for tangents alone
        // deforms neither, as in the second row of kLayouts.
        if (layout.skinNormals)
        {
            // Normals go through the same blended matrix as positions, not its inverse transpose.
            // The kernels are held to this sum even where the bones scale unevenly.
            WriteVector(o + layout.normalOffset, UnitOrZero(Apply(m, ReadVector(in + layout.normalOffset), false)));
            if (layout.skinTangents)
                WriteVector(o + layout.tangentOffset, UnitOrZero(Apply(m, ReadVector(in + layout.tangentOffset), false)));
        }
    }
    // An AABB is a centre and a half size: limits of -1 and 3 give centre 1 and extent 2.
    bounds = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

// The request only points into the fixture and the destination, so both must stay alive until
// SkinVertices returns. Bounds are not set here; a caller that wants them assigns the pointer
// itself.
SkinningRequest MakeRequest(const Fixture& f, const Layout& layout, int bones, void* destination, int destinationStride)
{
    SkinningRequest r;
    r.rendererFrame = f.frame;
    r.currentPoses = f.current.data();
    r.bindPoses = f.bind.data();
    r.bonesPerVertex = bones;
    r.skin = f.Skin(bones);
    r.paletteSize = kBones;
    r.source = f.source.data();
    r.destination = destination;
    r.sourceStride = layout.stride;
    r.destinationStride = destinationStride;
    r.copyOffset = layout.copyOffset;
    r.copySize = layout.copySize;
    r.normalOffset = layout.normalOffset;
    r.tangentOffset = layout.tangentOffset;
    r.skinNormals = layout.skinNormals;
    r.skinTangents = layout.skinTangents;
    r.vertexCount = kVertices;
    return r;
}

::testing::AssertionResult NearFloats(const UInt8* a, const UInt8* b, int bytes)
{
    // Compares four bytes at a time, so the length must be a multiple of 4 and the range must hold
    // nothing but floats.
    for (int i = 0; i < bytes; i += 4)
    {
        float x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        // Written as a negated "within tolerance" so that a NaN on either side fails; the plain
        // test for "greater than" would let it pass.
        if (!(std::fabs(x - y) <= 1e-5f))
            return ::testing::AssertionFailure() << "byte " << i << ": " << x << " vs " << y;
    }
    return ::testing::AssertionSuccess();
}
} // namespace

// Runs 36 cases: six layouts, three bone counts, with and without bounds. Each has a new fixture,
// and the first wrong vertex ends the test, with the traces naming the case and the vertex.
TEST(SkinVertices, EveryKernelMatchesThePlainSumsOnRandomBones)
{
    Random random;
    for (const Layout& layout : kLayouts)
        for (int bones : {1, 2, 4})
            for (bool withBounds : {false, true})
            {
                SCOPED_TRACE(std::string(layout.name) + ", bones " + std::to_string(bones) +
                             (withBounds ? ", bounds" : ""));
                const Fixture f(layout, random);
                std::vector<UInt8> expected;
                AABB expectedBounds;
                ReferenceSkin(f, layout, bones, expected, expectedBounds);

                // A wider destination stride with guard bytes between the vertices: nothing is
                // written outside a vertex.
                const int destinationStride = layout.stride + 4;
                // Filling the buffer with the guard value also exposes a channel that was never
                // written, since its bytes would differ from the expected ones.
                std::vector<UInt8> destination((size_t)destinationStride * kVertices, kGuardByte);
                SkinningRequest request = MakeRequest(f, layout, bones, destination.data(), destinationStride);
                // Starts from values that skinning must replace, so bounds left unwritten cannot
                // pass for computed ones.
                AABB bounds(Vector3f(7, 7, 7), Vector3f(7, 7, 7));
                request.bounds = withBounds ? &bounds : nullptr;
                SkinVertices(request);

                for (int v = 0; v < kVertices; v++)
                {
                    SCOPED_TRACE(v);
                    const UInt8* got = &destination[(size_t)(v * destinationStride)];
                    const UInt8* want = &expected[(size_t)(v * layout.stride)];
                    ASSERT_TRUE(NearFloats(got, want, 12)) << "position";
                    if (layout.skinNormals)
                    {
                        ASSERT_TRUE(NearFloats(got + 12, want + 12, 12)) << "normal";
                    }
                    // The copied block, and the handedness, bit for bit.
                    ASSERT_EQ(std::memcmp(got + layout.copyOffset, want + layout.copyOffset, (size_t)layout.copySize), 0);
                    if (layout.skinNormals && layout.skinTangents)
                    {
                        ASSERT_TRUE(NearFloats(got + layout.tangentOffset, want + layout.tangentOffset, 12)) << "tangent";
                        ASSERT_EQ(std::memcmp(got + layout.tangentOffset + 12, want + layout.tangentOffset + 12, 4), 0);
                    }
                    for (int g = 0; g < 4; g++)
                        ASSERT_EQ(got[layout.stride + g], kGuardByte);
                }
                if (withBounds)
                {
                    // Reads the box as a run of floats, which relies on AABB holding just its
                    // centre and extent with no padding.
                    EXPECT_TRUE(NearFloats((const UInt8*)&bounds, (const UInt8*)&expectedBounds, sizeof(AABB)));
                }
                else
                {
                    EXPECT_EQ(bounds.m_Center, Vector3f(7, 7, 7));
                }
            }
}

TEST(SkinVertices, ZeroLengthNormalsStayZeroAndUnknownBoneCountsWriteNothing)
{
    Random random;
    const Layout& layout = kLayouts[4]; // normals, uv and tangent
    Fixture f(layout, random);
    // All four weights zero: every point collapses onto the origin and every direction to zero,
    // with no division by the zero length.
    for (BoneInfluence& influence : f.skin4)
        for (float& w : influence.weight)
            w = 0.0f;
    std::vector<UInt8> destination(f.source.size(), kGuardByte);
    AABB bounds;
    SkinningRequest request = MakeRequest(f, layout, 4, destination.data(), layout.stride);
    request.bounds = &bounds;
    SkinVertices(request);
    for (int v = 0; v < kVertices; v++)
    {
        const UInt8* got = &destination[(size_t)(v * layout.stride)];
        for (int offset : {0, 12, layout.tangentOffset})
        {
            const Vector3f value = ReadVector(got + offset);
            // Compared with == rather than by bytes, so that a negative zero counts as zero too.
            EXPECT_TRUE(value.x == 0.0f && value.y == 0.0f && value.z == 0.0f) << v << " at " << offset;
        }
        // The handedness must survive even when the tangent's direction collapses to zero.
        EXPECT_EQ(std::memcmp(got + layout.tangentOffset + 12, &f.source[(size_t)(v * layout.stride + layout.tangentOffset + 12)], 4), 0);
    }
    EXPECT_EQ(bounds.m_Center, Vector3f(0, 0, 0));
    EXPECT_EQ(bounds.m_Extent, Vector3f(0, 0, 0));

    // There is no kernel for three bones: neither the vertices nor the bounds are touched.
    for (int bones : {0, 3, 5})
    {
        std::vector<UInt8> untouched(f.source.size(), kGuardByte);
        AABB kept(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
        SkinningRequest odd = MakeRequest(f, layout, bones, untouched.data(), layout.stride);
        // MakeRequest would pick the one-bone array for these counts, so the larger four-bone
        // records are given instead.
        odd.skin = f.skin4.data();
        odd.bounds = &kept;
        SkinVertices(odd);
        EXPECT_EQ(untouched, std::vector<UInt8>(f.source.size(), kGuardByte)) << bones;
        EXPECT_EQ(kept.m_Center, Vector3f(1, 2, 3)) << bones;
    }
}

TEST(SkinVertices, PalettesUpToThirtyOneBonesAllocateNothing)
{
    // Without the counter a count of 0 would prove nothing, so the test is reported as skipped
    // rather than passed.
    if (!AllocationCounter::Available())
        GTEST_SKIP() << "allocations are counted through the address sanitizer";
    const Layout& layout = kLayouts[0];
    Random random;
    const Fixture f(layout, random);
    std::vector<UInt8> destination(f.source.size());
    for (int paletteSize : {1, 31, 32, 64})
    {
        // Identity matrices are enough here: the test counts allocations and does not look at the
        // skinned result.
        std::vector<Matrix4x4f> current((size_t)paletteSize, Matrix4x4f::identity);
        std::vector<Matrix4x4f> bind((size_t)paletteSize, Matrix4x4f::identity);
        SkinningRequest request = MakeRequest(f, layout, 1, destination.data(), layout.stride);
        request.currentPoses = current.data();
        request.bindPoses = bind.data();
        request.paletteSize = paletteSize;
        // Created after the vectors and the request, so that their own allocations are not
        // counted, only those made by SkinVertices.
        const AllocationCounter counter;
        SkinVertices(request);
        // Up to the limit the palette costs no allocation; above it exactly one is expected,
        // however large the palette gets.
        EXPECT_EQ(counter.Count(), paletteSize <= kMaxStackPaletteSize ? 0u : 1u) << paletteSize << " bones";
    }
}
