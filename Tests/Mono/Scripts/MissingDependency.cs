// Compiled next to the test bundle but not copied into it: assemblies that reference it
// cannot have their references loaded.
public class MissingDependency
{
    public static int Value()
    {
        return 1;
    }
}
