/*
 * Checks where a material's values come from and how long they last. A test builds a shader from
 * text, puts a material on it and changes the saved properties, the shader's defaults or the
 * runtime values. BuildProperties, SetShader or SetPass then bring these together, and the result
 * is read back through the getters, the device state or the global lookup. Saved entries outlive a
 * rebuild, while values that exist in the runtime sheet alone do not. The global sheets and the
 * current material are shared state, so tests that set them must undo it before their locals go.
 */
#include <string>
#include <vector>

#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Shaders/ShaderTestSupport.h"

using Zorva::Material;

namespace
{
// The declared 0.25 of _Shine is the value the tests expect whenever nothing else supplies one.
const char* const kShinyText = "Shader \"Shiny\" { Properties { _Shine (\"Shine\", Float) = 0.25"
                               " _Tint (\"Tint\", Color) = (1,0,0,1) _MainTex (\"Base\", 2D) = \"white\" { } }"
                               " SubShader { Pass { Color [_Tint] } } }";

// Owns the objects the tests create and deletes them in list order when a test ends.
class MaterialTest : public ShaderLibraryTest
{
protected:
    ~MaterialTest() override
    {
        for (Object* object : m_Objects)
            UnpersistAndDeleteObject(object);
    }
    // Registers an object for deletion and hands it back. Materials go in at the front, so the
    // newest material is always the first entry; a test that deletes one itself relies on that.
    template <class T> T* Track(T* object)
    {
        // Materials go before the shaders they use.
        if (object->template IsDerivedFrom<Material>())
            m_Objects.insert(m_Objects.begin(), object);
        else
            m_Objects.push_back(object);
        return object;
    }
    ::Shader* NewShader(const char* text)
    {
        auto* shader = Track(static_cast<::Shader*>(Object::CreateInstanceOfClass(ClassID_Shader)));
        shader->SetScriptText(text);
        return shader;
    }
    Material* NewMaterial(::Shader* shader) { return Track(Material::CreateMaterial(shader, 0)); }

    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(MaterialTest, BuiltValuesFollowDeclarationThenShaderDefaultsThenSavedValues)
{
    // The rows cover the four combinations. A saved 0.75 beats the shader default of 0.5, which
    // beats the declared 0.25.
    struct Case
    {
        bool shaderDefault;
        bool saved;
        float expected;
    } cases[] = {
        {false, false, 0.25f},
        {true, false, 0.5f},
        {false, true, 0.75f},
        {true, true, 0.75f},
    };
    ::Shader* shader = NewShader(kShinyText);
    ASSERT_TRUE(shader->IsSupported());
    for (const Case& c : cases)
    {
        // The shader's saved defaults start as the declarations; a stored value replaces one.
        shader->m_DefaultProperties.m_Floats[Name("_Shine")] = c.shaderDefault ? 0.5f : 0.25f;
        // A material made for this shader may already have a saved _Shine, so the rows without a
        // saved value erase it explicitly.
        Material* material = NewMaterial(shader);
        if (!c.saved)
            material->GetSavedProperties().m_Floats.erase(Name("_Shine"));
        else
            material->GetSavedProperties().m_Floats[Name("_Shine")] = 0.75f;
        // The saved properties were edited directly and not through SetFloat, so GetFloat sees the
        // change after this rebuild.
        material->BuildProperties();
        EXPECT_FLOAT_EQ(material->GetFloat(Name("_Shine")), c.expected) << c.shaderDefault << c.saved;
    }
}

TEST_F(MaterialTest, APassReadsTheMaterialThenTheLightThenTheEngineSheet)
{
    // The first sheet that has the value wins: material 1, light 2, engine 3. Without any of them
    // the value is 0, because the shader text declares no _Cut property.
    struct Case
    {
        bool inMaterial;
        bool inLight;
        bool inEngine;
        float expected;
    } cases[] = {
        {true, true, true, 1.0f}, {false, true, true, 2.0f}, {false, false, true, 3.0f},
        {false, false, false, 0.0f}, {true, false, true, 1.0f},
    };
    ::Shader* shader = NewShader("Shader \"Chain\" { SubShader { Pass { AlphaTest Greater [_Cut] } } }");
    ASSERT_TRUE(shader->IsSupported());
    for (const Case& c : cases)
    {
        // A new material for each row, so that a _Cut set in an earlier row cannot answer for this
        // one.
        Material* material = NewMaterial(shader);
        if (c.inMaterial)
            material->SetFloat(Name("_Cut"), 1.0f);
        Lumacraft::PropertySheet light, engine;
        light.SetFloat(Name("_Cut"), 2.0f);
        engine.SetFloat(Name("_Cut"), 3.0f);
        Lumacraft::SetGlobalPropertySheet(1, c.inLight ? &light : nullptr);
        Lumacraft::SetGlobalPropertySheet(0, c.inEngine ? &engine : nullptr);
        // Makes the device forget the state of the previous row, so that the alpha value read
        // below was set by this SetPass.
        Device().InvalidateState();
        ASSERT_TRUE(material->SetPass(0));
        EXPECT_EQ(Material::GetCurrentMaterial(), material);
        EXPECT_FLOAT_EQ(Device().GetState().alphaValue, c.expected)
            << c.inMaterial << c.inLight << c.inEngine;
        // Both sheets are locals of the loop body, so the global pointers are cleared before they
        // go.
        Lumacraft::SetGlobalPropertySheet(0, nullptr);
        Lumacraft::SetGlobalPropertySheet(1, nullptr);
    }
}

TEST_F(MaterialTest, AValueWithoutASavedEntryIsLostWhenTheShaderChanges)
{
    ::Shader* shader = NewShader(kShinyText);
    Material* material = NewMaterial(shader);
    material->SetColor(Name("_Tint"), ColorRGBA(0, 0, 1, 1));
    // _Tint is declared and has a saved entry, _Extra has none. Both can be read at once, but
    // _Extra lives in the runtime sheet alone.
    material->SetColor(Name("_Extra"), ColorRGBA(0, 1, 0, 1));
    EXPECT_EQ(material->GetColor(Name("_Extra")), ColorRGBA(0, 1, 0, 1));
    // Setting the same shader again is enough to rebuild the runtime sheet, and that is where
    // _Extra gets lost.
    material->SetShader(shader);
    EXPECT_EQ(material->GetColor(Name("_Extra")), ColorRGBA(0, 0, 0, 0));
    EXPECT_EQ(material->GetColor(Name("_Tint")), ColorRGBA(0, 0, 1, 1));

    // A new shader keeps the saved entries and adds its own defaults.
    ::Shader* other = NewShader("Shader \"Other\" { Properties { _Gloss (\"Gloss\", Float) = 3 } SubShader { Pass { } } }");
    material->SetShader(other);
    // The saved _Tint stays although the new shader does not declare it. HasProperty still says
    // no, because a saved entry alone does not make a property.
    EXPECT_EQ(material->GetSavedProperties().m_Colors.count(Name("_Tint")), 1u);
    EXPECT_FLOAT_EQ(material->GetFloat(Name("_Gloss")), 3.0f);
    EXPECT_FALSE(material->HasProperty(Name("_Tint")));
}

TEST_F(MaterialTest, TextureScaleAndOffsetOnlyStayWhereSaved)
{
    ::Shader* shader = NewShader(kShinyText);
    Material* material = NewMaterial(shader);
    material->SetTextureScale(Name("_MainTex"), Vector2f(2, 3));
    material->SetTextureOffset(Name("_MainTex"), Vector2f(0.5f, 0.25f));
    const ZorvaTexEnv& saved = material->GetSavedProperties().m_TexEnvs.at(Name("_MainTex"));
    // The setter takes two components; the third one of the saved scale keeps its 1.
    EXPECT_FLOAT_EQ(saved.m_Scale.z, 1.0f);
    EXPECT_FLOAT_EQ(saved.m_Scale.y, 3.0f);
    EXPECT_FLOAT_EQ(saved.m_Offset.x, 0.5f);
    // Without a saved entry the scale is dropped and reads as 1, but the call still creates the
    // property in the runtime sheet, so HasProperty answers yes.
    material->SetTextureScale(Name("_Unsaved"), Vector2f(4, 4));
    EXPECT_FLOAT_EQ(material->GetTextureScale(Name("_Unsaved")).x, 1.0f);
    EXPECT_TRUE(material->HasProperty(Name("_Unsaved")));
}

TEST_F(MaterialTest, InstancesBelongToTheirOwner)
{
    ::Shader* shader = NewShader(kShinyText);
    Material* shared = NewMaterial(shader);
    shared->SetName("Stone");
    shared->SetFloat(Name("_Shine"), 0.5f);
    ::Shader* ownerObject = NewShader("");

    // Any object can be the owner; an empty shader serves here. The result is a copy with the
    // values of the shared material, and the test has to track it like any other.
    Material* instance = Track(Material::GetInstantiatedMaterial(shared, ownerObject));
    ASSERT_NE(instance, shared);
    EXPECT_EQ(instance->GetName(), "Stone (Instance)");
    EXPECT_EQ(instance->GetOwnerInstanceID(), ownerObject->GetInstanceID());
    EXPECT_FLOAT_EQ(instance->GetFloat(Name("_Shine")), 0.5f);
    // A material that already belongs to this owner comes back as it is. Asking with the shared
    // one again makes a further copy, so callers must keep the instance they got. Without an owner
    // no copy is made.
    EXPECT_EQ(Material::GetInstantiatedMaterial(instance, ownerObject), instance);
    Material* again = Track(Material::GetInstantiatedMaterial(shared, ownerObject));
    EXPECT_NE(again, instance);
    EXPECT_EQ(Material::GetInstantiatedMaterial(shared, nullptr), shared);

    // The instance's sheet is its own.
    instance->SetFloat(Name("_Shine"), 0.9f);
    EXPECT_FLOAT_EQ(shared->GetFloat(Name("_Shine")), 0.5f);
}

TEST_F(MaterialTest, WithoutItsShaderAMaterialDrawsTheDefaultShader)
{
    Material* material = Track(Material::CreateMaterial(nullptr, 0));
    EXPECT_EQ(material->GetShader(), ::Shader::GetDefaultShader());
    EXPECT_EQ(material->GetPassCount(), 2);
    EXPECT_EQ(material->GetRenderQueue(), 0);
    EXPECT_EQ(material->GetTag("Queue", false, "none"), "none");
    // The second pass of the default shader culls front faces, which shows in the device state
    // that this pass really was applied.
    EXPECT_TRUE(material->SetPass(1));
    EXPECT_EQ(Device().GetState().culling, kCullFront);
    // The material is deleted by hand, so it must also leave the list or the fixture would delete
    // it again. It is the first entry because Track puts materials in front. Deleting the current
    // material also resets GetCurrentMaterial to null.
    UnpersistAndDeleteObject(material);
    m_Objects.erase(m_Objects.begin());
    EXPECT_EQ(Material::GetCurrentMaterial(), nullptr);
}

TEST_F(MaterialTest, TexturesOfTheWrongDimensionAreUnboundAtTheNextBuild)
{
    ::Shader* shader = NewShader("Shader \"Cube\" { Properties { _Env (\"Env\", Cube) = \"\" { }"
                               " _Any (\"Any\", Any) = \"\" { } } SubShader { Pass { } } }");
    Material* material = NewMaterial(shader);
    TestTexture flat(kTexDim2D);
    // Writing into the saved properties goes past any check, so the 2D texture sits in a Cube
    // property until the next build. The same texture in the Any property is the counterpart that
    // must survive.
    material->GetSavedProperties().m_TexEnvs[Name("_Env")].m_Texture = PPtr<Texture>(&flat);
    material->GetSavedProperties().m_TexEnvs[Name("_Any")].m_Texture = PPtr<Texture>(&flat);
    LogCapture log;
    material->BuildProperties();
    EXPECT_TRUE(log.Contains("The material had textures of the wrong type assigned. Texture bindings cleared"));
    EXPECT_EQ(material->GetTexture(Name("_Env")), nullptr);
    EXPECT_EQ(material->GetTexture(Name("_Any")), &flat);
    // The texture is a local and goes before the fixture deletes the material, so the runtime
    // sheet that refers to it is dropped first.
    material->ReleaseRuntimeProperties();
}

TEST_F(MaterialTest, StoredFormAndOlderVersions)
{
    ::Shader* shader = NewShader(kShinyText);
    Material* material = NewMaterial(shader);
    material->SetName("Stored");
    material->SetFloat(Name("_Shine"), 0.5f);

    TypeTree tree;
    BuildClassTypeTree(*material, tree, 0);
    const std::vector<const TypeTree*> fields = [&] {
        std::vector<const TypeTree*> list;
        for (const TypeTree& child : tree.m_Children)
            list.push_back(&child);
        // The pointers lead into the tree's own children, so the tree must outlive the list and
        // its children must not change.
        return list;
    }();
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[1]->m_Name, "m_Shader");
    EXPECT_EQ(fields[1]->m_Type, "PPtr<Shader>");
    EXPECT_EQ(fields[1]->m_MetaFlag & 2u, 2u);
    EXPECT_EQ(fields[2]->m_Type, "ZorvaPropertySheet");
    EXPECT_EQ(fields[2]->m_Version, 2);
    EXPECT_EQ(tree.m_Version, 3);

