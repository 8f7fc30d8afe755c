#pragma once
// A script world on the binding probes of BindingScripts.dll, which make the engine calls
// from managed code so that raised exceptions travel the way they do in a game.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptProbeSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"

namespace bindingtest
{
class BindingProbeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        monotest::InitializeScriptMessages();
        ASSERT_TRUE(monotest::LoadScriptManager(m_Manager, "Managed/BindingScripts.dll", "Assembly - Bindings"));
        monotest::InstallFrameManagers();
        // The built-in tags and layers, as at start-up.
        TagManager::ResetToBuiltins();
    }

    void TearDown() override
    {
        if (m_Manager != nullptr)
            monotest::RemoveWorldManagers();
    }

    // Runs a probe; its text, or what escaped it.
    std::string Probe(const char* name, void** arguments = nullptr, int count = 0)
    {
        return monotest::RunProbe(m_Manager->GetAssemblyImage(2), "BindingProbe", name, arguments, count);
    }

    MonoManager* m_Manager = nullptr;
};
} // namespace bindingtest
