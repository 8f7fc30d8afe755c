namespace ZorvaEngine
{
    // Base of every script that is used as a component.
    public partial class MonoBehaviour : Behaviour
    {
    }
}
