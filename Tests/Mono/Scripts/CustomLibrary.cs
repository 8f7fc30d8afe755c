// Loaded as a custom assembly: it gets no entry in the assembly table.
public class CustomLibraryMarker
{
    public static int Value()
    {
        return 5;
    }
}
