#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseObject.h"

// The class registry is built once per process, as the engine does at start-up.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    Object::RegisterAllClasses();
    return RUN_ALL_TESTS();
}
