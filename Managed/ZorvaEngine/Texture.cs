namespace ZorvaEngine
{
    // Base of every texture.
    public partial class Texture : Object
    {
    }
}
