using System;
using System.Runtime.InteropServices;

// Value types that cross the boundary by value. Sequential: the native side reads and
// writes them field by field in this order.
namespace ZorvaEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public partial struct Vector2
    {
        public float x, y;
    }

    [StructLayout(LayoutKind.Sequential)]
    public partial struct Vector3
    {
        public float x, y, z;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Vector4
    {
        public float x, y, z, w;
    }

    [StructLayout(LayoutKind.Sequential)]
    public partial struct Quaternion
    {
        public float x, y, z, w;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Rect
    {
        public float x, y, width, height;

        public Rect(float left, float top, float width, float height)
        {
            x = left;
            y = top;
            this.width = width;
            this.height = height;
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Color
    {
        public float r, g, b, a;

        public Color(float r, float g, float b, float a)
        {
            this.r = r;
            this.g = g;
            this.b = b;
            this.a = a;
        }
    }

    // Column-major, as the engine stores matrices.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct Matrix4x4
    {
        public float m00, m10, m20, m30;
        public float m01, m11, m21, m31;
        public float m02, m12, m22, m32;
        public float m03, m13, m23, m33;
    }

    // An axis-aligned box: its center and half its size.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct Bounds
    {
        public Vector3 center;
        public Vector3 extents;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Ray
    {
        public Vector3 origin;
        public Vector3 direction;

        // The direction is kept at unit length (a zero direction stays zero).
        public Ray(Vector3 origin, Vector3 direction)
        {
            this.origin = origin;
            float length = direction.magnitude;
            this.direction = length > 0.00001F ? direction * (1.0F / length) : Vector3.zero;
        }

        public Vector3 GetPoint(float distance)
        {
            return origin + direction * distance;
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Resolution
    {
        public int width, height, refreshRate;
    }

    [StructLayout(LayoutKind.Sequential)]
    public partial struct LayerMask
    {
        public int value;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Particle
    {
        // 48 bytes, in the order the engine copies them.
        public Vector3 position;
        public Vector3 velocity;
        public float size;
        public float energy;
        public Color color;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct BoneWeight
    {
        public float weight0, weight1, weight2, weight3;
        public int boneIndex0, boneIndex1, boneIndex2, boneIndex3;
    }
}
