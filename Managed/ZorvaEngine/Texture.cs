namespace ZorvaEngine
{
    // Base of every texture.
    public class Texture : Object
    {
    }
}
