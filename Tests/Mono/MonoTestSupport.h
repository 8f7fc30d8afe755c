#pragma once
// Shared set-up of the script-runtime tests. The runtime starts once per process, so the
// tests share one start against the test bundle that the build lays out.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mono/metadata/mono-debug.h>

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathUtility.h"

namespace monotest
{
// The identifier the behaviour and component scripts (Managed/BehaviourScripts.dll) load under.
inline constexpr const char* kBehaviourScriptsIdentifier = "Assembly - Behaviours";

// The build lays the test bundles out in MonoTest beside the test binary; the ctest
// entries also name the folder in ZORVA_MONO_TEST_ROOT.
inline std::string TestRoot()
{
    if (const char* root = getenv("ZORVA_MONO_TEST_ROOT"))
        return root;
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (length <= 0)
        return "";
    exe[length] = 0;
    return JoinPath(GetParentFolder(exe), "MonoTest");
}

inline std::string Bundle()
{
    return JoinPath(TestRoot(), "TestGame.app");
}
inline std::string MonoFolderOf(const std::string& bundle)
{
    return JoinPath(bundle, "Contents/Frameworks/Mono.framework");
}
inline std::string ResourcesFolderOf(const std::string& bundle)
{
    return JoinPath(bundle, "Contents/Resources");
}
inline std::string DataFolder()
{
    return JoinPath(Bundle(), "Contents/Data");
}

// The process this test binary was started as: empty for the main run, else the name of
// a run that needs a fresh process (shutdown, start-up failure).
inline std::string ProcessKind()
{
    const char* kind = getenv("ZORVA_MONO_TEST_PROCESS");
    return kind != nullptr ? kind : "";
}

// Starts the runtime against the test bundle on first use; true when it is running.
inline bool EnsureMonoStarted()
{
    static const bool started = [] {
        SetPlayerDataFolder(DataFolder());
        // The player never reads symbols; the tests do, so script frames name file and line.
        mono_debug_init(MONO_DEBUG_FORMAT_MONO);
        return InitializeMono(MonoFolderOf(Bundle()), ResourcesFolderOf(Bundle()));
    }();
    return started && IsMonoRuntimeStarted();
}

// Why the test bundles cannot be used, or empty when they can. A missing set-up fails the
// tests rather than skipping them: a skip would let the suite pass with the script runtime
// untested.
inline std::string MissingSetUp()
{
    if (TestRoot().empty())
        return "ZORVA_MONO_TEST_ROOT is not set and the test binary's folder is unknown";
    const std::string engine = JoinPath(ResourcesFolderOf(Bundle()), "ZorvaEngine.dll");
    if (access(engine.c_str(), R_OK) != 0)
        return "no test bundle at " + Bundle() + " (the build's zorva_mono_test_bundle target lays it out)";
    return "";
}

// The methods of the image's method table declared as internal calls, in table order; a row
// without a method fails the test.
inline std::vector<MonoMethod*> InternalCallMethods(MonoImage* image)
{
    std::vector<MonoMethod*> calls;
    const int rows = mono_image_get_table_rows(image, MONO_TABLE_METHOD);
    for (int row = 1; row <= rows; row++)
    {
        MonoMethod* method = mono_get_method(image, MONO_TOKEN_METHOD_DEF | (uint32_t)row, nullptr);
        if (method == nullptr)
        {
            ADD_FAILURE() << "no method in row " << row;
            continue;
        }
        uint32_t implFlags = 0;
        mono_method_get_flags(method, &implFlags);
        if ((implFlags & MONO_METHOD_IMPL_ATTR_INTERNAL_CALL) != 0)
            calls.push_back(method);
    }
    return calls;
}
} // namespace monotest

// Tests of the main run skip in the processes started for one special case, and those
// special tests skip in every other process. Both fail when the test bundles are missing.
#define MONO_MAIN_RUN_ONLY()                                                                                          \
    do                                                                                                                \
    {                                                                                                                 \
        if (!monotest::ProcessKind().empty())                                                                         \
            GTEST_SKIP() << "runs in the main test process only";                                                     \
        const std::string missingSetUp = monotest::MissingSetUp();                                                    \
        if (!missingSetUp.empty())                                                                                    \
            GTEST_FAIL() << missingSetUp;                                                                             \
        ASSERT_TRUE(monotest::EnsureMonoStarted());                                                                   \
    } while (0)

#define MONO_SEPARATE_RUN_ONLY(kind)                                                                                  \
    do                                                                                                                \
    {                                                                                                                 \
        if (monotest::ProcessKind() != (kind))                                                                        \
            GTEST_SKIP() << "runs in its own process (ctest entry)";                                                  \
        const std::string missingSetUp = monotest::MissingSetUp();                                                    \
        if (!missingSetUp.empty())                                                                                    \
            GTEST_FAIL() << missingSetUp;                                                                             \
    } while (0)
