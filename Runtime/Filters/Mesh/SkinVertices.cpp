#include "Runtime/Filters/Mesh/SkinVertices.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "Runtime/Filters/Mesh/LodMesh.h"

#if !defined(__SSE2__)
#error "The skinning kernels are written for SSE2, which every x86_64 processor has."
#endif
#include <emmintrin.h>

namespace
{
// A blended bone matrix as four columns: the three axes and the translation. Lane 3 (the
// fourth row) is never used. Palette entries are 16-byte aligned, so their columns load whole.
struct BlendedMatrix
{
    __m128 c0, c1, c2, c3;
};

inline void LoadColumns(const Matrix4x4f& m, BlendedMatrix& out)
{
    const float* p = m.m_Data;
    out.c0 = _mm_load_ps(p);
    out.c1 = _mm_load_ps(p + 4);
    out.c2 = _mm_load_ps(p + 8);
    out.c3 = _mm_load_ps(p + 12);
}

inline void AddWeighted(const Matrix4x4f& m, __m128 weight, BlendedMatrix& out)
{
    const float* p = m.m_Data;
    out.c0 = _mm_add_ps(out.c0, _mm_mul_ps(_mm_load_ps(p), weight));
    out.c1 = _mm_add_ps(out.c1, _mm_mul_ps(_mm_load_ps(p + 4), weight));
    out.c2 = _mm_add_ps(out.c2, _mm_mul_ps(_mm_load_ps(p + 8), weight));
    out.c3 = _mm_add_ps(out.c3, _mm_mul_ps(_mm_load_ps(p + 12), weight));
}

inline void LoadWeighted(const Matrix4x4f& m, __m128 weight, BlendedMatrix& out)
{
    const float* p = m.m_Data;
    out.c0 = _mm_mul_ps(_mm_load_ps(p), weight);
    out.c1 = _mm_mul_ps(_mm_load_ps(p + 4), weight);
    out.c2 = _mm_mul_ps(_mm_load_ps(p + 8), weight);
    out.c3 = _mm_mul_ps(_mm_load_ps(p + 12), weight);
}

// The skin record of each bone count and how its matrix is blended: the weighted sum of the
// palette entries, summed in record order.
template <int kBones> struct Skin;

template <> struct Skin<1>
{
    typedef SInt32 Record;
    static void Blend(const Matrix4x4f* palette, const Record& record, BlendedMatrix& out)
    {
        LoadColumns(palette[record], out);
    }
};

template <> struct Skin<2>
{
    typedef BoneInfluence2 Record;
    static void Blend(const Matrix4x4f* palette, const Record& record, BlendedMatrix& out)
    {
        LoadWeighted(palette[record.boneIndex[0]], _mm_set1_ps(record.weight[0]), out);
        AddWeighted(palette[record.boneIndex[1]], _mm_set1_ps(record.weight[1]), out);
    }
};

template <> struct Skin<4>
{
    typedef BoneInfluence Record;
    static void Blend(const Matrix4x4f* palette, const Record& record, BlendedMatrix& out)
    {
        LoadWeighted(palette[record.boneIndex[0]], _mm_set1_ps(record.weight[0]), out);
        AddWeighted(palette[record.boneIndex[1]], _mm_set1_ps(record.weight[1]), out);
        AddWeighted(palette[record.boneIndex[2]], _mm_set1_ps(record.weight[2]), out);
        AddWeighted(palette[record.boneIndex[3]], _mm_set1_ps(record.weight[3]), out);
    }
};

// Three floats at p: loaded one by one, so that nothing past them is read.
inline __m128 MultiplyDirection(const BlendedMatrix& m, const float* p)
{
    const __m128 x = _mm_mul_ps(m.c0, _mm_set1_ps(p[0]));
    const __m128 y = _mm_mul_ps(m.c1, _mm_set1_ps(p[1]));
    const __m128 z = _mm_mul_ps(m.c2, _mm_set1_ps(p[2]));
    return _mm_add_ps(_mm_add_ps(x, y), z);
}

inline __m128 MultiplyPoint(const BlendedMatrix& m, const float* p)
{
    return _mm_add_ps(MultiplyDirection(m, p), m.c3);
}

// Unit length, or the zero vector for a zero length: one square root and one division. A NaN
// length is not zero and goes through the division.
inline __m128 NormalizeOrZero(__m128 v)
{
    const __m128 squares = _mm_mul_ps(v, v);
    const __m128 sum = _mm_add_ss(_mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1))),
                                  _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 2, 2, 2)));
    const __m128 inverse = _mm_div_ss(_mm_set_ss(1.0f), _mm_sqrt_ss(sum));
    const __m128 scaled = _mm_mul_ps(v, _mm_shuffle_ps(inverse, inverse, 0));
    const __m128 notZero = _mm_cmpneq_ps(_mm_shuffle_ps(sum, sum, 0), _mm_setzero_ps());
    return _mm_and_ps(scaled, notZero);
}

