/*
 * Hands the command line to the player shell and returns its status.
 */
#include "PlatformDependent/Linux/Shell/PlayerShell.h"

int main(int argc, char** argv)
{
    return PlayerMain(argc, argv);
}
