#pragma once
// Serialized forms of the math value types. The math headers carry no transfer code;
// their forms live here, beside the other basic types.
//
// Vector3f, Quaternionf and both colours mark their own node with kValueTypeNodeMask.
// The float records are plain memory (no padding) and move in one block inside arrays;
// Matrix4x4f does not: its stream is row by row while memory is column by column.
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"

template <class T> struct SerializeTraitsPlainRecord
{
    static constexpr bool kIsContinousMemory = true;
    static constexpr int kMinByteSize = (int)sizeof(T);
};

template <> struct SerializeTraits<Vector2f> : SerializeTraitsPlainRecord<Vector2f>
{
    static_assert(sizeof(Vector2f) == 8, "Vector2f is moved as plain memory");
    static const char* GetTypeString(const Vector2f* = nullptr) { return "Vector2f"; }
    template <class TransferFunction> static void Transfer(Vector2f& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
    }
};

template <> struct SerializeTraits<Vector3f> : SerializeTraitsPlainRecord<Vector3f>
{
    static_assert(sizeof(Vector3f) == 12, "Vector3f is moved as plain memory");
    static const char* GetTypeString(const Vector3f* = nullptr) { return "Vector3f"; }
    template <class TransferFunction> static void Transfer(Vector3f& data, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kValueTypeNodeMask);
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
    }
};

template <> struct SerializeTraits<Quaternionf> : SerializeTraitsPlainRecord<Quaternionf>
{
    static_assert(sizeof(Quaternionf) == 16, "Quaternionf is moved as plain memory");
    static const char* GetTypeString(const Quaternionf* = nullptr) { return "Quaternionf"; }
    template <class TransferFunction> static void Transfer(Quaternionf& data, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kValueTypeNodeMask);
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
        transfer.Transfer(data.w, "w");
    }
};

template <> struct SerializeTraits<ColorRGBA> : SerializeTraitsPlainRecord<ColorRGBA>
{
    static_assert(sizeof(ColorRGBA) == 16, "ColorRGBA is moved as plain memory");
    static const char* GetTypeString(const ColorRGBA* = nullptr) { return "ColorRGBA"; }
    template <class TransferFunction> static void Transfer(ColorRGBA& data, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kValueTypeNodeMask);
        transfer.Transfer(data.r, "r", kHideInEditorMask);
        transfer.Transfer(data.g, "g", kHideInEditorMask);
        transfer.Transfer(data.b, "b", kHideInEditorMask);
        transfer.Transfer(data.a, "a", kHideInEditorMask);
    }
};

// The packed colour shares the type name "ColorRGBA" with the float colour; its one member
// "rgba" holds r in the lowest byte. The bytes r, g, b, a keep their stored order in data of
// either byte order: a reader that swaps the UInt32 swaps it back here.
template <> struct SerializeTraits<ColorRGBA32> : SerializeTraitsPlainRecord<ColorRGBA32>
{
    static_assert(sizeof(ColorRGBA32) == 4, "ColorRGBA32 is moved as plain memory");
    static const char* GetTypeString(const ColorRGBA32* = nullptr) { return "ColorRGBA"; }
    template <class TransferFunction> static void Transfer(ColorRGBA32& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.AddMetaFlag(kValueTypeNodeMask);
        UInt32 rgba = data.GetUInt32();
        transfer.Transfer(rgba, "rgba", kHideInEditorMask);
        if (transfer.IsReading())
        {
            if (transfer.ConvertEndianess())
                SwapEndianBytes(rgba);
            data.SetUInt32(rgba);
        }
    }
};

template <> struct SerializeTraits<Rectf> : SerializeTraitsPlainRecord<Rectf>
{
    static_assert(sizeof(Rectf) == 16, "Rectf is moved as plain memory");
    static const char* GetTypeString(const Rectf* = nullptr) { return "Rectf"; }
    template <class TransferFunction> static void Transfer(Rectf& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.width, "width");
        transfer.Transfer(data.height, "height");
    }
};

template <> struct SerializeTraits<AABB> : SerializeTraitsPlainRecord<AABB>
{
    static_assert(sizeof(AABB) == 24, "AABB is moved as plain memory");
    static const char* GetTypeString(const AABB* = nullptr) { return "AABB"; }
    template <class TransferFunction> static void Transfer(AABB& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.m_Center, "m_Center");
        transfer.Transfer(data.m_Extent, "m_Extent");
    }
};

// Sixteen floats named "e" + row digit + column digit, row by row.
template <> struct SerializeTraits<Matrix4x4f>
{
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 64;
    static const char* GetTypeString(const Matrix4x4f* = nullptr) { return "Matrix4x4f"; }
    template <class TransferFunction> static void Transfer(Matrix4x4f& data, TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                               "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        for (int row = 0; row < 4; row++)
            for (int column = 0; column < 4; column++)
                transfer.Transfer(data.Get(row, column), kNames[row * 4 + column]);
    }
};
