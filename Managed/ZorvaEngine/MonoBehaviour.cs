namespace ZorvaEngine
{
    // Base of every script that is used as a component.
    public class MonoBehaviour : Behaviour
    {
    }
}
