/*
 * Checks which GL sampler calls a texture sends, and when it sends none. Most tests create a
 * PlainTexture, upload it, drop the calls made so far with TakeCalls, act, and compare what was
 * recorded since. Reuploads and the biases handed to users are not read from GL calls:
 * PlainTexture counts the first and RecordingUser stores the second. The aniso mode, master limit
 * and aniso limits are static state, put back by the fixture or by the test itself.
 */
#include <gtest/gtest.h>

#include "Runtime/Graphics/Texture.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Graphics/TextureTestSupport.h"

namespace
{
// The smallest concrete texture: a 2-D texture whose GL texture exists once "uploaded".
class PlainTexture : public Texture
{
public:
    int GetDimension() const override { return kTexDim2D; }
    bool ExtractImage(ImageReference*, int) const override { return false; }
    int GetDataWidth() const override { return 4; }
    int GetDataHeight() const override { return 4; }
    bool HasMipMap() const override { return m_MipMap; }
    void Reupload() override { m_Reuploads++; }
    // Asking the device for the name is what brings the GL texture into being; until then no
    // sampler parameters are sent.
    void Upload() { GetGfxDevice()->GetGLTextureName(GetInstanceID()); }

    bool m_MipMap = false;
    int m_Reuploads = 0;
};

struct RecordingUser : TextureUser
{
    RecordingUser() : node(this) {}
    void SetTextureMipBias(float bias) override { biases.push_back(bias); }
    IntrusiveListNode node;
    std::vector<float> biases;
};

std::string AnisoCall(int value)
{
    return GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, value);
}
} // namespace

class TextureBaseTest : public RecordingTextureTest
{
};

TEST_F(TextureBaseTest, AnisotropySentFollowsTheGlobalModeAndFilter)
{
    struct Case
    {
        int mode;
        int filter;
        int aniso;
        int expected;
    };
    // With the mode enabled, 0 is raised to 1, 40 is cut to 16 and 5 passes. Forcing lifts 1 to 9,
    // disabling turns 16 into 1, and filter 0 gives 1 even when 8 is asked for. Mode 3 is none of
    // the modes named here and lets 12 through.
    const Case cases[] = {
        {kAnisoEnable, 1, 0, 1},  {kAnisoEnable, 1, 40, 16}, {kAnisoEnable, 1, 5, 5},
        {kAnisoForceEnable, 1, 1, 9}, {kAnisoDisable, 2, 16, 1}, {kAnisoEnable, 0, 8, 1},
        {3, 1, 12, 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " filter " << c.filter << " aniso " << c.aniso);
        Texture::SetAnisotropicFilteringMode(c.mode);
        PlainTexture texture;
        texture.Upload();
        texture.GetSettings().m_FilterMode = c.filter;
        texture.GetSettings().m_Aniso = c.aniso;
        // Uploading may have sent calls of its own, which would otherwise stand at the front of
        // the list.
        TakeCalls();
        texture.ApplySettings();
        EXPECT_EQ(CallsOf("glTexParameteri").front(), AnisoCall(c.expected));
    }
}

TEST_F(TextureBaseTest, ChangingTheModeReappliesEveryLiveTexture)
{
    PlainTexture a, b;
    a.Upload();
    b.Upload();
    TakeCalls();
    Texture::SetAnisotropicFilteringMode(kAnisoForceEnable);
    // Anisotropy, two wrap modes and two filters each.
    EXPECT_EQ(CallsOf("glTexParameteri").size(), 2u * 5u);
    TakeCalls();
    // The same mode a second time is not a change, so no texture is touched.
    Texture::SetAnisotropicFilteringMode(kAnisoForceEnable);
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(TextureBaseTest, SamplerParametersOfApply)
{
    PlainTexture texture;
    texture.Upload();
    texture.GetSettings().m_FilterMode = kTexFilterTrilinear;
    texture.GetSettings().m_WrapMode = kTexWrapClamp;
    TakeCalls();
    texture.ApplySettings();
    // Trilinear without mip maps samples bilinearly.
    const CallList noMips = CallsOf("glTexParameteri");
    EXPECT_EQ(noMips, (CallList{AnisoCall(1),
                                GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE),
                                GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
                                GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
                                GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)}));
    texture.m_MipMap = true;
    TakeCalls();
    texture.ApplySettings();
    // The minifying filter is sent last, so back() picks it out; trilinear reaches GL only now
    // that there are mip maps.
    EXPECT_EQ(CallsOf("glTexParameteri").back(),
              GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR));
}

TEST_F(TextureBaseTest, SettersSkipUnchangedValuesButMipBiasAlwaysApplies)
{
    PlainTexture texture;
    texture.Upload();
    TakeCalls();
    // Cleared first, so that the bit can only be set again by one of the setters under test.
    texture.ClearLoadedDirtyBit();
    texture.SetFilterMode(texture.GetFilterMode());
    texture.SetWrapMode(texture.GetWrapMode());
    texture.SetAnisoLevel(texture.GetAnisoLevel());
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(texture.GetFlagsByte() & Object::kLoadedDirtyBit, 0);

    texture.SetMipMapBias(texture.GetMipMapBias());
    EXPECT_FALSE(TakeCalls().empty());
    EXPECT_NE(texture.GetFlagsByte() & Object::kLoadedDirtyBit, 0);
}

TEST_F(TextureBaseTest, UsersGetTheMipBiasEvenWithoutAGLTexture)
{
    RecordingUser user;
    {
        PlainTexture texture;
        texture.AddUser(user.node);
        texture.SetMipMapBias(-0.5f);
        // Never uploaded: nothing reaches GL but the glIsTexture question.
        for (const std::string& call : TakeCalls())
            EXPECT_EQ(call.rfind("glTexParameter", 0), std::string::npos) << call;
        EXPECT_EQ(user.biases, std::vector<float>{-0.5f});
        EXPECT_TRUE(user.node.IsInList());
    }
    // The destroyed texture let go of its users.
    EXPECT_FALSE(user.node.IsInList());
}

TEST_F(TextureBaseTest, MasterTextureLimitReuploadsOnlyOnChange)
{
    PlainTexture texture;
    // The limit is already 0, the value the fixture leaves behind, so this call must not count as
    // a change.
    Texture::SetMasterTextureLimit(0);
    EXPECT_EQ(texture.m_Reuploads, 0);
    Texture::SetMasterTextureLimit(2);
    EXPECT_EQ(texture.m_Reuploads, 1);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 2);
}

TEST(TextureSettings, AnisoLimitsOutOfRangeAreReportedAndKept)
{
    LogCapture log;
    TextureSettings::SetAnisoLimits(0, 20);
    EXPECT_TRUE(log.Contains("gUserMinAniso < 1"));
    EXPECT_TRUE(log.Contains("gUserMaxAniso > 16"));
    EXPECT_EQ(TextureSettings::GetMinAniso(), 0);
    EXPECT_EQ(TextureSettings::GetMaxAniso(), 20);
    // No fixture restores these static limits, and out-of-range values are kept, so the test has
    // to put 1 and 16 back itself.
    TextureSettings::SetAnisoLimits(1, 16);
}
