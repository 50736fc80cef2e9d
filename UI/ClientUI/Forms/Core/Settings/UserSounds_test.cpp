/*
 * Checks that a new set holds kinds 0 to 7 in order with default settings, that kind 8 raises, and
 * that copying works per kind.
 */
#include "UserSounds.h"

#include "AssertionFailed.h"

#include <gtest/gtest.h>

namespace
{
TEST(TUserSounds, FreshSoundsAreOffWithoutFileAndRepeat)
{
    TUserSounds sounds;
    for (int kind = 0; kind < TUserSounds::Count; ++kind)
    {
        const TUserSound& sound = sounds.GetItem(kind);
        EXPECT_EQ(sound.Kind(), kind);
        EXPECT_FALSE(sound.Active);
        EXPECT_TRUE(sound.FileName.isEmpty());
        EXPECT_EQ(sound.RepeatSeconds, 0);
    }
    EXPECT_THROW(sounds.GetItem(8), EAssertionFailed);
}

TEST(TUserSounds, AssignGoesKindByKind)
{
    TUserSounds source;
    source.GetItem(uskVoiceMail).FileName = "/s/vm.wav";
    source.GetItem(uskVoiceMail).RepeatSeconds = 30;
    TUserSounds copy;
    copy.Assign(source);
    EXPECT_EQ(copy, source);
    // The kinds are 0 and 2, so this raises; the next check shows the target kept its defaults.
    EXPECT_THROW(copy.GetItem(uskIM).Assign(source.GetItem(uskChat)), EAssertionFailed);
    EXPECT_EQ(copy.GetItem(uskIM), TUserSound(uskIM));
}
} // namespace
