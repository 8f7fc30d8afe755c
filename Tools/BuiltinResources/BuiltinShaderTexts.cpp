#include "Tools/BuiltinResources/BuiltinShaderTexts.h"

#include <map>
#include <vector>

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


// ---- Pixel-lit passes with shadows ----
// One GLSL text per light kind and shadow mode. The light is worked in its own space (its
// position at the origin, looking down +z), where the engine's object-to-light matrix takes the
// vertex; normals reach it through the world with the inverse transpose of the object matrix.

struct PixelVariant
{
    const char* light;   // the light's keyword
    const char* shadows; // the shadow keyword
    bool soft;           // four taps (SHADOWS_PCF4)
};

const PixelVariant kPixelVariants[] = {
    {"SPOT", "SHADOWS_OFF", false},
    {"SPOT", "SHADOWS_NATIVE", false},
    {"SPOT", "SHADOWS_NATIVE", true},
    // With screen-space shadows and soft ones both on, the screen variant is listed first and
    // wins the tie: the soft look then comes from the blurred screen texture.
    {"DIRECTIONAL", "SHADOWS_OFF", false},
    {"DIRECTIONAL", "SHADOWS_SCREEN", false},
    {"DIRECTIONAL", "SHADOWS_NATIVE", false},
    {"DIRECTIONAL", "SHADOWS_NATIVE", true},
    {"DIRECTIONAL_COOKIE", "SHADOWS_OFF", false},
    {"DIRECTIONAL_COOKIE", "SHADOWS_SCREEN", false},
    {"DIRECTIONAL_COOKIE", "SHADOWS_NATIVE", false},
    {"DIRECTIONAL_COOKIE", "SHADOWS_NATIVE", true},
    {"POINT", "SHADOWS_OFF", false},
    {"POINT", "SHADOWS_CUBE", false},
    {"POINT_COOKIE", "SHADOWS_OFF", false},
    {"POINT_COOKIE", "SHADOWS_CUBE", false},
    {"POINT_NOATT", "SHADOWS_OFF", false},
    {"POINT_NOATT", "SHADOWS_CUBE", false},
};

std::string Keywords(const std::vector<const char*>& names)
{
    std::string text = "    Keywords {";
    for (const char* name : names)
        text += std::string(" \"") + name + "\"";
    return text + " }\n";
}

std::string SubProgram(const std::string& keywords, const std::string& body)
{
    return "   SubProgram \"opengl \" {\n" + keywords + "    \"!!GLSL\n" + body + "\"\n   }\n";
}

// The shadow term of a receiver: 1 lit, down to 1 - strength in shadow, fading back to 1 over
// the last fifth of the shadow distance for directional maps read directly.
const char* const kShadowFunctions =
    "#if defined(SHADOWS_NATIVE) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)\n"
    "uniform vec4 _LightShadowData;\n"
    "#endif\n"
    "#ifdef SHADOWS_NATIVE\n"
    "uniform sampler2D _ShadowMapTexture;\n"
    "uniform vec4 _ShadowOffsets0;\n"
    "uniform vec4 _ShadowOffsets1;\n"
    "uniform vec4 _ShadowOffsets2;\n"
    "uniform vec4 _ShadowOffsets3;\n"
    "float ShadowTap(vec3 c) { return c.z - 0.002 <= texture2D(_ShadowMapTexture, c.xy).r ? 1.0 : 0.0; }\n"
    "float Shadow(vec4 worldPos, float viewDepth) {\n"
    "  vec4 c = shadowCoord;\n"
    // An orthographic map's coordinate has w = 1 throughout; a spot light's is projective.
    "#if !defined(DIRECTIONAL) && !defined(DIRECTIONAL_COOKIE)\n"
    "  c.xyz /= c.w;\n"
    "#endif\n"
    "#ifdef SHADOWS_PCF4\n"
    "  float lit = 0.25 * (ShadowTap(c.xyz + _ShadowOffsets0.xyz) + ShadowTap(c.xyz + _ShadowOffsets1.xyz) +\n"
    "                      ShadowTap(c.xyz + _ShadowOffsets2.xyz) + ShadowTap(c.xyz + _ShadowOffsets3.xyz));\n"
    "#else\n"
    "  float lit = ShadowTap(c.xyz);\n"
    "#endif\n"
    "  float fade = clamp(viewDepth * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);\n"
    "  return min(max(lit, _LightShadowData.x) + fade, 1.0);\n"
    "}\n"
    "#endif\n"
    "#ifdef SHADOWS_SCREEN\n"
    "uniform sampler2DRect _ShadowMapTexture;\n"
    "float Shadow(vec4 worldPos, float viewDepth) { return texture2DRect(_ShadowMapTexture, gl_FragCoord.xy).r; }\n"
    "#endif\n"
    "#ifdef SHADOWS_CUBE\n"
    "uniform vec4 _LightPositionRange;\n"
    "uniform samplerCube _ShadowMapTexture;\n"
    "float Shadow(vec4 worldPos, float viewDepth) {\n"
    "  vec3 d = worldPos.xyz - _LightPositionRange.xyz;\n"
    "  float lit = length(d) * _LightPositionRange.w - 0.02 <= textureCube(_ShadowMapTexture, d).r ? 1.0 : 0.0;\n"
    "  return max(lit, _LightShadowData.x);\n"
    "}\n"
    "#endif\n"
    "#ifdef SHADOWS_OFF\n"
    "float Shadow(vec4 worldPos, float viewDepth) { return 1.0; }\n"
    "#endif\n";

