// The managed side of the invocation benchmark: an empty instance method.
public class InvokeTarget
{
    public void Nothing()
    {
    }
}
