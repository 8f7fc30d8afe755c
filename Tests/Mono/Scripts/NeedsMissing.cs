public class NeedsMissing
{
    public static int Value()
    {
        return MissingDependency.Value();
    }
}