std::string PixelProgram(const PixelVariant& v, const Surface& s)
{
    const std::string light = v.light;
    // The extension line comes before any declaration.
    std::string defines = light == "DIRECTIONAL" || light == "DIRECTIONAL_COOKIE"
                              ? "#extension GL_ARB_texture_rectangle : enable\n"
                              : "";
    defines += "#define " + light + "\n#define " + v.shadows + "\n";
    if (v.soft)
        defines += "#define SHADOWS_PCF4\n";
    if (s.specular)
        defines += "#define SPECULAR\n";
    if (s.detail)
        defines += "#define DETAIL\n";
    const std::string body =
        defines +
        "uniform mat4 _Object2World;\n"
        "uniform mat4 _Object2Light0;\n"
        "#ifdef SHADOWS_NATIVE\n"
        "uniform mat4 _World2Shadow;\n"
        "varying vec4 shadowCoord;\n"
        "#endif\n"
        "uniform mat4 _World2Light0;\n"
        "uniform mat4 _SpotlightProjectionMatrix0;\n"
        "uniform mat4 _SpotlightProjectionMatrixB0;\n"
        "uniform vec4 _ModelLightColor0;\n"
        "uniform vec4 _MainTex_ST;\n"
        "uniform sampler2D _MainTex;\n"
        "#ifdef DETAIL\n"
        "uniform vec4 _Detail_ST;\n"
        "uniform sampler2D _Detail;\n"
        "#endif\n"
        "#ifdef SPECULAR\n"
        "uniform vec4 _SpecularLightColor0;\n"
        "uniform vec4 _ObjectSpaceCameraPos;\n"
        "uniform float _Shininess;\n"
        "varying vec3 toCamera;\n"
        "#endif\n"
        "#if defined(SPOT) || defined(DIRECTIONAL_COOKIE)\n"
        "uniform sampler2D _LightTexture0;\n"
        "#endif\n"
        "#ifdef POINT_COOKIE\n"
        "uniform samplerCube _LightTexture0;\n"
        "#endif\n"
        "varying vec4 worldPos;\n"
        "varying vec3 lightPos;\n"
        "varying vec3 normal;\n"
        "varying vec4 cone;\n"
        "varying vec4 rangeCoord;\n"
        "varying float viewDepth;\n"
        "varying vec4 uv;\n"
        "#ifdef VERTEX\n"
        "void main() {\n"
        // The same transform as the fixed-function base pass, so the depths match exactly.
        "  gl_Position = ftransform();\n"
        "  worldPos = _Object2World * gl_Vertex;\n"
        "  lightPos = (_Object2Light0 * gl_Vertex).xyz;\n"
        // The map's coordinate is affine in the position (projective for a spot light, whose
        // fragments divide): interpolated from the vertices it is the one each fragment would
        // work out, at a matrix product per vertex instead of per fragment.
        "#ifdef SHADOWS_NATIVE\n"
        "  shadowCoord = _World2Shadow * worldPos;\n"
        "#endif\n"
        // The world normal is the inverse transpose of the object's matrix applied to the
        // normal, here its cofactors with the determinant's sign (a length the same over the
        // whole object, which the fragment normalizes away). With the light's own matrix, the
        // same for every object, a directional light's pass reads nothing per object but the
        // world matrix.
        "  vec3 c0 = _Object2World[0].xyz, c1 = _Object2World[1].xyz, c2 = _Object2World[2].xyz;\n"
        "  vec3 c12 = cross(c1, c2);\n"
        "  vec3 worldNormal = gl_Normal.x * c12 + gl_Normal.y * cross(c2, c0) + gl_Normal.z * cross(c0, c1);\n"
        "  if (dot(c0, c12) < 0.0) worldNormal = -worldNormal;\n"
        "  normal = (_World2Light0 * vec4(worldNormal, 0.0)).xyz;\n"
        "  cone = _SpotlightProjectionMatrix0 * gl_Vertex;\n"
        "  rangeCoord = _SpotlightProjectionMatrixB0 * gl_Vertex;\n"
        "  viewDepth = -(gl_ModelViewMatrix * gl_Vertex).z;\n"
        // What the fixed-function fog of the base pass measures: the eye-space depth.
        "  gl_FogFragCoord = abs(viewDepth);\n"
        "  uv.xy = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;\n"
        "#ifdef DETAIL\n"
        "  uv.zw = gl_MultiTexCoord0.xy * _Detail_ST.xy + _Detail_ST.zw;\n"
        "#endif\n"
        "#ifdef SPECULAR\n"
        "  toCamera = (_Object2Light0 * vec4(_ObjectSpaceCameraPos.xyz, 1.0)).xyz - lightPos;\n"
        "#endif\n"
        "}\n"
        "#endif\n"
        "#ifdef FRAGMENT\n" +
        std::string(kShadowFunctions) +
        // 1 / (1 + 25 d^2) over the range, faded to 0 between 0.8 and 1 of it: the falloff
        // the vertex lights and the attenuation textures use.
        "float Falloff(float d2) { return clamp((1.0 - d2) / 0.36, 0.0, 1.0) / (1.0 + 25.0 * d2); }\n"
        // A fragment program replaces the fixed-function fog, so the pass fades itself as the
        // fixed-function form does: to the level's fog colour as an object's first pass, to
        // black as a pass adding onto it. GLSL cannot see the fog mode; the pass takes it from
        // the same property the render state gives the device, truncated the same way.
        // Turning fog off zeroes the device's density as well.
        "uniform float _FogMode;\n"
        "uniform vec4 _AddFog;\n"
        "uniform vec4 _PPLAmbient;\n"
        "vec3 Fog(vec3 c) {\n"
        "  int mode = int(_FogMode);\n"
        "  float z = gl_FogFragCoord;\n"
        // Selections rather than branches: every fragment would run each branch's code.
        "  float dz = gl_Fog.density * z;\n"
        "  float f = mode == 1 ? (gl_Fog.end - z) * gl_Fog.scale : mode == 0 ? 1.0 : exp(-(mode == 3 ? dz * dz : dz));\n"
        "  return mix(_AddFog.rgb, c, clamp(f, 0.0, 1.0));\n"
        "}\n"
        "void main() {\n"
        "#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)\n"
        "  vec3 toLight = vec3(0.0, 0.0, -1.0);\n"
        "  float atten = 1.0;\n"
        "#else\n"
        "  vec3 toLight = normalize(-lightPos);\n"
        "#endif\n"
        "#ifdef DIRECTIONAL_COOKIE\n"
        "  atten = texture2D(_LightTexture0, cone.xy).a;\n"
        "#endif\n"
        "#ifdef SPOT\n"
        // The cookie (the light's own or the level's default) is projected over the cone,
        // whose projection spans [0, 1]; the range matrix gives z / range. Nothing outside
        // that square or behind the light is lit, whatever the cookie's wrap mode.
        "  vec2 across = cone.xy / cone.w;\n"
        "  float cookie = texture2D(_LightTexture0, across).a;\n"
        "  bool inCone = lightPos.z > 0.0 && all(greaterThanEqual(across, vec2(0.0))) &&\n"
        "                all(lessThanEqual(across, vec2(1.0)));\n"
        "  float d = rangeCoord.x;\n"
        "  float atten = inCone ? cookie * Falloff(d * d) : 0.0;\n"
        "#endif\n"
        "#ifdef POINT\n"
        // The attenuation volume's coordinates are 0.5 + 0.5 * position / range.
        "  vec3 q = cone.xyz * 2.0 - 1.0;\n"
        "  float atten = Falloff(dot(q, q));\n"
        "#endif\n"
        "#ifdef POINT_COOKIE\n"
        "  float atten = textureCube(_LightTexture0, lightPos).a;\n"
        "#endif\n"
        "#ifdef POINT_NOATT\n"
        "  float atten = 1.0;\n"
        "#endif\n"
        "  vec3 n = normalize(normal);\n"
        "  float diffuse = max(dot(n, toLight), 0.0);\n"
        "  atten *= Shadow(worldPos, viewDepth);\n"
        "  vec4 base = texture2D(_MainTex, uv.xy);\n"
        "  vec3 c = base.rgb * _ModelLightColor0.rgb * (2.0 * diffuse * atten);\n"
        // The object's ambient, zero in a pass that adds onto an earlier one: clamped as the
        // fixed-function form clamps its lit vertex colour and its doubled texture stages.
        "  vec3 ambient = clamp(2.0 * base.rgb * clamp(_PPLAmbient.rgb, 0.0, 1.0), 0.0, 1.0);\n"
        "#ifdef DETAIL\n"
        "  vec3 detail = texture2D(_Detail, uv.zw).rgb;\n"
        "  c *= 2.0 * detail;\n"
        "  ambient = clamp(2.0 * ambient * detail, 0.0, 1.0);\n"
        "#endif\n"
        "#ifdef SPECULAR\n"
        "  vec3 h = normalize(toLight + normalize(toCamera));\n"
        "  float highlight = diffuse > 0.0 ? pow(max(dot(n, h), 0.0), _Shininess * 128.0) : 0.0;\n"
        "  c += _SpecularLightColor0.rgb * (highlight * atten);\n"
        "#endif\n"
        "  gl_FragColor = vec4(Fog(ambient + c), base.a * _PPLAmbient.a);\n"
        "}\n"
        "#endif\n";
    std::vector<const char*> keywords = {v.light, v.shadows};
    if (v.soft)
        keywords.push_back("SHADOWS_PCF4");
    return SubProgram(Keywords(keywords), body);
}

