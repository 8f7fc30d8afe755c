using System;
using System.Runtime.InteropServices;

// The graphics classes of the script API: cameras, lights, rendering settings, textures, GUI
// elements, meshes, renderers, materials, shaders and fonts. The internal calls themselves
// are generated; these parts give each class its base and the members that wrap private
// calls.
namespace ZorvaEngine
{
    // A plane: unit normal and the distance from the origin along it.
    [StructLayout(LayoutKind.Sequential)]
    public struct Plane
    {
        public Vector3 normal;
        public float distance;
    }

    public sealed partial class Camera
    {
        public bool RenderToCubemap(Cubemap cubemap) { return Internal_RenderToCubemapTexture(cubemap, 63); }
        public bool RenderToCubemap(Cubemap cubemap, int faceMask) { return Internal_RenderToCubemapTexture(cubemap, faceMask); }
        public bool RenderToCubemap(RenderTexture cubemap) { return Internal_RenderToCubemapRT(cubemap, 63); }
        public bool RenderToCubemap(RenderTexture cubemap, int faceMask) { return Internal_RenderToCubemapRT(cubemap, faceMask); }
    }

    public partial class Light
    {
    }

    public sealed partial class Projector : Behaviour
    {
    }

    public sealed partial class LensFlare : Behaviour
    {
    }

    public sealed partial class Skybox : Behaviour
    {
    }

    public sealed class Flare : Object
    {
    }

    public sealed partial class AudioClip : Object
    {
    }

    public sealed partial class RenderSettings
    {
    }

    public sealed partial class QualitySettings
    {
    }

    public sealed partial class Screen
    {
    }

    public sealed partial class GL
    {
        public const int TRIANGLES = 4;
        public const int TRIANGLE_STRIP = 5;
        public const int QUADS = 7;
        public const int LINES = 1;

        public static void LoadPixelMatrix(float left, float right, float bottom, float top)
        {
            LoadPixelMatrixArgs(left, right, bottom, top);
        }
    }

    public sealed partial class Graphics
    {
        public static void DrawMesh(Mesh mesh, Vector3 position, Quaternion rotation)
        {
            Internal_DrawMesh1(mesh, position, rotation, -1);
        }

        public static void DrawMesh(Mesh mesh, Vector3 position, Quaternion rotation, int subMeshIndex)
        {
            Internal_DrawMesh1(mesh, position, rotation, subMeshIndex);
        }

        public static void DrawMesh(Mesh mesh, Matrix4x4 matrix)
        {
            Internal_DrawMesh2(mesh, matrix, -1);
        }

        public static void DrawMesh(Mesh mesh, Matrix4x4 matrix, int subMeshIndex)
        {
            Internal_DrawMesh2(mesh, matrix, subMeshIndex);
        }
    }

    public sealed partial class GeometryUtility
    {
        public static Plane[] CalculateFrustumPlanes(Matrix4x4 worldToProjectionMatrix)
        {
            Plane[] planes = new Plane[6];
            Internal_ExtractPlanes(planes, worldToProjectionMatrix);
            return planes;
        }
    }

    public partial class Texture
    {
        public virtual int width { get { return Internal_GetWidth(); } set { throw new Exception("not implemented"); } }
        public virtual int height { get { return Internal_GetHeight(); } set { throw new Exception("not implemented"); } }
    }

    public partial class Texture2D
    {
        public Texture2D(int width, int height)
        {
            Internal_Create(this, width, height, 5, true);
        }

        public Texture2D(int width, int height, int format, bool mipmap)
        {
            Internal_Create(this, width, height, format, mipmap);
        }

        public Color[] GetPixels() { return GetPixels(0); }

        public Color[] GetPixels(int miplevel)
        {
            int w = width >> miplevel;
            int h = height >> miplevel;
            return GetPixels(0, 0, w > 0 ? w : 1, h > 0 ? h : 1, miplevel);
        }

        public void SetPixels(Color[] colors) { SetPixels(colors, 0); }

        public void SetPixels(Color[] colors, int miplevel)
        {
            int w = width >> miplevel;
            int h = height >> miplevel;
            SetPixels(0, 0, w > 0 ? w : 1, h > 0 ? h : 1, colors, miplevel);
        }

        public void Apply() { Apply(true); }

        public bool Resize(int width, int height) { return Internal_ResizeWH(width, height); }

        public byte[] EncodeToPNG() { return EncodeToPNG(this); }
    }

    public sealed partial class Cubemap : Texture
    {
        public Cubemap(int size, int format, bool mipmap)
        {
            Internal_Create(this, size, format, mipmap);
        }
    }

    public partial class RenderTexture
    {
        public RenderTexture(int width, int height, int depth)
        {
            Internal_CreateRenderTexture(this);
            Internal_SetWidth(this, width);
            Internal_SetHeight(this, height);
            this.depth = depth;
        }

        public override int width { get { return Internal_GetWidth(this); } set { Internal_SetWidth(this, value); } }
        public override int height { get { return Internal_GetHeight(this); } set { Internal_SetHeight(this, value); } }

        public static Vector2 GetTexelOffset(RenderTexture texture)
        {
            Vector2 offset;
            Internal_GetTexelOffset(texture, out offset);
            return offset;
        }
    }

    public sealed partial class MovieTexture : Texture
    {
    }

    public partial class GUIElement
    {
        public bool HitTest(Vector3 screenPosition) { return HitTest(screenPosition, null); }
        public Rect GetScreenRect() { return GetScreenRect(null); }
    }

    public partial class GUIText
    {
        public Vector2 pixelOffset
        {
            get { Vector2 p; Internal_GetPixelOffset(out p); return p; }
            set { Internal_SetPixelOffset(value); }
        }
    }

    public sealed partial class GUILayer : Behaviour
    {
    }

    public sealed partial class Mesh
    {
        public Mesh()
        {
            Internal_Create(this);
        }
    }

    public sealed partial class MeshFilter : Component
    {
    }

    public partial class MeshRenderer : Renderer
    {
    }

    public partial class SkinnedMeshRenderer : Renderer
    {
    }

    public sealed partial class LineRenderer : Renderer
    {
    }

    public sealed partial class TrailRenderer : Renderer
    {
    }

    public sealed partial class ParticleRenderer : Renderer
    {
    }

    public partial class Material : Object
    {
        public Material(string contents) { Internal_CreateWithString(this, contents); }
        public Material(Shader shader) { Internal_CreateWithShader(this, shader); }
        public Material(Material source) { Internal_CreateWithMaterial(this, source); }

        public Color color { get { return GetColor("_Color"); } set { SetColor("_Color", value); } }
        public Texture mainTexture { get { return GetTexture("_MainTex"); } set { SetTexture("_MainTex", value); } }

        public Vector2 GetTextureOffset(string propertyName)
        {
            Vector2 v; Internal_GetTextureOffset(propertyName, out v); return v;
        }

        public Vector2 GetTextureScale(string propertyName)
        {
            Vector2 v; Internal_GetTextureScale(propertyName, out v); return v;
        }

        public string GetTag(string tag, bool searchFallbacks) { return GetTag(tag, searchFallbacks, ""); }
    }

    public sealed partial class Shader : Object
    {
    }

    public sealed partial class Font : Object
    {
    }

    public sealed partial class TextMesh : Component
    {
    }
}
