#include <gtest/gtest.h>

#include "Runtime/Input/InputInterface.h"

namespace
{
// A source that knows only that the space key is held: every other question keeps the base's
// answer of nothing.
class SpaceHeld : public InputInterface
{
public:
    bool GetKey(int keyCode) const override { return keyCode == ' '; }
};

TEST(InputInterface, UnansweredQuestionsGiveNothing)
{
    SpaceHeld space;
    InputInterface plain;
    for (InputInterface* source : {static_cast<InputInterface*>(&space), &plain})
    {
        SCOPED_TRACE(source == &plain ? "plain" : "space held");
        EXPECT_EQ(source->GetKey(' '), source == &space);
        EXPECT_FALSE(source->GetKey('a'));
        EXPECT_FALSE(source->GetKeyDown(' '));
        EXPECT_FALSE(source->GetKeyUp(' '));
        EXPECT_FALSE(source->GetButton("Jump"));
        EXPECT_FALSE(source->GetButtonDown("Jump"));
        EXPECT_FALSE(source->GetButtonUp("Jump"));
        EXPECT_EQ(source->GetAxis("Horizontal"), 0.0f);
        EXPECT_EQ(source->GetAxisRaw("Horizontal"), 0.0f);
        EXPECT_EQ(source->TakeNextEvent(), nullptr);
    }
}
} // namespace