// Lanes 0-2 only: the destination is written in order and never past the three floats.
inline void Store3(float* p, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
    _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
}

inline void CopyWords(const UInt8* source, UInt8* destination, int words)
{
    for (int i = 0; i < words; i++)
        std::memcpy(destination + i * 4, source + i * 4, 4);
}

struct Accumulator
{
    __m128 min, max;
};

// How a kernel finds the normal and the block it copies: from the request (with a block of
// no words skipping the copy altogether), or fixed: the normal at byte 12 and the 8 bytes at 24.
enum KernelLayout
{
    kGenericNoCopy,
    kGeneric,
    kFixed,
};

// One member of the family.
template <int kBones, bool kBounds, bool kNormals, bool kTangents, int kLayout>
void SkinKernel(const SkinningRequest& request, Accumulator& accumulator)
{
    typedef typename Skin<kBones>::Record Record;
    const Matrix4x4f* palette = request.palette;
    const Record* skin = static_cast<const Record*>(request.skin);
    const UInt8* source = static_cast<const UInt8*>(request.source);
    UInt8* destination = static_cast<UInt8*>(request.destination);
    const size_t sourceStride = (size_t)request.sourceStride;
    const size_t destinationStride = (size_t)request.destinationStride;
    const int normalOffset = kLayout == kFixed ? 12 : request.normalOffset;
    const int copyOffset = kLayout == kFixed ? 24 : request.copyOffset;
    const int copyWords = request.copySize / 4;
    const int tangentOffset = request.tangentOffset;
    __m128 boundsMin = accumulator.min;
    __m128 boundsMax = accumulator.max;

    for (int i = 0, n = request.vertexCount; i < n; i++)
    {
        BlendedMatrix m;
        Skin<kBones>::Blend(palette, skin[i], m);

        const __m128 position = MultiplyPoint(m, reinterpret_cast<const float*>(source));
        Store3(reinterpret_cast<float*>(destination), position);

        if (kNormals)
        {
            const __m128 normal = MultiplyDirection(m, reinterpret_cast<const float*>(source + normalOffset));
            Store3(reinterpret_cast<float*>(destination + normalOffset), NormalizeOrZero(normal));
        }

        if (kLayout == kFixed)
            std::memcpy(destination + 24, source + 24, 8);
        else if (kLayout == kGeneric)
            CopyWords(source + copyOffset, destination + copyOffset, copyWords);

        if (kTangents)
        {
            const float* tangentIn = reinterpret_cast<const float*>(source + tangentOffset);
            float* tangentOut = reinterpret_cast<float*>(destination + tangentOffset);
            Store3(tangentOut, NormalizeOrZero(MultiplyDirection(m, tangentIn)));
            std::memcpy(tangentOut + 3, tangentIn + 3, 4);
        }

        if (kBounds)
        {
            // The new value first: a NaN position leaves the bounds as they were.
            boundsMin = _mm_min_ps(position, boundsMin);
            boundsMax = _mm_max_ps(position, boundsMax);
        }

        source += sourceStride;
        destination += destinationStride;
    }
    accumulator.min = boundsMin;
    accumulator.max = boundsMax;
}

typedef void (*KernelFunction)(const SkinningRequest&, Accumulator&);

