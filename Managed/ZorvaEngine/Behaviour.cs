namespace ZorvaEngine
{
    // A component that can be switched on and off.
    public class Behaviour : Component
    {
    }
}