// Casters write depth; for point lights, whose maps are colour cubes, the distance from the
// light over its range.
std::string CasterPass()
{
    const std::string depth = "uniform vec4 _LightPositionRange;\n"
                              "varying vec3 worldPos;\n"
                              "uniform mat4 _Object2World;\n"
                              "#ifdef VERTEX\n"
                              "void main() {\n"
                              "  gl_Position = ftransform();\n"
                              "  worldPos = (_Object2World * gl_Vertex).xyz;\n"
                              "}\n"
                              "#endif\n";
    return "  Pass {\n   Tags { \"LightMode\" = \"ShadowCaster\" }\n   Offset 1, 1\n   Fog { Mode Off }\n"
           "   Program \"\" {\n" +
           SubProgram(Keywords({"SHADOWS_NATIVE"}),
                      depth + "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n") +
           SubProgram(Keywords({"SHADOWS_CUBE"}),
                      depth + "#ifdef FRAGMENT\nvoid main() {\n"
                              "  gl_FragColor = vec4(length(worldPos - _LightPositionRange.xyz) * _LightPositionRange.w);\n"
                              "}\n#endif\n") +
           "   }\n  }\n";
}

// The screen-space pass of cascaded directional shadows: each pixel reads the map cell of the
// split its view depth falls in and writes the shadow term. A directional light's maps are
// orthographic, so every split's coordinates are affine in the position: they are worked per
// vertex and interpolated, and each pixel only picks its split's.
std::string CollectorPass()
{
    const std::string body =
        "uniform mat4 _Object2World;\n"
        "uniform mat4 _World2Shadow;\n"
        "uniform mat4 _World2Shadow1;\n"
        "uniform mat4 _World2Shadow2;\n"
        "uniform mat4 _World2Shadow3;\n"
        "uniform vec4 _LightSplitsNear;\n"
        "uniform vec4 _LightSplitsFar;\n"
        "uniform vec4 _LightShadowData;\n"
        "uniform sampler2D _ShadowMapTexture;\n"
        "varying vec3 split0;\n"
        "varying vec3 split1;\n"
        "varying vec3 split2;\n"
        "varying vec3 split3;\n"
        "varying float viewDepth;\n"
        "#ifdef VERTEX\n"
        "void main() {\n"
        "  gl_Position = ftransform();\n"
        "  vec4 worldPos = _Object2World * gl_Vertex;\n"
        "  split0 = (_World2Shadow * worldPos).xyz;\n"
        "  split1 = (_World2Shadow1 * worldPos).xyz;\n"
        "  split2 = (_World2Shadow2 * worldPos).xyz;\n"
        "  split3 = (_World2Shadow3 * worldPos).xyz;\n"
        "  viewDepth = -(gl_ModelViewMatrix * gl_Vertex).z;\n"
        "}\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "void main() {\n"
        "  vec4 w = vec4(greaterThanEqual(vec4(viewDepth), _LightSplitsNear)) *\n"
        "           vec4(lessThan(vec4(viewDepth), _LightSplitsFar));\n"
        "  vec3 c = w.x * split0 + w.y * split1 + w.z * split2 + w.w * split3;\n"
        "  float lit = c.z - 0.002 <= texture2D(_ShadowMapTexture, c.xy).r ? 1.0 : 0.0;\n"
        "  float fade = clamp(viewDepth * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);\n"
        "  gl_FragColor = vec4(min(max(lit, _LightShadowData.x) + fade, 1.0));\n"
        "}\n"
        "#endif\n";
    return "  Pass {\n   Tags { \"LightMode\" = \"ShadowCollector\" }\n   Fog { Mode Off }\n   Program \"\" {\n" +
           SubProgram("", body) + "   }\n  }\n";
}

// Opaque lit families get the pixel-lit form; blended, alpha-tested, lightmapped and unlit ones
// stay as they are.
bool CastsAndReceivesShadows(const Surface& s)
{
    return !s.alpha && !s.cutout && !s.lightmap && !s.unlitReflection;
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
    // Passes that add onto the frame fade to black in fog: the pass under them already fades
    // to the fog colour.
    if (s.reflect && !s.unlitReflection)
        pass += "  Pass {\n   Blend One One\n   ZWrite Off\n   Fog { Color (0,0,0,0) }\n"
                "   SetTexture [_Cube] { constantColor [_ReflectColor] combine texture * constant }\n"
                "  }\n";
    const std::string head = "Shader \"" + name + "\" {\n Properties {\n" + properties + " }\n";
    const std::string fixedFunction = " SubShader {\n" + state + pass + " }\n";
    if (!CastsAndReceivesShadows(s))
        return head + fixedFunction + "}\n";

    // Cards with GLSL: each pixel light adds its own lighting and shadow, and the caster and
    // collector passes feed the shadow maps. The ambient (with the vertex lights) is the
    // fixed-function pass's, except for an object lit by pixel lights alone: the first light's
    // pass brings the ambient itself and the object is drawn once per light instead of once
    // more. Passes added by reflection or self-illumination, which the pixel pass does not
    // draw, keep the fixed-function pass under every light count. Other cards fall back to the
    // second sub-shader, the fixed-function form alone, whose lights are all vertex lights.
    const bool ambientInFirstLight = !s.reflect && !s.illumin;
    auto tagged = [&pass](const char* lightMode) {
        std::string text = pass;
        const std::string tag = std::string("   Tags { \"LightMode\" = \"") + lightMode + "\" }\n";
        for (std::size_t at = text.find("  Pass {\n"); at != std::string::npos; at = text.find("  Pass {\n", at + 1))
            text.insert(at + 9, tag);
        return text;
    };
    const std::string fixedFunctionLit =
        ambientInFirstLight ? tagged("VertexOrNone") + tagged("VertexAndPixel") : tagged("Always");
    // The depth write follows the pass: on as an object's first pass, off as an added one.
    std::string pixel = "  Pass {\n   Tags { \"LightMode\" = \"Pixel\" }\n   Blend AppSrcAdd AppDstAdd\n"
                        "   Program \"\" {\n";
    for (const PixelVariant& v : kPixelVariants)
        pixel += PixelProgram(v, s);
    pixel += "   }\n  }\n";
    return head + " SubShader {\n" + state + fixedFunctionLit + pixel + CasterPass() + CollectorPass() + " }\n" +
           fixedFunction + "}\n";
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
    // In fog each blend fades to the colour that leaves the frame unchanged: white for a
    // multiply, mid grey for a doubling one, black for the adding ones. Alpha blending covers
    // what is behind, so it keeps the level's fog colour.
    const bool alphaBlended = name == "Particle Alpha Blend" || lit;
    if (name == "Particle MultiplyDouble")
        text += "  Fog { Color (0.5,0.5,0.5,0.5) }\n";
    else if (multiply)
        text += "  Fog { Color (1,1,1,1) }\n";
    else if (!alphaBlended)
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
            text += "  Tags { \"Queue\" = \"Geometry+1\" }\n  Blend One One\n  ZWrite Off\n  Fog { Color (0,0,0,0) }\n";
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
    {
        // Soft screen-space shadows: the collected shadow texture (a rectangle texture, read in
        // pixels through its texture matrix) averaged over its centre and the eight offsets the
        // shadow code sets, a few pixels wide. Cards without GLSL copy it unblurred.
        std::string taps;
        for (int i = 0; i < 8; i++)
            taps += "  sum += texture2DRect(_MainTex, uv + _BlurOffsets" + std::to_string(i) + ".xy);\n";
        std::string uniforms;
        for (int i = 0; i < 8; i++)
            uniforms += "uniform vec4 _BlurOffsets" + std::to_string(i) + ";\n";
        const std::string state = "   ZTest Always\n   Cull Off\n   ZWrite Off\n   Fog { Mode Off }\n";
        return "Shader \"Shadow-ScreenBlur\" {\n Properties {\n  _MainTex (\"Base\", RECT) = \"white\" {}\n }\n"
               " SubShader {\n  Pass {\n" +
               state + "   Program \"\" {\n" +
               SubProgram("", "#extension GL_ARB_texture_rectangle : enable\n"
                              "uniform sampler2DRect _MainTex;\n" +
                                  uniforms +
                                  "varying vec2 uv;\n"
                                  "#ifdef VERTEX\n"
                                  "void main() {\n"
                                  "  gl_Position = ftransform();\n"
                                  "  uv = (gl_TextureMatrix[0] * gl_MultiTexCoord0).xy;\n"
                                  "}\n"
                                  "#endif\n"
                                  "#ifdef FRAGMENT\n"
                                  "void main() {\n"
                                  "  vec4 sum = texture2DRect(_MainTex, uv);\n" +
                                  taps + "  gl_FragColor = sum * (1.0 / 9.0);\n"
                                         "}\n"
                                         "#endif\n") +
               "   }\n  }\n }\n SubShader {\n  Pass {\n" + state +
               "   SetTexture [_MainTex] { combine texture }\n  }\n }\n}\n";
    }
    if (name == "Font")
        return "Shader \"Font\" {\n Properties {\n  _MainTex (\"Font Texture\", 2D) = \"white\" {}\n"
               "  _Color (\"Text Color\", Color) = (1,1,1,1)\n }\n"
               " SubShader {\n  Tags { \"Queue\" = \"Transparent\" }\n  Lighting Off\n  Cull Off\n  ZWrite Off\n"
               "  Fog { Mode Off }\n  Blend SrcAlpha OneMinusSrcAlpha\n"
               "  Pass {\n   Color [_Color]\n"
               "   SetTexture [_MainTex] { combine primary, texture alpha * primary }\n  }\n }\n}\n";
    return std::string();
}
