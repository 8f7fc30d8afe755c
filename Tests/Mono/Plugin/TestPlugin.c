/* A native plug-in for the test bundle's Contents/Plugins folder. */
int ZorvaTestPluginAnswer(int value)
{
    return value * 2 + 1;
}
