using System.Runtime.InteropServices;

namespace ZorvaEngine
{
    // The script-side terrain component; the built-in script "Terrain" binds to it.
    public class Terrain : MonoBehaviour
    {
    }

    // Makes a terrain solid: the height field of its terrain data and a capsule per tree.
    public sealed partial class TerrainCollider : Collider
    {
    }

    // The terrain asset: heights, splat maps, details and trees.
    public sealed partial class TerrainData : Object
    {
        // Heights are [y, x] blocks of 0..1 values starting at (xBase, yBase).
        public void SetHeights(int xBase, int yBase, float[,] heights)
        {
            Internal_SetHeights(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heights);
        }

        // As SetHeights, leaving the level-of-detail data for a later ComputeDelayedLod.
        public void SetHeightsDelayLOD(int xBase, int yBase, float[,] heights)
        {
            Internal_SetHeightsDelayLOD(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heights);
        }

        // Counts of one detail prototype as a [y, x] block.
        public void SetDetailLayer(int xBase, int yBase, int layer, int[,] details)
        {
            Internal_SetDetailLayer(xBase, yBase, details.GetLength(1), details.GetLength(0), layer, details);
        }

        // Splat weights as a [y, x, layer] block.
        public void SetAlphamaps(int x, int y, float[,,] map)
        {
            Internal_SetAlphamaps(x, y, map.GetLength(1), map.GetLength(0), map);
        }
    }

    // A colour of four bytes, as the engine stores tree colours.
    [StructLayout(LayoutKind.Sequential)]
    public struct Color32
    {
        public byte r, g, b, a;

        public Color32(byte r, byte g, byte b, byte a)
        {
            this.r = r;
            this.g = g;
            this.b = b;
            this.a = a;
        }
    }

    // One tree: the engine copies these byte for byte, so the layout is fixed.
    [StructLayout(LayoutKind.Sequential)]
    public struct TreeInstance
    {
        public Vector3 position;
        public float widthScale;
        public float heightScale;
        public Color32 color;
        public Color32 lightmapColor;
        public int prototypeIndex;
        // The scripts' own word: the engine carries it along and never reads it.
        public float temporaryDistance;
    }

    // The engine fills and reads these by field order.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class DetailPrototype
    {
        public GameObject prototype;
        public Texture2D prototypeTexture;
        public Color healthyColor = new Color(67 / 255f, 249 / 255f, 42 / 255f, 1);
        public Color dryColor = new Color(205 / 255f, 188 / 255f, 26 / 255f, 1);
        public float minWidth = 1;
        public float maxWidth = 2;
        public float minHeight = 1;
        public float maxHeight = 2;
        public float noiseSpread = 0.1f;
        public float bendFactor = 0.1f;
        public float lightmapFactor = 1;
        public int grayscaleLighting;
        public int renderMode = 2;
        public int usePrototypeMesh;
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed class TreePrototype
    {
        public GameObject prefab;
        public float bendFactor = 1;
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed class SplatPrototype
    {
        public Texture2D texture;
        public Vector2 tileSize = new Vector2(15, 15);
    }
}
