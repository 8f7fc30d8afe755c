// zorva-builtinresources: writes the built-in resource file.
//   zorva-builtinresources <output file> <font file> [<seed file>]
// Every entry of the built-in resource table gets an object of its class at its path ID:
// procedural meshes and pictures, shader texts of our own, the default materials, and the
// default font rasterized from <font file> (a font the system packages). An entry it cannot
// make is reported and fails the run: the player relies on every one. <seed file>, when
// given, gets a small file of every kind of record (meshes, pictures, shaders, materials,
// the font, a script object) for fuzzers that cut their inputs short.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/BuiltinResources/BuiltinFont.h"
#include "Tools/BuiltinResources/BuiltinMeshes.h"
#include "Tools/BuiltinResources/BuiltinPictures.h"
#include "Tools/BuiltinResources/BuiltinShaderTexts.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
const char* const kDefaultFontName = "Arial Rounded Bold.ttf";
const int kDefaultFontSize = 16;
const char* const kDefaultSkinName = "GameSkin/GameSkin.guiskin";
// The path ID of the built-in script "GUISkin", which the player makes in memory.
const SInt32 kSkinScriptPathID = 12001;

struct MeshRecipe
{
    BuiltinMeshKind kind;
    int detail;
};

const std::map<std::string, MeshRecipe>& MeshRecipes()
{
    // The older meshes are coarser; the primitives use the "New-" ones and the cube.
    static const std::map<std::string, MeshRecipe> recipes = {
        {"Sphere.mb", {kBuiltinSphere, 1}},     {"New-Sphere.mb", {kBuiltinSphere, 2}},
        {"Capsule.mb", {kBuiltinCapsule, 1}},   {"New-Capsule.mb", {kBuiltinCapsule, 2}},
        {"Cylinder.mb", {kBuiltinCylinder, 1}}, {"New-Cylinder.mb", {kBuiltinCylinder, 2}},
        {"Cube.mb", {kBuiltinCube, 1}},         {"Plane.mb", {kBuiltinPlane, 1}},
        {"New-Plane.mb", {kBuiltinPlane, 2}},
    };
    return recipes;
}

// Material name -> its shader's path ID and the path ID of its main texture (0: none).
struct MaterialRecipe
{
    SInt32 shader;
    SInt32 mainTexture;
};

const std::map<std::string, MaterialRecipe>& MaterialRecipes()
{
    static const std::map<std::string, MaterialRecipe> recipes = {
        {"Default-Diffuse.mat", {7, 0}},      // Normal-Diffuse
        {"Default-Particle.mat", {203, 10300}}, // Particle Alpha Blend, Default-Particle.psd
        {kDefaultFontName, {10101, 10103}},   // Font, the font texture
    };
    return recipes;
}

class Builder
{
public:
    explicit Builder(const BuiltinFontFace* face) : m_Face(face) {}

    // Makes the object of one entry, or says why it cannot.
    Object* Make(const BuiltinResourceEntry& entry, std::string& why)
    {
        const std::string name = entry.name;
        const std::string className = entry.className;
        if (className == "Shader")
            return MakeShader(name, why);
        if (className == "Mesh")
        {
            auto recipe = MeshRecipes().find(name);
            if (recipe == MeshRecipes().end())
                return Fail(why, "no mesh recipe");
            return MakeBuiltinMesh(recipe->second.kind, recipe->second.detail, name);
        }
        if (className == "Texture2D")
            return MakeTexture(name, why);
        if (className == "Material")
            return MakeMaterial(name, why);
        if (className == "MonoBehaviour" && name == kDefaultSkinName)
            return MakeSkin(why);
        if (className == "Font" && name == kDefaultFontName)
            return MakeFont(why);
        if (Object::LookupClassIDByName(entry.className) < 0)
            return Fail(why, "the class " + className + " is not known");
        return Fail(why, "the class " + className + " has no builder here yet");
    }

    void Keep(SInt32 pathID, Object* object) { m_Objects[pathID] = object; }
    // Scripts the records refer to that the player makes itself: instance ID -> path ID.
    const std::map<SInt32, SInt32>& BuiltinScripts() const { return m_BuiltinScripts; }
    ~Builder()
    {
        for (const auto& [instanceID, pathID] : m_BuiltinScripts)
            UnpersistAndDeleteObject(InstanceIDToObject(instanceID));
    }
    const std::map<SInt32, Object*>& Objects() const { return m_Objects; }

private:
    static Object* Fail(std::string& why, const std::string& reason)
    {
        why = reason;
        return nullptr;
    }

