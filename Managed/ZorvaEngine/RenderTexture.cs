namespace ZorvaEngine
{
    // A texture that cameras and image effects render into.
    public partial class RenderTexture : Texture
    {
    }
}
