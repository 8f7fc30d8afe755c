// Built-in resources the shader system reaches by name: the stand-in material of empty
// material slots and the built-in shaders registered with the script mapper. The built-in
// resource file does not exist: its objects are placed in memory at their path IDs.
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/Shaders/ShaderTestSupport.h"

using Zorva::Material;

namespace
{
// The file name under which Place registers objects. It differs from the path the constructor
// gives the manager, which lies in the temporary folder.
const char* const kBuiltinFile = "Library/zorva default resources";

class BuiltinResourceTest : public ShaderLibraryTest
{
protected:
    BuiltinResourceTest()
    {
        m_Manager = new PathNamePersistentManager(m_Temp.Path(), 0, 2);
        InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
        m_Manager->SetBuiltinResourcesPath(JoinPath(m_Temp.Path(), "Resources/zorva default resources"));
        // This table is not owned by the fixture, so it is emptied before registration and again
        // in the destructor, which keeps one test's entries from reaching the next.
        GetBuiltinResources().Clear();
        RegisterBuiltinResources(GetBuiltinResources());
    }
    ~BuiltinResourceTest() override
    {
        for (Object* object : m_Objects)
            UnpersistAndDeleteObject(object);
        GetBuiltinResources().Clear();
        delete m_Manager;
    }
    template <class T> T* Place(T* object, SInt32 pathID)
    {
        m_Objects.insert(m_Objects.begin(), object);
        m_Manager->MakeObjectPersistentAtPathID(object->GetInstanceID(), pathID, kBuiltinFile);
        return object;
    }
    template <class T> T* Own(T* object)
    {
        m_Objects.insert(m_Objects.begin(), object);
        return object;
    }

    TempFolder m_Temp{"builtin-shaders"};
    PersistentManager* m_Manager = nullptr;
    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(BuiltinResourceTest, ANullMaterialIsTheDefaultDiffuseMaterialsInstance)
{
    auto* stand = static_cast<Material*>(Object::CreateInstanceOfClass(ClassID_Material));
    stand->SetName("Default-Diffuse");
    Place(stand, 10302);
    Material* owner = Own(static_cast<Material*>(Object::CreateInstanceOfClass(ClassID_Material)));

    // The null argument must lead to the object placed at path ID 10302, and the result must be a
    // separate material that records its owner.
    Material* instance = Own(Material::GetInstantiatedMaterial(nullptr, owner));
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance, stand);
    EXPECT_EQ(instance->GetName(), "Default-Diffuse (Instance)");
    EXPECT_EQ(instance->GetOwnerInstanceID(), owner->GetInstanceID());
    EXPECT_EQ(stand->GetHideFlags(), 15);
}

TEST_F(BuiltinResourceTest, BuiltinShadersAreFoundByTheirShaderNames)
{
    auto* mapper = Own(static_cast<ScriptMapper*>(Object::CreateInstanceOfClass(ScriptMapper::kClassID)));
    // The mapper is deleted with the fixture, so the previous manager is put back at the end. Only
    // EXPECT checks lie in between, so a failed one does not skip that step.
    GameManager* previous = GetManagerByIndexIfPresent(ManagerTable::kScriptMapper);
    SetManagerByIndex(ManagerTable::kScriptMapper, mapper);

    auto* shader = static_cast<Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
    shader->SetScriptText("Shader \"Diffuse Fast\" { SubShader { Pass { } } }");
    Place(shader, 1);
    // Takes no arguments, so the mapper must already be in the manager table and the shader at its
    // path ID. The name searched for below comes from the script text.
    RegisterBuiltinShaders();
    EXPECT_EQ(mapper->FindShader("Diffuse Fast"), shader);
    // An old name of a renamed shader still finds it.
    EXPECT_EQ(mapper->FindShader(" Diffuse (fast)"), shader);
    EXPECT_EQ(shader->GetHideFlags(), 15);
    SetManagerByIndex(ManagerTable::kScriptMapper, previous);
}