    // The bytes are written once in the current form and read twice: here as they are, and below
    // under a tree that claims an older version.
    const std::vector<UInt8> bytes = WritePositional(*material);
    Material* loaded = Track(static_cast<Material*>(Object::CreateInstanceOfClass(ClassID_Material)));
    ReadPositional(*loaded, bytes);
    EXPECT_EQ(loaded->GetName(), "Stored");
    EXPECT_EQ(loaded->GetShader(), shader);
    EXPECT_FLOAT_EQ(loaded->GetSavedProperties().m_Floats.at(Name("_Shine")), 0.5f);

    // Another node version: name and shader, and the saved properties of the reset before.
    tree.m_Version = 2;
    Material* old = Track(static_cast<Material*>(Object::CreateInstanceOfClass(ClassID_Material)));
    // A marker that differs from the stored 0.5. If it is still 0.125 after reading, the stored
    // properties were skipped and the old ones left untouched.
    old->GetSavedProperties().m_Floats[Name("_Shine")] = 0.125f;
    MemoryReadCursor cursor(bytes);
    SafeBinaryRead reader;
    reader.Initialize(tree, cursor, 0, static_cast<SInt32>(bytes.size()), 0);
    old->TransferFields(reader);
    EXPECT_EQ(old->GetName(), "Stored");
    EXPECT_EQ(old->GetShaderReference().GetInstanceID(), shader->GetInstanceID());
    EXPECT_FLOAT_EQ(old->GetSavedProperties().m_Floats.at(Name("_Shine")), 0.125f);
}

TEST_F(MaterialTest, ADroppedSheetIsNoLongerLookedInto)
{
    ::Shader* shader = NewShader(kShinyText);
    Material* material = NewMaterial(shader);
    // Different from the declared 0.25, so the value found tells which sheet answered.
    material->SetFloat(Name("_Shine"), 0.5f);
    ASSERT_TRUE(material->SetPass(0));
    // SetPass made the material's sheet the one the shader looks into, and the global lookup finds
    // its value there.
    EXPECT_FLOAT_EQ(Lumacraft::LookupFloat(Name("_Shine").index), 0.5f);
    material->ReleaseRuntimeProperties();
    // The shader reads its own defaults again instead of freed memory.
    EXPECT_FLOAT_EQ(shader->GetParsedShader()->GetFloatProperty(Name("_Shine").index), 0.25f);
    EXPECT_FLOAT_EQ(Lumacraft::LookupFloat(Name("_Shine").index), 0.25f);
}
