namespace ZorvaEngine
{
    // The game's resources by name, and a resource file's.
    public sealed partial class Resources
    {
        public static Object Load(string path)
        {
            return Load(path, typeof(Object));
        }

        public static Object[] LoadAll(string path)
        {
            return LoadAll(path, typeof(Object));
        }
    }

    public sealed partial class ResourceFile : Object
    {
    }

    // Objects of a data file by position, and new empty engine objects.
    public sealed partial class AssetUtility
    {
    }

    // An asset holding text.
    public sealed partial class TextAsset : Object
    {
    }

    // Editor drawing aids; the player draws none of them.
    public sealed partial class Gizmos
    {
    }
}