    Object* MakeShader(const std::string& name, std::string& why)
    {
        const std::string text = BuiltinShaderText(name);
        if (text.empty())
            return Fail(why, "no shader text");
        Shader* shader = static_cast<Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
        if (shader == nullptr)
            return Fail(why, "shader assets cannot be made");
        if (!shader->SetScriptText(text))
        {
            UnpersistAndDeleteObject(shader);
            return Fail(why, "the shader text does not parse:\n" + text);
        }
        shader->SetName(shader->GetShaderName());
        shader->SetPathName(name);
        return shader;
    }

    Object* MakeTexture(const std::string& name, std::string& why)
    {
        if (name == kDefaultFontName)
        {
            if (m_Face == nullptr)
                return Fail(why, "no font");
            Texture2D* texture = new Texture2D();
            texture->SetName(name);
            texture->InitTexture(m_Face->atlasWidth, m_Face->atlasHeight, kTexFormatAlpha8, false, 1);
            std::memcpy(texture->GetRawImageData(), m_Face->atlas.data(), m_Face->atlas.size());
            texture->GetSettings().m_WrapMode = kTexWrapClamp;
            return texture;
        }
        Picture picture(1, 1);
        if (!PaintBuiltinPicture(name, m_Face, picture))
            return Fail(why, "no picture");
        return MakeTextureFromPicture(picture, name, name.rfind("GameSkin/", 0) == 0 || name.rfind("EscToExit", 0) == 0);
    }

    Object* MakeMaterial(const std::string& name, std::string& why)
    {
        auto recipe = MaterialRecipes().find(name);
        if (recipe == MaterialRecipes().end())
            return Fail(why, "no material recipe");
        auto shader = m_Objects.find(recipe->second.shader);
        if (shader == m_Objects.end())
            return Fail(why, "its shader was not made");
        auto* material = static_cast<Zorva::Material*>(Object::CreateInstanceOfClass(ClassID_Material));
        if (material == nullptr)
            return Fail(why, "materials cannot be made");
        material->ResetToDefaults();
        material->SetName(name);
        material->SetShader(static_cast<Shader*>(shader->second));
        if (recipe->second.mainTexture != 0)
        {
            auto texture = m_Objects.find(recipe->second.mainTexture);
            if (texture == m_Objects.end())
            {
                UnpersistAndDeleteObject(material);
                return Fail(why, "its texture was not made");
            }
            material->GetSavedProperties().m_TexEnvs[FastPropertyName("_MainTex")].m_Texture =
                PPtr<Texture>(static_cast<Texture*>(texture->second));
        }
        return material;
    }

