namespace ZorvaEngine
{
    // The script-side terrain component; the built-in script "Terrain" binds to it. It draws
    // the terrain data through the terrain bindings once those exist.
    public class Terrain : MonoBehaviour
    {
    }
}
