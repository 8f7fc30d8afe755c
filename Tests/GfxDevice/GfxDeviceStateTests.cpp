#include "Tests/GfxDevice/GfxTestSupport.h"

TEST_F(RecordingDeviceTest, DepthStateAfterInvalidationReachesGLOnce)
{
    Device().SetDepthState(kFuncLEqual, kDepthWriteOn);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glDepthFunc", GL_LEQUAL), GLCallText("glEnable", GL_DEPTH_TEST),
                                  GLCallText("glDepthMask", 1)}));
    Device().SetDepthState(kFuncLEqual, kDepthWriteOn);
    EXPECT_TRUE(Recorded().empty());
}