    // The default skin: a script object of the built-in "GUISkin" script. Its styles have no
    // stored fields yet; the script's defaults are the skin.
    Object* MakeSkin(std::string& why)
    {
        BuiltinResources scripts;
        Object* script = RegisterBuiltinScript(scripts, kSkinScriptPathID, "GUISkin", "Zorva Engine Special", false);
        if (script == nullptr)
            return Fail(why, "the GUISkin script cannot be made");
        m_BuiltinScripts[script->GetInstanceID()] = kSkinScriptPathID;
        auto* skin = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(ClassID_MonoBehaviour));
        if (skin == nullptr)
            return Fail(why, "script objects cannot be made");
        skin->ResetToDefaults();
        skin->SetScript(script->GetInstanceID());
        skin->SetName(kDefaultSkinName);
        return skin;
    }

    // A per-character font over the rasterized atlas. The pen stands at the top of the line
    // (as with grid fonts, whose cells hang one unit below it): each quad starts the glyph's
    // distance below the ascender and runs downward.
    Object* MakeFont(std::string& why)
    {
        auto texture = m_Objects.find(10103);
        auto material = m_Objects.find(10100);
        if (m_Face == nullptr || texture == m_Objects.end() || material == m_Objects.end())
            return Fail(why, "its texture or material was not made");
        Font* font = static_cast<Font*>(Object::CreateInstanceOfClass(ClassID_Font));
        if (font == nullptr)
            return Fail(why, "fonts cannot be made");
        font->ResetToDefaults();
        font->SetName(kDefaultFontName);
        font->SetGridFont(false);
        font->SetLineSpacing((float)m_Face->lineSpacing);
        const float w = (float)m_Face->atlasWidth;
        const float h = (float)m_Face->atlasHeight;
        for (const BuiltinGlyph& glyph : m_Face->glyphs)
        {
            const Rectf uv(glyph.x / w, glyph.y / h, glyph.width / w, glyph.height / h);
            const Rectf vert((float)glyph.bearingX, (float)(glyph.bearingY - m_Face->ascender), (float)glyph.width,
                             (float)-glyph.height);
            font->AddCharacterInfo(uv, vert, (float)glyph.advance, glyph.character);
        }
        font->SetTextureInstanceID(texture->second->GetInstanceID());
        font->SetMaterialInstanceID(material->second->GetInstanceID());
        font->OnAfterLoad(0);
        return font;
    }

    const BuiltinFontFace* m_Face;
    std::map<SInt32, Object*> m_Objects;
    std::map<SInt32, SInt32> m_BuiltinScripts;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        fprintf(stderr, "usage: %s <output file> <font file> [<seed file>]\n", argv[0]);
        return 2;
    }
    // The engine's services as the batch player has them (scripts of the built-in list among
    // them), without a display.
    ComposePlayer(PlayerMode::kBatch);
    Object::RegisterAllClasses();
    // No device here: the shader texts are checked against what any card the player runs on
    // offers (a fixed-function pipeline of four texture units with the
    // dot3 and multiply-add combiners); the player decides again
    // from its own card when it loads them.
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.hasMultiTexture = true;
    caps.maxTexUnits = 4;
    caps.maxTexCoords = 4;
    caps.hasCombinerCapability = true;
    caps.hasCubeMaps = true;
    caps.hasRectangleTextures = true;
    caps.hasSeparateSpecular = true;
    caps.hasBlendSquare = true;
    caps.hasCombine3 = true;
    caps.hasDot3 = true;

    BuiltinFontFace face;
    std::string error;
    if (!RasterizeBuiltinFont(argv[2], kDefaultFontSize, face, error))
    {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    int count = 0;
    const BuiltinResourceEntry* table = GetBuiltinResourceTable(count);
    // Shaders and textures first: the materials refer to them; the font refers to its
    // material and texture.
    auto rank = [](const BuiltinResourceEntry& entry) {
        return std::strcmp(entry.className, "Material") == 0 ? 1 : std::strcmp(entry.className, "Font") == 0 ? 2 : 0;
    };
    std::vector<const BuiltinResourceEntry*> order;
    for (int pass = 0; pass < 3; pass++)
        for (int i = 0; i < count; i++)
            if (rank(table[i]) == pass)
                order.push_back(&table[i]);

    Builder builder(&face);
    DataFileWriter writer;
    int status = 0;
    for (const BuiltinResourceEntry* entry : order)
    {
        std::string why;
        Object* object = builder.Make(*entry, why);
        if (object == nullptr)
        {
            fprintf(stderr, "cannot make %d \"%s\" (%s): %s\n", (int)entry->fileID, entry->name, entry->className,
                    why.c_str());
            status = 1;
            continue;
        }
        builder.Keep(entry->fileID, object);
        // Script objects get a type tree of their own: their layout depends on the script.
        writer.AddObject(*object, entry->fileID, object->IsDerivedFrom(ClassID_MonoBehaviour));
    }
    for (const auto& [instanceID, pathID] : builder.BuiltinScripts())
        writer.MapExternalObject(instanceID, 0, pathID);
    if (status == 0 && !writer.WriteToFile(argv[1]))
    {
        fprintf(stderr, "cannot write '%s'\n", argv[1]);
        status = 1;
    }
    if (status == 0 && argc == 4)
    {
        // Every kind of asset record the player loads, within the length fuzzers cut their
        // inputs to (64 KB): a mesh, pictures, shaders, a material with its shader and
        // picture, the font with its material (its 64 KB atlas left out) and the skin, a
        // script object.
        DataFileWriter seed;
        for (SInt32 pathID : {10202, 11013, 10300, 203, 10301, 10101, 10100, 10102})
            if (auto it = builder.Objects().find(pathID); it != builder.Objects().end())
                seed.AddObject(*it->second, pathID);
        for (const auto& [pathID, object] : builder.Objects())
            if (object->IsDerivedFrom(ClassID_MonoBehaviour))
                seed.AddObject(*object, pathID, true);
        for (const auto& [instanceID, pathID] : builder.BuiltinScripts())
            seed.MapExternalObject(instanceID, 0, pathID);
        if (!seed.WriteToFile(argv[3]))
        {
            fprintf(stderr, "cannot write '%s'\n", argv[3]);
            status = 1;
        }
    }
    // In the reverse order of making: fonts hold their materials, materials their shaders.
    std::vector<Object*> objects;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (auto made = builder.Objects().find((*it)->fileID); made != builder.Objects().end())
            objects.push_back(made->second);
    for (Object* object : objects)
        UnpersistAndDeleteObject(object);
    return status;
}
