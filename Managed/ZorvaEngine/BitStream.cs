namespace ZorvaEngine
{
    // The stream a network view's state is written to and read from.
    public sealed class BitStream
    {
    }
}
