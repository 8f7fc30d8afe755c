using System;

namespace ZorvaEngine
{
    // The ready-made game objects of GameObject.CreatePrimitive.
    public enum PrimitiveType
    {
        Sphere = 0,
        Capsule = 1,
        Cylinder = 2,
        Cube = 3,
        Plane = 4
    }

    public partial class Object
    {
        // The first loaded scene object of the type, or null.
        public static Object FindObjectOfType(Type type)
        {
            Object[] found = FindObjectsOfType(type);
            return found != null && found.Length > 0 ? found[0] : null;
        }
    }

    public partial class GameObject
    {
        public static GameObject CreatePrimitive(PrimitiveType type)
        {
            return CreatePrimitive((int)type);
        }

        public static GameObject FindWithTag(string tag)
        {
            return FindGameObjectWithTag(tag);
        }
    }
}
