/*
 * Checks how a plain description of a GL driver is turned into graphics capabilities, without a
 * real GL context. The capability tests start from the description of a capable driver, change
 * some of its strings, limits or entry-point groups, run it through InitFromDriver and look at the
 * resulting flags, limits and log lines. The last test takes the longer way: a recorder answers
 * the GL queries, ReadGLDriverInfo collects the answers and Init fills the capabilities shared by
 * the process. Those shared capabilities and one environment variable outlive a test, so the
 * fixture restores the first and clears the second around each one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "Tests/Common/GLRecorder.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Tests/Common/LogCapture.h"

namespace
{
// The fixture clears this variable before and after each test, so a value in the shell that starts
// the tests cannot switch the driver corrections off unnoticed.
const char* const kWorkaroundsVariable = "ZORVA_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS";

// A capable driver of the era: every extension the capabilities look for but the vendor ones.
GLDriverInfo CapableDriver()
{
    // presentGroups and systemVersion keep their defaults. The tests below depend on that default
    // counting the entry-point groups as present: they only clear bits in it and expect the
    // matching capability to go away.
    GLDriverInfo d;
    d.renderer = "Generic Renderer";
    d.vendor = "Generic Vendor";
    d.version = "2.1 Generic-1.0";
    // The compiler joins these pieces into one string, so the space at the end of a piece is what
    // keeps two names apart. Names are matched as whole words; a lost space would fuse two
    // extensions into one unknown name.
    d.extensions = "GL_ARB_multitexture GL_ARB_vertex_program GL_ARB_fragment_program GL_ARB_shader_objects "
                   "GL_ARB_vertex_shader GL_ARB_fragment_shader GL_EXT_framebuffer_object GL_ARB_vertex_buffer_object "
                   "GL_ARB_depth_texture GL_ARB_texture_cube_map GL_EXT_texture3D GL_ARB_texture_rectangle "
                   "GL_ARB_multisample GL_EXT_blend_color GL_EXT_texture_compression_s3tc "
                   "GL_EXT_texture_filter_anisotropic GL_EXT_compiled_vertex_array";
    d.maxLights = 8;
    d.maxTextureUnits = 4;
    d.maxTextureCoords = 8;
    d.maxTextureSize = 4096;
    d.maxAnisotropy = 16;
    d.maxVertexAttribs = 16;
    d.vertexNativeInstructions = 1024;
    d.fragmentNativeInstructions = 1024;
    // DXT5 has to stay last: the "DXT5 not listed" case removes it with pop_back.
    d.compressedFormats = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
                           GL_COMPRESSED_RGBA_S3TC_DXT5_EXT};
    return d;
}

class GraphicsCapsTest : public ::testing::Test
{
protected:
    GraphicsCapsTest() : m_Saved(GetGraphicsCaps()) { unsetenv(kWorkaroundsVariable); }
    ~GraphicsCapsTest() override
    {
        unsetenv(kWorkaroundsVariable);
        // GetGraphicsCaps returns a reference to the shared object, so this assignment undoes
        // whatever a test's Init wrote there. Being in the destructor, it also runs after a failed
        // assertion has left the test early.
        GetGraphicsCaps() = m_Saved;
    }
    static GraphicsCaps From(const GLDriverInfo& driver)
    {
        // A new object for each call, so no flag set for one driver can carry over into the result
        // for the next.
        GraphicsCaps caps;
        caps.InitFromDriver(driver);
        return caps;
    }
    GraphicsCaps m_Saved;
};
} // namespace

TEST(GLExtensionString, NamesMatchOnlyAsWholeWords)
{
    struct Case
    {
        const char* extensions;
        const char* name;
        bool found;
    };
    // A plain substring search would get several of these wrong: "GL_ARB_foo" occurs inside
    // "GL_ARB_foobar" but is not named there. A name that itself holds a space is refused even
    // when exactly that text is in the list, since it is two words.
    const Case cases[] = {
        {"GL_ARB_foobar GL_EXT_x", "GL_ARB_foo", false},  // only the start of a longer word
        {"GL_EXT_x GL_ARB_foo", "GL_ARB_foo", true},      // the last word
        {"GL_ARB_foo GL_EXT_x", "GL_ARB_foo", true},      // the first word
        {"XGL_ARB_foo", "GL_ARB_foo", false},             // the end of a longer word
        {"GL_ARB_fooGL_ARB_foo", "GL_ARB_foo", true},     // right after a rejected occurrence
        {"GL_ARB_foo", "", false},
        {"GL_ARB_foo GL_EXT_x", "GL_ARB_foo GL_EXT_x", false},
        {"", "GL_ARB_foo", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsGLExtensionInString(c.extensions, c.name), c.found) << c.extensions << " / " << c.name;
}

TEST(GLVersion, MajorTimesTenPlusTheLastDigitOfTheMinor)
{
    // Only the leading number counts, not the driver's own version behind it: "1.5 NVIDIA-1.4.18"
    // is 15. "1.10" gives 1 * 10 + 10 % 10 = 10, the same number as 1.0, so that a two-digit minor
    // cannot pass for a higher major version.
    const std::pair<const char*, int> cases[] = {{"1.5 NVIDIA-1.4.18", 15},
                                                 {"2.0 ATI-1.5.4", 20},
                                                 {"2.1 ATI-1.5.36", 21},
                                                 {"1.10", 10},
                                                 {"4.5 (Compatibility Profile) Mesa 22.3.6", 45},
                                                 {"", 0}};
    for (const auto& [text, number] : cases)
        EXPECT_EQ(ParseGLVersion(text), number) << text;
    // The optional outputs keep what the combined number loses: the minor comes back as the full
    // 10, not as its last digit 0.
    int major = 0;
    int minor = 0;
    ParseGLVersion("1.10", &major, &minor);
    EXPECT_EQ(minor, 10);
}

TEST_F(GraphicsCapsTest, ACapableDriverHasEveryCapabilityItNames)
{
    const GraphicsCaps caps = From(CapableDriver());
    // The digits in front come from the parsed version, the bracketed part is the driver's own
    // text unchanged.
    EXPECT_EQ(caps.fullVersionString, "OpenGL 2.1 [2.1 Generic-1.0]");
    EXPECT_TRUE(caps.hasVertexPrograms && caps.hasFragmentPrograms && caps.hasGLSL && caps.hasFBO && caps.hasVBO);
    EXPECT_TRUE(caps.hasRenderTextures && caps.hasScreenRenderTextures && caps.hasRenderToCubemap);
    EXPECT_TRUE(caps.hasS3TCCompression && caps.hasBlendColor && caps.has3DTextures);
    // The extension list names nothing for these three. They follow from the reported version 2.1,
    // which is why the case treated as GL 1.1 further down loses separate specular and automatic
    // mipmaps.
    EXPECT_TRUE(caps.hasSeparateSpecular && caps.hasMipLevelBias && caps.hasAutoMipMapGeneration);
    EXPECT_EQ(caps.maxTexUnits, 4);
    EXPECT_EQ(caps.maxTexCoords, 8);
    EXPECT_EQ(caps.maxAnisoLevel, 16);
    EXPECT_EQ(caps.maxVertexAttributes, 16);
    // The description has no render texture limit of its own set here; the expected value equals
    // maxTextureSize.
    EXPECT_EQ(caps.maxRenderTextureSize, 4096);
    // CapableDriver says nothing about video memory, so this is the figure used when the
    // description leaves it alone.
    EXPECT_EQ(caps.videoMemoryMB, 64.0f);
    // The fragment limit of 1024 is small enough for the quirk, but the vendor does not match, so
    // the quirk has to stay off. With the flags joined by "or", a single one that is set fails the
    // line.
    EXPECT_FALSE(caps.atiFragmentLimitQuirk || caps.isATIVendor || caps.fullscreenToggleDisabled);
    EXPECT_FALSE(caps.disableRectTextureAniso);
}

TEST_F(GraphicsCapsTest, MissingEntryPointsOrFormatsTurnTheirCapabilityOff)
{
    // stillOn returns true if any trace of the capability is left, so one expectation of false
    // covers the flag and the limits that go with it.
    struct Case
    {
        const char* name;
        std::function<void(GLDriverInfo&)> change;
        std::function<bool(const GraphicsCaps&)> stillOn;
    };
    // In the entry-point cases the extension string still names the extension; only the bit of its
    // function group is cleared. A name without its functions must not be enough. Limits fall back
    // to a usable value where there is one: without multitexture one texture unit remains, while
    // vertex attributes drop to 0 together with the programs.
    const Case cases[] = {
        {"shader objects", [](GLDriverInfo& d) { d.presentGroups &= ~(1u << kGLGroupShaderObjects); },
         [](const GraphicsCaps& c) { return c.hasGLSL; }},
        {"ARB programs", [](GLDriverInfo& d) { d.presentGroups &= ~(1u << kGLGroupArbProgram); },
         [](const GraphicsCaps& c) { return c.hasVertexPrograms || c.hasFragmentPrograms || c.maxVertexAttributes; }},
        {"framebuffer objects", [](GLDriverInfo& d) { d.presentGroups &= ~(1u << kGLGroupFramebufferObject); },
         [](const GraphicsCaps& c) { return c.hasFBO || c.hasRenderTextures || c.hasScreenRenderTextures; }},
        {"buffer objects", [](GLDriverInfo& d) { d.presentGroups &= ~(1u << kGLGroupBufferObject); },
         [](const GraphicsCaps& c) { return c.hasVBO; }},
        {"multitexture", [](GLDriverInfo& d) { d.presentGroups &= ~(1u << kGLGroupMultitexture); },
         [](const GraphicsCaps& c) { return c.hasMultiTexture || c.maxTexUnits != 1; }},
        {"DXT5 not listed", [](GLDriverInfo& d) { d.compressedFormats.pop_back(); },
         [](const GraphicsCaps& c) { return c.hasS3TCCompression; }},
        {"no anisotropy extension",
         [](GLDriverInfo& d) { d.extensions.replace(d.extensions.find("GL_EXT_texture_filter_anisotropic"), 6, "GL_XXX"); },
         [](const GraphicsCaps& c) { return c.hasAnisoFilter || c.maxAnisoLevel != 1; }},
    };
    for (const Case& c : cases)
    {
        // A fresh description for each case, since change edits it in place and the removals would
        // otherwise add up.
        GLDriverInfo driver = CapableDriver();
        c.change(driver);
        EXPECT_FALSE(c.stillOn(From(driver))) << c.name;
    }
}

TEST_F(GraphicsCapsTest, LimitsAreClamped)
{
    // The three limits are set above what the capabilities accept: 32 lights become 8, 40 texture
    // units become 16 and 32 vertex attributes become 16.
    GLDriverInfo driver = CapableDriver();
    driver.maxLights = 32;
    driver.maxTextureUnits = 40;
    driver.maxVertexAttribs = 32;
    GraphicsCaps caps = From(driver);
    EXPECT_EQ(caps.maxLights, 8);
    EXPECT_EQ(caps.maxTexUnits, 16);
    EXPECT_EQ(caps.maxVertexAttributes, 16);
    // The lower end: a driver that reports no units still gets one, so code that loops over or
    // indexes units has a first one to use.
    driver.maxTextureUnits = 0;
    EXPECT_EQ(From(driver).maxTexUnits, 1);
}

// Driver strings of known hardware: the corrections each one gets, and its console lines.
TEST_F(GraphicsCapsTest, KnownDriversGetTheirCorrections)
{
    // driver edits a capable description until it looks like the hardware in question, check holds
    // the expectations, and message needs to be only a part of the log, not the whole of it.
    struct Case
    {
        const char* name;
        std::function<void(GLDriverInfo&)> driver;
        std::function<void(const GraphicsCaps&)> check;
        const char* message;
    };
    const Case cases[] = {
        {"Radeon 7500", [](GLDriverInfo& d) { d.renderer = "ATI Radeon 7500 OpenGL Engine"; },
         [](const GraphicsCaps& c) {
             // The extension string still offers 3D textures. The renderer name alone takes them
             // away.
             EXPECT_FALSE(c.has3DTextures);
             EXPECT_TRUE(c.isRadeon7500);
         },
         "GL: disabling 3D textures due to Radeon7x00 quirkiness\n"},
        {"GeForce 8600M", [](GLDriverInfo& d) { d.renderer = "NVIDIA GeForce 8600M GT OpenGL Engine"; },
         [](const GraphicsCaps& c) {
             EXPECT_FALSE(c.hasAutoMipMapGeneration);
             EXPECT_EQ(c.fboDepthVariant, 1);
         },
         "memory leak on NVIDIA GeForce 8600"},
        {"broken Radeon HD",
         [](GLDriverInfo& d) {
             // This case sets the renderer and the version text together; the cases around it that
             // change only the renderer keep the 2.1 version of the capable driver.
             d.renderer = "ATI Radeon HD 2600 OpenGL Engine";
             d.version = "2.0 ATI-1.5.4";
         },
         [](const GraphicsCaps& c) {
             EXPECT_FALSE(c.hasFBO || c.hasDepthTextures || c.hasRenderToCubemap || c.hasAutoMipMapGeneration);
         },
         "GL: broken Radeon HD driver, disabling shadows, render to cubemap, mipmapped render textures, FBOs.\n"},
        {"NVIDIA without FBOs",
         [](GLDriverInfo& d) {
             // Shadows depend on two things here: the depth texture extension is still listed, but
             // without framebuffer objects the depth textures are given up as well.
             d.renderer = "NVIDIA GeForce 7300 OpenGL Engine";
             d.presentGroups &= ~(1u << kGLGroupFramebufferObject);
         },
         [](const GraphicsCaps& c) { EXPECT_FALSE(c.hasDepthTextures); },
         "GL: disabling shadows (no FBO support, too slow otherwise)\n"},
        {"GMA 950 on a current system", [](GLDriverInfo& d) { d.renderer = "Intel GMA 950 OpenGL Engine"; },
         [](const GraphicsCaps& c) {
             // Same renderer text as the next case. With the default systemVersion the buffer
             // objects survive and only framebuffer objects and soft shadows are lost, with a
             // polygon offset of -1 added.
             EXPECT_TRUE(c.hasVBO);
             EXPECT_FALSE(c.hasFBO);
             EXPECT_EQ(c.extraPolygonOffsetFactor, -1.0f);
             EXPECT_EQ(c.extraPolygonOffsetUnits, -1.0f);
             EXPECT_TRUE(c.disableSoftShadows);
         },
         "GL: Disabling soft shadows because of GMA950 driver bugs\n"},
        {"GMA 950 on an old system",
         [](GLDriverInfo& d) {
             d.renderer = "Intel GMA 950 OpenGL Engine";
             // The only difference from the case above, and it decides whether buffer objects and
             // vertex programs are kept.
             d.systemVersion = 0x1046;
         },
         [](const GraphicsCaps& c) {
             EXPECT_FALSE(c.hasVBO || c.hasCompiledVertexArrays || c.has3DTextures || c.hasVertexPrograms);
             // The attribute limit must fall with the vertex programs, although the driver still
             // reports 16.
             EXPECT_EQ(c.maxVertexAttributes, 0);
         },
         "GL: Disabling VBO/VP due to macbook crashes\n"},
        {"GMA X3100", [](GLDriverInfo& d) { d.renderer = "Intel GMA X3100 OpenGL Engine"; },
         [](const GraphicsCaps& c) {
             EXPECT_EQ(c.fboDepthVariant, 1);
             EXPECT_FALSE(c.hasDepthTextures || c.hasRenderToCubemap || c.hasFragmentPrograms);
             EXPECT_TRUE(c.gmaX3100ShaderKeyword);
         },
         "GL: disabling fragment programs (buggy on GMA X3100)\n"},
        {"Radeon 9200", [](GLDriverInfo& d) { d.renderer = "ATI Radeon 9200 OpenGL Engine"; },
         [](const GraphicsCaps& c) { EXPECT_TRUE(c.isRadeon8500Class); }, ""},
        {"GeForce FX 5200", [](GLDriverInfo& d) { d.renderer = "NVIDIA GeForce FX 5200 OpenGL Engine"; },
         [](const GraphicsCaps& c) { EXPECT_TRUE(c.isGeForceFX5200Class); }, ""},
        {"ATI with a small fragment limit",
         [](GLDriverInfo& d) {
             d.vendor = "ATI Technologies Inc.";
             // One below the boundary: 4095 sets the quirk, and 4096 in the next case does not.
             d.fragmentNativeInstructions = 4095;
         },
         [](const GraphicsCaps& c) { EXPECT_TRUE(c.isATIVendor && c.atiFragmentLimitQuirk); }, ""},
        {"ATI with a large fragment limit",
         [](GLDriverInfo& d) {
             d.vendor = "ATI Technologies Inc.";
             d.fragmentNativeInstructions = 4096;
         },
         [](const GraphicsCaps& c) { EXPECT_TRUE(c.isATIVendor && !c.atiFragmentLimitQuirk); }, ""},
        {"ATI without fragment programs",
         [](GLDriverInfo& d) {
             d.vendor = "ATI Technologies Inc.";
             // The number is far above 4096, but without the program entry points it does not
             // count, and the quirk is set all the same.
             d.fragmentNativeInstructions = 100000;
             d.presentGroups &= ~(1u << kGLGroupArbProgram);
         },
         [](const GraphicsCaps& c) { EXPECT_TRUE(c.atiFragmentLimitQuirk); }, ""},
        {"S3 Savage on GL 1.1",
         [](GLDriverInfo& d) {
             d.renderer = "Savage4";
             d.vendor = "S3 Graphics";
             d.version = "1.1 S3";
         },
         [](const GraphicsCaps& c) {
             EXPECT_TRUE(c.fullscreenToggleDisabled);
             // The framebuffer extension and its entry points are still in the description, so it
             // is the corrected driver identity and version that keep render textures off.
             EXPECT_FALSE(c.hasRenderTextures || c.hasScreenRenderTextures || c.hasRenderToCubemap);
         },
         "GL: Disabling fullscreen toggle due to S3 Savage crashes\n"},
        {"S3 without 3-D textures",
         [](GLDriverInfo& d) {
             d.vendor = "S3 Graphics";
             // Replaces the whole 16-character name by one of the same length. The version stays
             // at 2.1, so this shows that for this vendor the version is no substitute for the
             // extension.
             d.extensions.replace(d.extensions.find("GL_EXT_texture3D"), 16, "GL_EXT_texture4D");
         },
         [](const GraphicsCaps& c) { EXPECT_FALSE(c.has3DTextures); },
         "GL: Disabling 3D textures because the card does not actually have them\n"},
        {"llvmpipe",
         [](GLDriverInfo& d) {
             d.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
             d.vendor = "Mesa";
             d.version = "4.5 (Compatibility Profile) Mesa 22.3.6";
         },
         [](const GraphicsCaps& c) {
             // A narrow correction: anisotropic filtering and rectangle textures both stay
             // available with the full level of 16, only their combination is turned off.
             EXPECT_TRUE(c.disableRectTextureAniso);
             EXPECT_TRUE(c.hasAnisoFilter && c.hasRectangleTextures);
             EXPECT_EQ(c.maxAnisoLevel, 16);
         },
         ""},
        {"SiS claiming GL 2.0",
         [](GLDriverInfo& d) {
             d.vendor = "SiS";
             d.renderer = "SiS 630/730";
             d.version = "2.0 SiS";
         },
         [](const GraphicsCaps& c) {
             EXPECT_FALSE(c.hasSeparateSpecular || c.hasPackedPixels || c.hasAutoMipMapGeneration);
             // The version is lowered for choosing capabilities only; the string shown to people
             // keeps what the driver claimed.
             EXPECT_EQ(c.fullVersionString, "OpenGL 2.0 [2.0 SiS]");
         },
         "GL: Wrong GL version reported, treating as GL 1.1\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GLDriverInfo driver = CapableDriver();
        c.driver(driver);
        // Must exist before From runs, because the corrections write their lines during
        // InitFromDriver.
        LogCapture log;
        const GraphicsCaps caps = From(driver);
        c.check(caps);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    }
}

TEST_F(GraphicsCapsTest, TheEnvironmentVariableYesInAnyCaseTurnsTheCorrectionsOff)
{
    GLDriverInfo driver = CapableDriver();
    driver.renderer = "ATI Radeon 7500 OpenGL Engine";
    // The second value tells whether the corrections are off. "1" is no synonym for "yes" and
    // leaves them running.
    const std::pair<const char*, bool> cases[] = {{"yes", true}, {"YES", true}, {"1", false}};
    for (const auto& [value, off] : cases)
    {
        SCOPED_TRACE(value);
        setenv(kWorkaroundsVariable, value, 1);
        LogCapture log;
        const GraphicsCaps caps = From(driver);
        // With the corrections off the 3D textures stay, and the renderer is not even recorded as
        // the special card, so both flags follow the same switch in opposite directions.
        EXPECT_EQ(caps.has3DTextures, off);
        EXPECT_EQ(caps.isRadeon7500, !off);
        // Once from the version correction, once from the quirk step.
        EXPECT_EQ(log.Count("GL: disabling graphics workarounds\n"), off ? 2u : 0u);
        // Initialised only after the lines were counted, so whatever this second driver logs
        // cannot disturb the count above.
        GLDriverInfo software = CapableDriver();
        software.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
        EXPECT_EQ(From(software).disableRectTextureAniso, !off);
    }
}

TEST_F(GraphicsCapsTest, DriverInformationIsReadThroughTheGLTable)
{
    // Declared before the scoped table so that it is destroyed after it: the table points into the
    // recorder for as long as it is installed.
    GLRecorder gl;
    ScopedGLFunctions table(gl.Functions());
    gl.strings[GL_RENDERER] = "llvmpipe (LLVM 15.0.6, 256 bits)";
    gl.strings[GL_VENDOR] = "Mesa";
    gl.strings[GL_VERSION] = "4.5 (Compatibility Profile) Mesa 22.3.6";
    // Vertex programs are named and fragment programs are not, which gives the checks below one
    // extension of each kind.
    gl.strings[GL_EXTENSIONS] = "GL_ARB_multitexture GL_ARB_vertex_program GL_ARB_vertex_buffer_object";
    gl.integers[GL_MAX_TEXTURE_UNITS_ARB] = 8;
    gl.integers[GL_MAX_LIGHTS] = 8;
    gl.programIntegers[GL_MAX_PROGRAM_ATTRIBS_ARB] = 16;
    gl.compressedFormats = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT};
    const GLDriverInfo driver = ReadGLDriverInfo();
    EXPECT_EQ(driver.renderer, "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(driver.maxTextureUnits, 8);
    EXPECT_EQ(driver.maxVertexAttribs, 16);
    EXPECT_EQ(driver.compressedFormats, std::vector<int>{GL_COMPRESSED_RGB_S3TC_DXT1_EXT});
    // Limits of extensions the driver lacks are not asked for.
    EXPECT_EQ(gl.CountOf("glGetProgramivARB"), 2);
    EXPECT_EQ(driver.fragmentNativeInstructions, 0);
    // This writes to the shared capabilities, unlike From, and is the reason the fixture saves and
    // restores them.
    GetGraphicsCaps().Init();
    EXPECT_EQ(GetGraphicsCaps().fullVersionString, "OpenGL 4.5 [4.5 (Compatibility Profile) Mesa 22.3.6]");
    EXPECT_TRUE(GetGraphicsCaps().hasVertexPrograms);
    // A reported version of 4.5 does not make up for the missing extension name.
    EXPECT_FALSE(GetGraphicsCaps().hasFragmentPrograms);
    EXPECT_TRUE(IsGLExtensionSupported("GL_ARB_vertex_buffer_object"));
    // Two listed names begin with this text, yet neither is equal to it, so the whole-word rule
    // holds for the stored extension string too.
    EXPECT_FALSE(IsGLExtensionSupported("GL_ARB_vertex"));
}