// The members of one bone count: positions only, or normals without or with tangents in the
// generic or the fixed layout, each without and with bounds.
template <int kBones, bool kBounds> KernelFunction ChooseWithBounds(bool normals, bool tangents, int layout)
{
    if (!normals)
        return layout == kGenericNoCopy ? &SkinKernel<kBones, kBounds, false, false, kGenericNoCopy>
                                        : &SkinKernel<kBones, kBounds, false, false, kGeneric>;
    switch (layout)
    {
    case kFixed:
        return tangents ? &SkinKernel<kBones, kBounds, true, true, kFixed> : &SkinKernel<kBones, kBounds, true, false, kFixed>;
    case kGenericNoCopy:
        return tangents ? &SkinKernel<kBones, kBounds, true, true, kGenericNoCopy>
                        : &SkinKernel<kBones, kBounds, true, false, kGenericNoCopy>;
    default:
        return tangents ? &SkinKernel<kBones, kBounds, true, true, kGeneric>
                        : &SkinKernel<kBones, kBounds, true, false, kGeneric>;
    }
}

template <int kBones> KernelFunction ChooseForBones(bool bounds, bool normals, bool tangents, int layout)
{
    return bounds ? ChooseWithBounds<kBones, true>(normals, tangents, layout)
                  : ChooseWithBounds<kBones, false>(normals, tangents, layout);
}

KernelFunction ChooseKernel(const SkinningRequest& r)
{
    const bool tangents = r.skinNormals && r.skinTangents;
    int layout = kGeneric;
    if (r.copySize / 4 <= 0)
        layout = kGenericNoCopy;
    else if (r.skinNormals && r.copyOffset == 24 && r.copySize == 8)
        layout = kFixed;
    const bool bounds = r.bounds != nullptr;
    switch (r.bonesPerVertex)
    {
    case 1:
        return ChooseForBones<1>(bounds, r.skinNormals, tangents, layout);
    case 2:
        return ChooseForBones<2>(bounds, r.skinNormals, tangents, layout);
    case 4:
        return ChooseForBones<4>(bounds, r.skinNormals, tangents, layout);
    default:
        return nullptr;
    }
}

// Room for the palettes that stay on the stack, left unconstructed until the entries are made.
struct alignas(16) StackPalette
{
    unsigned char bytes[kMaxStackPaletteSize * sizeof(Matrix4x4f)];
};
static_assert(sizeof(StackPalette) <= 1999, "a stack palette stays under 2000 bytes");
} // namespace

void SkinVertices(SkinningRequest request)
{
    const KernelFunction kernel = ChooseKernel(request);
    if (kernel == nullptr)
        return;

    StackPalette stackPalette;
    void* heapPalette = nullptr;
    const size_t paletteSize = request.paletteSize > 0 ? (size_t)request.paletteSize : 0;
    void* storage = stackPalette.bytes;
    if (paletteSize > (size_t)kMaxStackPaletteSize)
    {
        heapPalette = std::malloc(paletteSize * sizeof(Matrix4x4f));
        if (heapPalette == nullptr)
            return;
        storage = heapPalette;
    }
    Matrix4x4f* palette = static_cast<Matrix4x4f*>(storage);
    for (size_t i = 0; i < paletteSize; i++)
    {
        // The bind pose acts first, then the bone's world matrix, then the renderer frame.
        const Matrix4x4f boneToFrame = Matrix4x4Product(request.rendererFrame, request.currentPoses[i]);
        new (&palette[i]) Matrix4x4f(Matrix4x4Product(boneToFrame, request.bindPoses[i]));
    }
    request.palette = palette;

    const float infinity = std::numeric_limits<float>::infinity();
    Accumulator accumulator = {_mm_set1_ps(infinity), _mm_set1_ps(-infinity)};
    kernel(request, accumulator);
    std::free(heapPalette);

    if (request.bounds != nullptr)
    {
        alignas(16) float min[4], max[4];
        _mm_store_ps(min, accumulator.min);
        _mm_store_ps(max, accumulator.max);
        const Vector3f lo(min[0], min[1], min[2]);
        const Vector3f hi(max[0], max[1], max[2]);
        request.bounds->SetCenterAndExtent((lo + hi) * 0.5f, (hi - lo) * 0.5f);
    }
}
