// The public headers of the editing model compile together, without any
// header of the engine included first.
#include "QKDNAffine.h"
#include "QKDNAnimationEffect.h"
#include "QKDNAudioManager.h"
#include "QKDNAudioTrack.h"
#include "QKDNBaseEffect.h"
#include "QKDNColor.h"
#include "QKDNComposite.h"
#include "QKDNEditManager.h"
#include "QKDNEffectType.h"
#include "QKDNErrorCode.h"
#include "QKDNExportVideoState.h"
#include "QKDNFilterEffect.h"
#include "QKDNGenericEffect.h"
#include "QKDNKeyFrameData.h"
#include "QKDNKeyframeType.h"
#include "QKDNNoneCopyable.h"
#include "QKDNOptions.h"
#include "QKDNPreviewScale.h"
#include "QKDNProgressInterpolatorType.h"
#include "QKDNRenderTrack.h"
#include "QKDNResource.h"
#include "QKDNResourceData.h"
#include "QKDNResourceType.h"
#include "QKDNSegmentPath.h"
#include "QKDNShape.h"
#include "QKDNStickerTrack.h"
#include "QKDNTextAnimationEffect.h"
#include "QKDNTextTrack.h"
#include "QKDNTrack.h"
#include "QKDNTrackAnimationEffect.h"
#include "QKDNTrackGroup.h"
#include "QKDNTrackType.h"
#include "QKDNVariant.h"
#include "QKDNVec2.h"
#include "QKDNVec3.h"
#include "QKDNVec4.h"
#include "QKDNVideoEffect.h"
#include "QKDNVideoSequenceDelegate.h"
#include "QKJsonTypes.h"
#include "QKUtilTools.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace QKEdit;

// The values are fixed when the test is compiled, but through EXPECT a wrong one is reported by
// name and the rest are still checked. The interfaces that a user holds by pointer must stay
// abstract, while QKDNResource is passed by value and must stay copyable.
TEST(EditPublicHeaders, InterfacesAreAbstractAndShareOneEffectBase) {
    EXPECT_TRUE(std::is_abstract<QKDNComposite>::value);
    EXPECT_TRUE(std::is_abstract<QKDNTrackGroup>::value);
    EXPECT_TRUE(std::is_abstract<QKDNRenderTrack>::value);
    EXPECT_TRUE(std::is_abstract<QKDNAudioManager>::value);
    EXPECT_TRUE(std::is_abstract<QKDNAudioTrack>::value);
    EXPECT_TRUE(std::is_abstract<QKDNStickerTrack>::value);
    EXPECT_TRUE(std::is_abstract<QKDNVideoSequenceDelegate>::value);
    // The extra brackets keep the comma between the template arguments from splitting them into
    // two macro arguments.
    EXPECT_TRUE((std::is_base_of<QKDNTrack, QKDNAudioTrack>::value));
    EXPECT_TRUE(std::is_copy_constructible<QKDNResource>::value);
    EXPECT_TRUE(std::is_copy_assignable<QKDNResource>::value);
    EXPECT_TRUE(std::is_abstract<QKDNGenericEffect>::value);
    // This blocks the implicit copy of whatever derives from it too, as a derived class's implicit
    // copy needs its base's.
    EXPECT_FALSE(std::is_copy_constructible<QKDNNoneCopyable>::value);
    EXPECT_FALSE(std::is_copy_assignable<QKDNNoneCopyable>::value);
    EXPECT_TRUE((std::is_base_of<QKDNTrack, QKDNRenderTrack>::value));
    EXPECT_TRUE((std::is_base_of<QKDNComposite, QKDNEditManager>::value));
    // Kinds of effects derive virtually from the base.
    struct TwoKinds : QKDNFilterEffect, QKDNVideoEffect {};
    EXPECT_TRUE((std::is_base_of<QKDNBaseEffect, TwoKinds>::value));
    // The numbers are part of the interface: an enumerator put in ahead of these without a value
    // of its own would shift them, and a stored or passed number would mean something else.
    EXPECT_EQ(QKDNInterpolatorBounceInOut, 31);
    EXPECT_EQ(QKDNEffectTypeGeneric, 8);
    EXPECT_EQ(QKDNGenericEffectFastBlur, 6);
    EXPECT_EQ(QKDNResourceTypeFontFile, 14);
    EXPECT_EQ(QKDNResourceFileFont, 7);
    // Callers pass a pointer to a variable of this type, so its size must not change.
    EXPECT_EQ(sizeof(QKDN_ERROR_CODE), 4u);
}
