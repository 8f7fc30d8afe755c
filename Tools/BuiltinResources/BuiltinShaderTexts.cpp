#include "Tools/BuiltinResources/BuiltinShaderTexts.h"

#include <map>

namespace
{
bool Has(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// What a lit surface shader of a family needs.
struct Surface
{
    bool specular = false;    // Glossy, BumpSpec, ParallaxSpec
    bool bump = false;        // declares the normal map the pixel-lit forms would use
    bool parallax = false;    // and the height map
    bool detail = false;      // a second texture multiplied in
    bool illumin = false;     // self-illumination added
    bool reflect = false;     // a reflection cube map added in a second pass
    bool lightmap = false;    // lit by a lightmap on the second UV set instead of by lights
    bool alpha = false;       // alpha blended, drawn after the opaque geometry
    bool cutout = false;      // alpha tested
    bool unlitReflection = false; // the reflection alone, no lights
};

Surface SurfaceOf(const std::string& name)
{
    Surface s;
    const std::string variant = name.substr(name.find('-') + 1);
    s.specular = variant == "Glossy" || Has(variant, "Spec");
    s.bump = Has(variant, "Bump") || Has(variant, "Parallax");
    s.parallax = Has(variant, "Parallax");
    s.detail = variant == "DiffuseDetail";
    s.illumin = StartsWith(name, "Illumin-");
    s.reflect = StartsWith(name, "Reflect-");
    s.lightmap = StartsWith(name, "Lightmap-");
    s.alpha = StartsWith(name, "Alpha-");
    s.cutout = StartsWith(name, "AlphaTest-");
    s.unlitReflection = variant == "BumpNolight";
    return s;
}

std::string SurfaceShader(const std::string& name, const Surface& s)
{
    std::string properties = "  _Color (\"Main Color\", Color) = (1,1,1,1)\n";
    if (s.specular)
        properties += "  _SpecColor (\"Specular Color\", Color) = (0.5,0.5,0.5,1)\n"
                      "  _Shininess (\"Shininess\", Range (0.01, 1)) = 0.078125\n";
    if (s.reflect)
        properties += "  _ReflectColor (\"Reflection Color\", Color) = (1,1,1,0.5)\n";
    properties += "  _MainTex (\"Base\", 2D) = \"white\" {}\n";
    if (s.detail)
        properties += "  _Detail (\"Detail\", 2D) = \"gray\" {}\n";
    if (s.illumin)
        properties += "  _Illum (\"Illumination\", 2D) = \"white\" {}\n";
    if (s.reflect)
        properties += "  _Cube (\"Reflection Cubemap\", Cube) = \"_Skybox\" { TexGen CubeReflect }\n";
    if (s.bump)
        properties += "  _BumpMap (\"Bumpmap\", 2D) = \"bump\" {}\n";
    if (s.parallax)
        properties += "  _Parallax (\"Height\", Range (0.005, 0.08)) = 0.02\n"
                      "  _ParallaxMap (\"Heightmap\", 2D) = \"black\" {}\n";
    if (s.lightmap)
        properties += "  _LightMap (\"Lightmap\", 2D) = \"black\" {}\n";
    if (s.cutout)
        properties += "  _Cutoff (\"Alpha cutoff\", Range (0,1)) = 0.5\n";

    std::string state;
    if (s.alpha)
        state += "  Tags { \"Queue\" = \"Transparent\" }\n  ZWrite Off\n  Blend SrcAlpha OneMinusSrcAlpha\n";
    if (s.cutout)
        state += "  AlphaTest Greater [_Cutoff]\n";

    std::string pass;
    if (s.lightmap)
    {
        // The lightmap lights the base texture; the material colour tints it.
        pass = "  Pass {\n"
               "   BindChannels { Bind \"Vertex\", vertex Bind \"texcoord1\", texcoord0 Bind \"texcoord\", texcoord1 }\n"
               "   SetTexture [_LightMap] { constantColor [_Color] combine texture * constant }\n"
               "   SetTexture [_MainTex] { combine texture * previous DOUBLE, texture * constant }\n"
               "  }\n";
    }
    else if (s.unlitReflection)
    {
        pass = "  Pass {\n"
               "   SetTexture [_Cube] { constantColor [_ReflectColor] combine texture * constant }\n"
               "   SetTexture [_MainTex] { combine previous * texture }\n"
               "  }\n";
    }
    else
    {
        std::string material = "    Diffuse [_Color]\n    Ambient [_Color]\n";
        if (s.specular)
            material += "    Shininess [_Shininess]\n    Specular [_SpecColor]\n";
        pass = "  Pass {\n   Material {\n" + material + "   }\n   Lighting On\n";
        if (s.specular)
            pass += "   SeparateSpecular On\n";
        pass += "   SetTexture [_MainTex] { combine texture * primary DOUBLE, texture * primary }\n";
        if (s.detail)
            pass += "   SetTexture [_Detail] { combine previous * texture DOUBLE, previous }\n";
        if (s.illumin)
            pass += "   SetTexture [_Illum] { constantColor [_Color] combine constant * texture + previous, previous }\n";
        pass += "  }\n";
    }
    if (s.reflect && !s.unlitReflection)
        pass += "  Pass {\n   Blend One One\n   ZWrite Off\n"
                "   SetTexture [_Cube] { constantColor [_ReflectColor] combine texture * constant }\n"
                "  }\n";
    return "Shader \"" + name + "\" {\n Properties {\n" + properties + " }\n SubShader {\n" + state + pass + " }\n}\n";
}

// Particles: unlit, coloured by the vertex colour, blended by the file's mode.
std::string ParticleShader(const std::string& name)
{
    static const std::map<std::string, std::string> blends = {
        {"Particle Add", "SrcAlpha One"},
        {"Particle AddMultiply", "One OneMinusSrcAlpha"},
        {"Particle AddSmooth", "One OneMinusSrcColor"},
        {"Particle Alpha Blend", "SrcAlpha OneMinusSrcAlpha"},
        {"Particle Multiply", "Zero SrcColor"},
        {"Particle MultiplyDouble", "DstColor SrcColor"},
        {"Particle Premultiply Blend", "One OneMinusSrcAlpha"},
        {"Particle VertexLit Blended", "SrcAlpha OneMinusSrcAlpha"},
    };
    const bool lit = name == "Particle VertexLit Blended";
    const bool multiply = Has(name, "Multiply") && !Has(name, "AddMultiply");
    std::string text = "Shader \"" + name + "\" {\n Properties {\n";
    if (!multiply && !lit)
        text += "  _TintColor (\"Tint Color\", Color) = (0.5,0.5,0.5,0.5)\n";
    if (lit)
        text += "  _EmisColor (\"Emissive Color\", Color) = (0.2,0.2,0.2,0)\n";
    text += "  _MainTex (\"Particle Texture\", 2D) = \"white\" {}\n }\n"
            " SubShader {\n  Tags { \"Queue\" = \"Transparent\" }\n"
            "  Blend " + blends.at(name) + "\n  Cull Off\n  ZWrite Off\n";
    if (multiply)
        text += "  Fog { Color (1,1,1,1) }\n";
    else if (!lit)
        text += "  Fog { Color (0,0,0,0) }\n";
    if (lit)
        text += "  Pass {\n   Material { Emission [_EmisColor] }\n   ColorMaterial AmbientAndDiffuse\n   Lighting On\n"
                "   SetTexture [_MainTex] { combine texture * primary }\n  }\n";
    else
    {
        text += "  Pass {\n   BindChannels { Bind \"Color\", color Bind \"Vertex\", vertex Bind \"TexCoord\", texcoord }\n";
        if (multiply)
            text += "   SetTexture [_MainTex] { combine texture * primary }\n";
        else
            text += "   SetTexture [_MainTex] { constantColor [_TintColor] combine constant * primary }\n"
                    "   SetTexture [_MainTex] { combine texture * previous DOUBLE }\n";
        text += "  }\n";
    }
    return text + " }\n}\n";
}

std::string SkyboxShader(const std::string& name, bool cubed)
{
    std::string text = "Shader \"" + name + "\" {\n Properties {\n  _Tint (\"Tint Color\", Color) = (0.5,0.5,0.5,0.5)\n";
    static const char* const faces[] = {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"};
    if (cubed)
        text += "  _Tex (\"Cubemap\", Cube) = \"white\" {}\n";
    else
        for (const char* face : faces)
            text += std::string("  ") + face + " (\"" + (face + 1) + "\", 2D) = \"white\" {}\n";
    text += " }\n SubShader {\n  Tags { \"Queue\" = \"Background\" }\n  Cull Off\n  ZWrite Off\n  Fog { Mode Off }\n"
            "  Lighting Off\n  Color [_Tint]\n";
    if (cubed)
        text += "  Pass {\n   SetTexture [_Tex] { combine texture +- primary, texture * primary }\n  }\n";
    else
        for (const char* face : faces)
            text += std::string("  Pass {\n   SetTexture [") + face + "] { combine texture +- primary, texture * primary }\n  }\n";
    return text + " }\n}\n";
}

std::string TerrainShader(const std::string& name)
{
    const std::string head = "Shader \"" + name + "\" {\n Properties {\n";
    const std::string lit = "   Material { Diffuse (1,1,1,1) Ambient (1,1,1,1) }\n   Lighting On\n";
    if (Has(name, "/Splats/"))
    {
        // The base map alone; the splat passes each add one layer weighted by the control map.
        if (Has(name, "BaseMap"))
            return head + "  _MainTex (\"Base\", 2D) = \"white\" {}\n }\n SubShader {\n  Pass {\n" + lit +
                   "   SetTexture [_MainTex] { combine texture * primary DOUBLE }\n  }\n }\n}\n";
        const bool add = Has(name, "AddPass");
        std::string text = head +
                           "  _Control (\"Control\", 2D) = \"red\" {}\n"
                           "  _Splat0 (\"Layer 0\", 2D) = \"white\" {}\n"
                           "  _Splat1 (\"Layer 1\", 2D) = \"white\" {}\n }\n SubShader {\n";
        if (add)
            text += "  Tags { \"Queue\" = \"Geometry+1\" }\n  Blend One One\n  ZWrite Off\n";
        text += "  Pass {\n" + lit +
                "   SetTexture [_Control] { combine texture * primary DOUBLE }\n"
                "   SetTexture [_Splat0] { combine texture * previous }\n  }\n }\n}\n";
        return text;
    }
    const bool leaves = Has(name, "Leaves") || Has(name, "Grass") || Has(name, "Details/") || Has(name, "Billboard") ||
                        Has(name, "Vegetation");
    std::string text = head + "  _Color (\"Main Color\", Color) = (1,1,1,1)\n"
                              "  _MainTex (\"Base\", 2D) = \"white\" {}\n";
    if (leaves)
        text += "  _Cutoff (\"Alpha cutoff\", Range (0,1)) = 0.3\n";
    text += " }\n SubShader {\n";
    if (leaves)
        text += "  Cull Off\n  AlphaTest Greater [_Cutoff]\n";
    if (Has(name, "Vegetation-TwoPassUnlit"))
        // Opaque parts first with the depth written, then the soft edges blended over them.
        return text + "  Pass {\n   SetTexture [_MainTex] { constantColor [_Color] combine texture * constant, texture }\n  }\n"
                      "  Pass {\n   ZWrite Off\n   AlphaTest LEqual [_Cutoff]\n   Blend SrcAlpha OneMinusSrcAlpha\n"
                      "   SetTexture [_MainTex] { constantColor [_Color] combine texture * constant, texture }\n  }\n }\n}\n";
    const bool vertexColored = Has(name, "Grass") || Has(name, "Details/") || Has(name, "Billboard");
    if (vertexColored)
        text += "  Pass {\n   BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color Bind \"TexCoord\", texcoord }\n"
                "   SetTexture [_MainTex] { combine texture * primary DOUBLE, texture }\n  }\n";
    else
        text += "  Pass {\n   Material { Diffuse [_Color] Ambient [_Color] }\n   Lighting On\n"
                "   SetTexture [_MainTex] { combine texture * primary DOUBLE, texture }\n  }\n";
    return text + " }\n}\n";
}
} // namespace

std::string BuiltinShaderText(const std::string& fileName)
{
    const std::string suffix = ".shader";
    if (fileName.size() <= suffix.size() || fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::string();
    const std::string name = fileName.substr(0, fileName.size() - suffix.size());
    for (const char* family : {"Normal-", "Illumin-", "Reflect-", "Alpha-", "Lightmap-", "AlphaTest-"})
        if (StartsWith(name, family))
            return SurfaceShader(name, SurfaceOf(name));
    if (StartsWith(name, "Particle "))
        return ParticleShader(name);
    if (StartsWith(name, "TerrainShaders/"))
        return TerrainShader(name);
    if (name == "skybox" || name == "skybox cubed")
        return SkyboxShader(name, name == "skybox cubed");
    if (name == "Decal")
        return "Shader \"Decal\" {\n Properties {\n  _Color (\"Main Color\", Color) = (1,1,1,1)\n"
               "  _MainTex (\"Base\", 2D) = \"white\" {}\n  _DecalTex (\"Decal (RGBA)\", 2D) = \"black\" {}\n }\n"
               " SubShader {\n  Pass {\n   Material { Diffuse [_Color] Ambient [_Color] }\n   Lighting On\n"
               "   SetTexture [_MainTex] { combine texture }\n"
               "   SetTexture [_DecalTex] { combine texture lerp (texture) previous }\n"
               "   SetTexture [_MainTex] { combine previous * primary DOUBLE, previous * primary }\n  }\n }\n}\n";
    if (name == "Flare")
        return "Shader \"Flare\" {\n Properties {\n  _MainTex (\"Flare\", 2D) = \"black\" {}\n }\n"
               " SubShader {\n  Tags { \"Queue\" = \"Transparent\" }\n  Cull Off\n  Lighting Off\n  ZWrite Off\n"
               "  ZTest Always\n  Fog { Mode Off }\n  Blend One One\n"
               "  Pass {\n   BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color Bind \"TexCoord\", texcoord }\n"
               "   SetTexture [_MainTex] { combine texture * primary, texture }\n  }\n }\n}\n";
    if (name == "Shadow-ScreenBlur")
        // Copies the collected shadow texture; the blur weights come from the texture filtering.
        return "Shader \"Shadow-ScreenBlur\" {\n Properties {\n  _MainTex (\"Base\", RECT) = \"white\" {}\n }\n"
               " SubShader {\n  Pass {\n   ZTest Always\n   Cull Off\n   ZWrite Off\n   Fog { Mode Off }\n"
               "   SetTexture [_MainTex] { combine texture }\n  }\n }\n}\n";
    if (name == "Font")
        return "Shader \"Font\" {\n Properties {\n  _MainTex (\"Font Texture\", 2D) = \"white\" {}\n"
               "  _Color (\"Text Color\", Color) = (1,1,1,1)\n }\n"
               " SubShader {\n  Tags { \"Queue\" = \"Transparent\" }\n  Lighting Off\n  Cull Off\n  ZWrite Off\n"
               "  Fog { Mode Off }\n  Blend SrcAlpha OneMinusSrcAlpha\n"
               "  Pass {\n   Color [_Color]\n"
               "   SetTexture [_MainTex] { combine primary, texture alpha * primary }\n  }\n }\n}\n";
    return std::string();
}
