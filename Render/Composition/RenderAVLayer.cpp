/*
 * Draws a layer whose picture comes from an AVSource and blends it over what the composition has
 * drawn so far. Loading stores the source's ID, and contentLoaded() binds the source itself. For a
 * frame, prepareForFrame() renders the track matte and updates the source; drawSelf() then takes
 * the ordinary, adjustment or collapsed path, and each of these ends in mCompositePass, followed
 * by the layer styles if there are some. The matte picture is shared between the two steps and
 * given back after the draw, so preparation has to come before each draw that uses a matte. The
 * geometry queries project the layer's corners with the same camera and composition matrices.
 */
#include "Composition/RenderAVLayer.h"

#include <algorithm>
#include <cfloat>
#include <set>
#include <vector>

#include <rapidjson/document.h>

#include "Base/Affine.h"
#include "Base/Shape.h"
#include "Composition/MaskRender.h"
#include "Composition/RenderCameraLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderEffect.h"
#include "Composition/RenderLayerStyle.h"
#include "Composition/RenderLayerStyleManager.h"
#include "GL/AEBlendPass.h"
#include "GL/AEBlendPass2.h"
#include "GL/DrawableShape.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Template/Config.h"

namespace Orvanta {
namespace Core {

// The composite pass exists from construction on, so the setters and drawing paths use it without
// a null check.
RenderAVLayer::RenderAVLayer(RenderComp* parent)
    : RenderLayer(parent, kLayerTypeAudioVisual, false),
      mCompositePass(new CompositeRenderPass(this, kBlendModeNormal, kTrackMatteNone, 0, 0, false)) {}

// Gives the copy a source of its own: the manager duplicates the other layer's source and the copy
// is bound to the duplicate's ID. Without a manager, or when the duplication returns an empty ID,
// the copy stays unbound.
RenderAVLayer::RenderAVLayer(const RenderAVLayer& other) : RenderLayer(other) {
    copyCompositing(other);
    if (other.mSource) {
        RenderManager* root = manager();
        const std::string id = root ? root->duplicateSource(other.mSourceID) : std::string();
        mSourceID = id;
        setAVSource(root && !id.empty() ? root->source(id) : nullptr);
    }
}

// Unlike the copy constructor, this one looks up the other layer's source ID as it is, without
// duplicating the source.
RenderAVLayer::RenderAVLayer(RenderAVLayer* other) : RenderLayer(*other) {
    copyCompositing(*other);
    setSourceID(other->mSourceID, true);
}

// Shared by both copying constructors. The pass is built anew because it belongs to one layer, and
// the mask and styles are copied so that each layer can delete its own.
void RenderAVLayer::copyCompositing(const RenderAVLayer& other) {
    mBlendMode = other.mBlendMode;
    mMatteType = other.mMatteType;
    mCompositePass = new CompositeRenderPass(this, mBlendMode, mMatteType, 0, 0, false);
    if (other.mMask) {
        mMask = new MaskRender(*other.mMask);
        mMask->setParent(this);
    }
    for (RenderLayerStyle* style : other.mLayerStyles) {
        // A style that cannot be cloned is left out, which keeps null pointers out of
        // mLayerStyles; the drawing loops do not check for them.
        if (RenderLayerStyle* copy = RenderLayerStyleManager::cloneLayerStyle(style, this)) {
            mLayerStyles.push_back(copy);
        }
    }
}

// Gives up the use of the source, which is not owned, then deletes the passes, mask and styles,
// which are. The mask and the passes made on demand may still be null here, which delete accepts.
RenderAVLayer::~RenderAVLayer() {
    removeSource();
    delete mCompositePass;
    delete mMask;
    delete mCollapsePass;
    delete mStyleBlendPass;
    delete mStyleBlendPass2;
    for (RenderLayerStyle* style : mLayerStyles) {
        delete style;
    }
}

// ---- source ----

bool RenderAVLayer::wouldNestItself(AVSource* source) const {
    // A loop needs a parent to return to and a source that shows a composition; files, solids and
    // text cannot close one.
    if (!mParentComp || source->sourceType() != AVSource::kSourceTypeComp || !source->sourceComp()) {
        return false;
    }
    // Walks the compositions that the source shows, through the sources
    // their layers are bound to.
    std::set<RenderComp*> seen;
    std::vector<RenderComp*> pending{source->sourceComp()};
    while (!pending.empty()) {
        RenderComp* comp = pending.back();
        pending.pop_back();
        // Example: this layer sits in A and its new source shows B, where a layer shows C, where a
        // layer shows A. The walk visits B, C and A, and answers true.
        if (comp == mParentComp) {
            return true;
        }
        // A composition reached by two routes is expanded once, which also ends the walk if the
        // compositions below form a loop without the parent.
        if (!seen.insert(comp).second) {
            continue;
        }
        for (RenderLayer* layer : comp->layers()) {
            auto* av = dynamic_cast<RenderAVLayer*>(layer);
            // Layers not yet bound add nothing to the walk. A loop is therefore caught when its
            // last link is bound, as the earlier links are in place by then.
            AVSource* shown = av ? av->mSource : nullptr;
            if (shown && shown->sourceType() == AVSource::kSourceTypeComp && shown->sourceComp()) {
                pending.push_back(shown->sourceComp());
            }
        }
    }
    return false;
}

// Binds the layer to a source, or unbinds it when given null. The former source is released before
// the new one is registered, and the layer takes over the new source's key, size and kind.
void RenderAVLayer::setAVSource(AVSource* source) {
    if (source && wouldNestItself(source)) {
        DNLogError("Layer %s: composition %s would show itself through source %s, the template is invalid",
                   mLayerID.c_str(), mParentComp->name().c_str(), source->key().c_str());
        RenderManager* root = manager();
        if (root && root->config()) {
            root->config()->mValid = false;
        }
        // From here on the refused source is handled like a null one: the former source is
        // released and the ID cleared, so drawing cannot recurse without end.
        source = nullptr;
    }
    if (mParentComp) {
        mParentComp->markContentDirty(true);
    }
    if (mSource) {
        mSource->unuseThisSource(this);
    }
    mSource = source;
    // The kind bits are gathered from the audio-visual bit alone and handed over in one call once
    // the source has been examined.
    long bits = kLayerTypeAudioVisual;
    if (!source) {
        mSourceID.clear();
        setLayerType(bits, true);
        return;
    }
    // Keeps the ID equal to the key of the bound source, which layerSource() compares to decide
    // whether mSource can be returned directly.
    mSourceID = source->key();
    const int width = source->width(false);
    const int height = source->height(false);
    setWidth(width);
    setHeight(height);
    mSizeExtendData.contentSize = Vec2i(width, height);
    source->useThisSource(this);
    switch (source->sourceType()) {
        case AVSource::kSourceTypeFile:
            switch (source->fileType()) {
                case kAVFileTypeImage:
                    bits |= kLayerTypeImage;
                    break;
                case kAVFileTypeVideo:
                    bits |= kLayerTypeVideo;
                    break;
                case kAVFileTypeImageSequence:
                    bits |= kLayerTypeImageSequence;
                    break;
                default:
                    break;
            }
            break;
        case AVSource::kSourceTypeComp:
            bits |= kLayerTypeComp;
            // A collapsed composition is drawn in its parent's space, so it takes the parent's
            // size, and its layers are told which composition and layer they are collapsed into.
            // The collapse state is read here at binding time, so it has to be set before.
            if (isCollapse() && source->sourceComp() && mParentComp) {
                RenderComp* comp = source->sourceComp();
                comp->setCompSize(mParentComp->width(false), mParentComp->height(false));
                for (RenderLayer* layer : comp->layers()) {
                    layer->setCollapseID(mParentComp->name(), mLayerID);
                }
            }
            break;
        case AVSource::kSourceTypeSolid:
            bits |= kLayerTypeSolid;
            break;
        // Pictures from a custom provider count as video, since they change over time too.
        case AVSource::kSourceTypeCustomProvider:
            bits |= kLayerTypeVideo;
            break;
        case AVSource::kSourceTypeText:
            bits |= kLayerTypeText;
            break;
        default:
            break;
    }
    // A layer with a duration of its own keeps it; one with zero takes over the source's.
    if (layerDuration().isZero()) {
        setLayerDuration(source->sourceDuration());
    }
    setLayerType(bits, true);
}

// With bind false just the ID is recorded for a later contentLoaded(). With bind true a lookup
// that finds nothing also clears the ID stored a moment before, because setAVSource(nullptr) does
// so.
void RenderAVLayer::setSourceID(const std::string& id, bool bind) {
    mSourceID = id;
    if (bind) {
        RenderManager* root = manager();
        setAVSource(root ? root->source(id) : nullptr);
    }
}

void RenderAVLayer::removeSource() {
    if (mSource) {
        mSource->unuseThisSource(this);
    }
    mSource = nullptr;
    mSourceID.clear();
}

// Falls back to a lookup by ID, so the source can be asked about between loadFromJson() and
// contentLoaded(), when the ID is known but nothing is bound.
AVSource* RenderAVLayer::layerSource() {
    if (mSource && mSource->key() == mSourceID) {
        return mSource;
    }
    RenderManager* root = manager();
    return root ? root->source(mSourceID) : nullptr;
}

// Reports a duration for sources with a timeline: compositions, custom providers and files other
// than still images. For solids, text, stills or a missing source it returns false and leaves
// seconds untouched.
bool RenderAVLayer::timedSourceDuration(double& seconds) const {
    AVSource* source = const_cast<RenderAVLayer*>(this)->layerSource();
    if (!source) {
        return false;
    }
    const int kind = source->sourceType();
    const int file = source->fileType();
    const bool timed =
        kind == AVSource::kSourceTypeComp || kind == AVSource::kSourceTypeCustomProvider ||
        (kind == AVSource::kSourceTypeFile && file != kAVFileTypeNone && file != kAVFileTypeImage);
    if (!timed) {
        return false;
    }
    seconds = source->sourceDuration().seconds();
    return true;
}

// ---- compositing ----

void RenderAVLayer::setBlendMode(BlendMode mode) {
    // The mode is kept here besides the pass because copies of the layer and
    // canCompositeOverOpaqueTarget() read it.
    mBlendMode = mode;
    mCompositePass->setBlendMode(mode);
}

// mMatteType holds the type that was asked for. The pass may differ from it for a while, as
// applyTrackMatte() switches the pass to none when there is no matte layer.
void RenderAVLayer::setMatteType(TrackMatteType type) {
    mMatteType = type;
    mCompositePass->setMatteType(type);
}

// The matte is the neighbour that nextLayer() gives for this layer. A camera has no picture to
// serve as one and gives null. Whether the matte is visible or has content is left to the caller
// to check.
RenderLayer* RenderAVLayer::matteLayer() const {
    if (!mParentComp || mMatteType == kTrackMatteNone) {
        return nullptr;
    }
    RenderLayer* above = mParentComp->nextLayer(mLayerID);
    if (above && (above->layerType() & kLayerTypeCamera) != 0) {
        return nullptr;
    }
    return above;
}

// ---- masks ----

MaskRender* RenderAVLayer::ensureMask() {
    if (!mMask) {
        // An adjustment layer's mask cuts the composition's picture and not an image of its own,
        // so it belongs to the parent composition. The owner is chosen once, when the mask is
        // made.
        RenderLayer* owner =
            isAdjustmentLayer() && mParentComp ? static_cast<RenderLayer*>(mParentComp) : this;
        mMask = new MaskRender(owner);
    }
    return mMask;
}

// An empty list disables an existing mask but keeps the object, so shapes can be set again later;
// it does not create a mask just to turn it off.
void RenderAVLayer::setMaskShapeData(const std::vector<Shape*>& shapes, bool take) {
    if (!mMask && shapes.empty()) {
        return;
    }
    MaskRender* mask = ensureMask();
    mask->setShapeData(shapes, take);
    mask->setEnable(!shapes.empty());
    if (mParentComp) {
        mParentComp->markContentDirty(true);
    }
}

void RenderAVLayer::removeMaskRender() {
    delete mMask;
    mMask = nullptr;
}

// A mask object may exist and be switched off, so the drawing code asks this and does not test
// mMask itself.
bool RenderAVLayer::hasMask() const {
    return mMask && mMask->isEnable();
}

void RenderAVLayer::setMaskShapeInverse(bool inverse) {
    if (mMask) {
        mMask->setShapeInverse(inverse);
    }
}

// The transform goes straight to the drawable shape and is not stored here, so it has no effect
// while there is no mask or no shape.
void RenderAVLayer::setMaskShapeTransform(const Affine& transform) {
    if (mMask && mMask->getDrawableShape()) {
        mMask->getDrawableShape()->setLocalTransform(transform);
    }
}

// ---- queries ----

bool RenderAVLayer::break3DDepthTest() {
    // Answers whether the layer needs its picture flattened before it can be combined with others.
    // Styles and adjustment layers work on finished pictures; a collapsed composition joins them
    // once it has a mask or effects, which need one image to work on.
    if (!mLayerStyles.empty() || isAdjustmentLayer()) {
        return true;
    }
    const long collapsedComp = kLayerTypeComp | kLayerTypeCollapse;
    // Both bits have to be set, hence the comparison with the whole pattern; a test against zero
    // would also accept an ordinary nested composition.
    if ((mLayerType & collapsedComp) == collapsedComp) {
        return hasMask() || !mEffects.empty();
    }
    return false;
}

bool RenderAVLayer::hasAnimation() {
    if (RenderLayer::hasAnimation()) {
        return true;
    }
    return mSource && mSource->hasAnimatedSource();
}

bool RenderAVLayer::layerHasContent() const {
    if (!RenderLayer::layerHasContent()) {
        return false;
    }
    // An adjustment layer can do without a source of its own, because its input is the picture
    // below; it then counts as content through its effects.
    return (mSource && mSource->isValid()) || (isAdjustmentLayer() && !mEffects.empty());
}

void RenderAVLayer::setParentComp(RenderComp* comp) {
    RenderLayer::setParentComp(comp);
}

// Gathers the source times needed to show the parent's time t. The matte is asked as well, because
// preparing this layer also prepares or draws the matte.
void RenderAVLayer::generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& times) {
    RenderLayer* matte = matteLayer();
    if (matte && matte->visibleAt(t) && matte->layerHasContent()) {
        if (auto* av = dynamic_cast<RenderAVLayer*>(matte)) {
            av->generateSourceTime(t, times);
        }
    }
    if (mSource && mSource->sourceType() != AVSource::kSourceTypeText) {
        // The source counts in its own time, so t is converted first. The matte and the effects
        // get t unchanged.
        mSource->generateSourceTime(this, parentTimeToSourceTime(t), times);
    }
    for (RenderEffect* effect : mEffects) {
        effect->generateSourceTime(t, times);
    }
}

// ---- per-frame drawing ----

namespace {

// Clears the colour of whichever framebuffer is bound to transparent black, so it has to follow
// pushDestination().
void clearBound() {
    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
}

// Fills in nothing but the texture's id; a null destination gives id 0, which the callers treat as
// no picture.
GLTexture textureOf(GLRenderDestination* destination) {
    GLTexture texture;
    texture.id = destination ? destination->grabTextureForRead(false) : 0;
    return texture;
}

}  // namespace

bool RenderAVLayer::tradeShownPicture(unsigned int shown, unsigned int& replacement) {
    return mSource && mSource->tradeShownTexture(shown, replacement);
}

GLTexture RenderAVLayer::getPureSourceTexture() {
    if (mSource) {
        return mSource->glTexture();
    }
    return RenderPass::getSourceTexture();
}

// With a mask on, the picture is the mask's output, so drawMask() has to run in the same frame
// before this is read.
GLTexture RenderAVLayer::getSourceTexture() {
    if (hasMask()) {
        return mMask->getOutputTexture();
    }
    return getPureSourceTexture();
}

// An id of 0 from the base class means that it has no output, and the masked or plain source
// picture stands in.
GLTexture RenderAVLayer::getOutputTexture() {
    GLTexture output = RenderLayer::getOutputTexture();
    return output.id != 0 ? output : getSourceTexture();
}

// Without effects the result has id 0; drawCollapsed() relies on that to fall back to its
// flattened picture.
GLTexture RenderAVLayer::lastEffectOutput() {
    return mEffects.empty() ? GLTexture() : mEffects.back()->getOutputTexture();
}

void RenderAVLayer::useOITLastDepthTexture(unsigned int texture) {
    mCompositePass->setOITLastDepthTexture(texture);
}

void RenderAVLayer::drawMask(GLTexture texture, const TimeUnit& t) {
    mMask->draw(texture, t);
}

// Returns the destination borrowed for the matte, if there was one, to the parent composition. A
// matte used directly has a texture but no destination, so just the handle is dropped. The cleared
// pointer makes a second call harmless.
void RenderAVLayer::releaseMatte() {
    if (mMatteDestination && mParentComp) {
        mParentComp->restoreDestination(mMatteDestination);
    }
    mMatteTexture = GLTexture();
    mMatteDestination = nullptr;
}

// Leaves the mask to drawSelf(), which draws it from the source picture updated here.
void RenderAVLayer::prepareForFrame(const TimeUnit& t) {
    prepareForFrameWithMask(t, false);
}

void RenderAVLayer::prepareForFrameWithMask(const TimeUnit& t, bool drawMaskNow) {
    RenderLayer* matte = matteLayer();
    // A frame may have been prepared and then not drawn; its matte goes back before a new one is
    // taken.
    releaseMatte();
    if (matte && matte->visibleAtCurrentTime() && matte->layerHasContent()) {
        auto* matteAV = dynamic_cast<RenderAVLayer*>(matte);
        // A plain matte has a finished picture that the shader can sample with the matte's own
        // transform. 3D, collapsing, a mask, effects or styles change how it looks in the
        // composition, so such a matte has to be drawn first.
        const bool plain = !matte->is3D() && !matte->isCollapse() && !(matteAV && matteAV->hasMask()) &&
                           matte->numEffects() == 0 && !(matteAV && matteAV->numberLayerStyle() != 0);
        const long collapsedComp = kLayerTypeCollapse | kLayerTypeComp;
        GLFrameBufferManager* buffers = frameBufferManager();
        if (plain) {
            matte->prepareForFrame(t);
            mMatteTexture = matte->getOutputTexture();
        } else if ((matte->layerType() & collapsedComp) == collapsedComp && matteAV &&
                   !matteAV->break3DDepthTest()) {
            DNLogError("Not support collapsed composite as a TrkMat layer");
        } else if (mParentComp && buffers) {
            // Draws the matte with nothing below it into a cleared destination of the composition.
            // mMatteDestination stays set until releaseMatte(), and applyTrackMatte() tells by it
            // that the picture is already in composition space.
            mMatteDestination = mParentComp->generateDestination();
            buffers->pushDestination(mMatteDestination);
            clearBound();
            matte->draw(GLTexture(), t);
            buffers->popDestination(false);
            mMatteTexture = textureOf(mMatteDestination);
        }
    }
    RenderLayer::prepareForFrame(t);
    if (mSource) {
        const int kind = mSource->sourceType();
        if (kind == AVSource::kSourceTypeComp && isCollapse() && !break3DDepthTest()) {
            mSource->update(this, parentTimeToSourceTime(t), false);
        } else if (kind == AVSource::kSourceTypeText) {
            // Text is updated with t as given, without the conversion to source time. The anchor
            // offset and size are read afterwards, since new text can change both.
            mSource->update(this, t, true);
            const Vec2 offset = mSource->getTextAnchorOffset(false);
            mTransformManager.setAnchorOffset(Vec3(-offset.x, -offset.y, 0));
            if (hasMask() && mMask->getDrawableShape()) {
                // The transform manager takes the unscaled offset, while the mask is drawn in
                // render pixels and needs the scaled one.
                const Vec2 scaled = mSource->getTextAnchorOffset(true);
                Affine shift(true);
                shift.setTranslate(-scaled.x, -scaled.y);
                mMask->getDrawableShape()->setLocalTransform(shift);
            }
            const int w = mSource->width(false);
            const int h = mSource->height(false);
            // Text may change its size from one frame to the next. The layer follows it, and the
            // mask's projection is rebuilt to match, or the mask would be stretched by the old
            // size.
            if (width(false) != w || height(false) != h) {
                setWidth(w);
                setHeight(h);
                mSizeExtendData.contentSize = Vec2i(w, h);
                if (hasMask() && mMask->getDrawableShape()) {
                    const float sw = static_cast<float>(width(true));
                    const float sh = static_cast<float>(height(true));
                    Mat4 projection(true);
                    // Puts the origin in the middle of the layer with y turned over: a 200 x 100
                    // layer gets the bounds -100 to 100 and 50 to -50.
                    projection.setOrtho(-sw / 2, sw / 2, sh / 2, -sh / 2, -1, 100);
                    mMask->getDrawableShape()->setProjection(projection);
                }
            }
        } else {
            mSource->update(this, parentTimeToSourceTime(t), true);
        }
    }
    if (!mLayerStyles.empty()) {
        // endOfDrawStyle() uses both passes without a null check, so a styled layer has to be
        // prepared before it is drawn, also after unprepare().
        if (!mStyleBlendPass) {
            mStyleBlendPass = new AEBlendPass(this);
        }
        if (!mStyleBlendPass2) {
            mStyleBlendPass2 = new AEBlendPass2(this);
        }
    }
    // An adjustment layer's mask is applied to the effects' output, which does not exist before
    // the draw, so it is not drawn here.
    if (drawMaskNow && hasMask() && !isAdjustmentLayer()) {
        drawMask(getPureSourceTexture(), t);
    }
}

// Places a pass in the composition. identityTransform is for pictures that are already in
// composition space, such as a collapsed composition.
void RenderAVLayer::setPassMatrices(CompositeRenderPass* pass, bool identityTransform) {
    const Mat4 transform = identityTransform ? Mat4(true) : getCurrentWorldTransformWithLocal(true);
    if (is3D()) {
        RenderCameraLayer* camera = mParentComp ? mParentComp->cameraLayer() : nullptr;
        if (camera) {
            Mat4 view(true);
            // The view matrix is the inverse of the camera's world transform: a camera moved by 10
            // to the right shifts the layers by 10 to the left.
            camera->getCurrentWorldTransformWithLocal(true).getInverse(view);
            pass->setCamera(view);
            pass->setTransform(transform);
            pass->setProjection(camera->getProjectionMatrix());
        }
        return;
    }
    pass->setTransform(transform);
    if (mParentComp) {
        pass->setProjection(mParentComp->compOrthoProjectionMatrix());
    }
}

void RenderAVLayer::applyTrackMatte(RenderLayer* matte) {
    if (mMatteType == kTrackMatteNone) {
        return;
    }
    if (!matte) {
        // A matte type without a matte layer draws the layer unmatted. mMatteType is left alone,
        // so the matte comes back once a layer can serve as one.
        mCompositePass->setMatteType(kTrackMatteNone);
        return;
    }
    mCompositePass->setMatteType(mMatteType);
    mCompositePass->setMatteTexture(mMatteTexture);
    mCompositePass->setMatteAlpha(matte->getCurrentAlpha());
    Vec2 size;
    // A matte used directly is still in its own space and needs its transform and size. One drawn
    // into a destination has been placed already, so it gets the identity and the composition's
    // size; its own transform would move it twice.
    if (!mMatteDestination) {
        mCompositePass->setMatteTransform(matte->getCurrentWorldAETransformWithLocal(true));
        size.set(static_cast<float>(matte->width(true)), static_cast<float>(matte->height(true)));
    } else {
        mCompositePass->setMatteTransform(Mat4(true));
        if (mParentComp) {
            size.set(static_cast<float>(mParentComp->width(true)), static_cast<float>(mParentComp->height(true)));
        }
    }
    mCompositePass->setMatteSize(size);
}

void RenderAVLayer::setCompositeTargetHints(bool belowMatchesTarget, bool overOpaqueTarget) {
    mCompositePass->setTargetHints(belowMatchesTarget, overOpaqueTarget);
}

// The condition shared by the two queries below and by mDrewOpaque.
bool RenderAVLayer::keepsOpaqueBelow() const {
    return !isAdjustmentLayer() && mLayerStyles.empty() && !is3D();
}

// Effects are allowed here, but the blend mode has to be one that works over an opaque target.
// drawsOnlyThroughCompositePass() is the other way round: it accepts any blend mode but no
// effects.
bool RenderAVLayer::canCompositeOverOpaqueTarget() const {
    return keepsOpaqueBelow() && CompositeRenderPass::OverOpaqueTargetMode(mBlendMode) && mMatteType == kTrackMatteNone && !hasMask() &&
           !shouldCollapse();
}

bool RenderAVLayer::drawsOnlyThroughCompositePass() const {
    return keepsOpaqueBelow() && mEffects.empty() && !hasMask() && mMatteType == kTrackMatteNone &&
           !shouldCollapse();
}

void RenderAVLayer::setCompositeClearsTarget(bool clear) {
    mCompositePass->setClearTargetFirst(clear);
}

bool RenderAVLayer::compositeClearPending() const {
    return mCompositePass->clearTargetPending();
}

void RenderAVLayer::drawSelf(GLTexture below, const TimeUnit& t) {
    // Reset first because drawOrdinary() alone can set it; after the two other paths it stays
    // false.
    mDrewOpaque = false;
    // The mask comes first, since getSourceTexture() hands out its output to the ordinary and
    // collapsed paths.
    if (hasMask() && !isAdjustmentLayer()) {
        drawMask(getPureSourceTexture(), t);
    }
    // The other two kinds call the base class inside their own paths, because its input there is
    // the flattened picture or the picture below and not the source.
    if (!shouldCollapse() && !isAdjustmentLayer()) {
        RenderLayer::drawSelf(getPureSourceTexture(), t);
    }
    if (isAdjustmentLayer()) {
        drawAdjustment(below, t);
    } else if (shouldCollapse()) {
        drawCollapsed(below, t);
    } else {
        drawOrdinary(below, t);
    }
    // The matte goes back to the composition for reuse, so another draw with a matte needs
    // prepareForFrame() again.
    releaseMatte();
}

void RenderAVLayer::drawOrdinary(GLTexture below, const TimeUnit& t) {
    RenderLayer* matte = matteLayer();
    GLRenderDestination* styleTarget = nullptr;
    // With styles, the pass draws the layer into an image of its own, and endOfDrawStyle() puts
    // the styled result onto the target. Without styles the pass draws onto the target itself.
    if (!mLayerStyles.empty()) {
        styleTarget = startToDrawStyle(t);
    } else {
        mCompositePass->setDrawAsFinal(true);
    }
    mCompositePass->setAlpha(getCurrentAlpha());
    setPassMatrices(mCompositePass, false);
    // The last effect's output wins; without effects it is the mask's output, or the bare source
    // if there is no mask.
    mCompositePass->setSourceTexture(mEffects.empty() ? getSourceTexture() : lastEffectOutput());
    Rect ink;
    // The ink rectangle describes the bare source picture, so it holds only while no effect, mask
    // or partial draw changes that picture. In the other cases null replaces the rectangle of an
    // earlier frame.
    const bool inked =
        mEffects.empty() && !hasMask() && !drawsVisiblePart() && mSource && mSource->inkRect(ink);
    mCompositePass->setSourceInk(inked ? &ink : nullptr);
    // The part is stored in unscaled units and converted to the render resolution before the pass
    // gets it. Four zeros undo the part of an earlier draw.
    if (drawsVisiblePart()) {
        RenderManager* root = manager();
        const ContentRegion& part = drawnPart();
        const Vec2i origin = root ? root->renderSettings().convertByResolutionRatio(part.origin) : part.origin;
        const Vec2i size = root ? root->renderSettings().convertByResolutionRatio(part.size) : part.size;
        mCompositePass->setSourcePart(origin.x, origin.y, size.x, size.y);
    } else {
        mCompositePass->setSourcePart(0, 0, 0, 0);
    }
    applyTrackMatte(matte);
    mCompositePass->setResampleMode(mResampleMode);
    mCompositePass->draw(below, t);
    // Feedback for later frames: if the copy would have liked GL row order, the source is asked to
    // deliver video that way. With effects the pass reads their output, so the source's order does
    // not matter to it.
    if (mCompositePass->lastCopyWantedGLOrder() && mSource && mEffects.empty()) {
        mSource->preferVideoInGLOrder();
    }
    if (styleTarget) {
        endOfDrawStyle(styleTarget, below, t);
    }
    // Tells whether this draw hid what lay below. One cause of see-through pixels is enough to
    // refuse it: an alpha of 0.99, a matte or mask, a source that is not opaque, or a part of the
    // target left uncovered.
    mDrewOpaque = keepsOpaqueBelow() && mEffects.empty() && !hasMask() && mMatteType == kTrackMatteNone &&
                  mResampleMode == kLayerResampleGL && mSource && mSource->isOpaque() &&
                  getCurrentAlpha() >= 1.0f && mCompositePass->lastDrawCoveredTarget();
    endVisiblePartDraw();
}

void RenderAVLayer::drawAdjustment(GLTexture below, const TimeUnit& t) {
    RenderLayer* matte = matteLayer();
    GLFrameBufferManager* buffers = frameBufferManager();
    // Taken before a style pushes its own image, because the stencil has to be attached to and
    // removed from this destination.
    GLRenderDestination* target = buffers ? buffers->currentDestination() : nullptr;
    // The effects work on the picture below the layer; their result is then masked and blended
    // back over that same picture.
    RenderLayer::drawSelf(below, t);
    const GLTexture effected = lastEffectOutput();
    const bool masked = hasMask();
    if (masked && target) {
        // The shape may not exist before the mask has been prepared. It is fetched again
        // afterwards and can still be null, hence the checks below.
        if (!mMask->getDrawableShape()) {
            mMask->prepareForFrame(t);
        }
        DrawableShape* shape = mMask->getDrawableShape();
        if (is3D()) {
            RenderCameraLayer* camera = mParentComp ? mParentComp->cameraLayer() : nullptr;
            if (camera && shape) {
                Mat4 view(true);
                camera->getCurrentWorldTransformWithLocal(true).getInverse(view);
                Mat4 third(true);
                // The mask is drawn across the composition, so its shape gets the layer's
                // placement: view times world in 3D, the world transform alone in 2D.
                Mat4::mult(view, getCurrentWorldTransformWithLocal(true), third);
                shape->setProjection(camera->getProjectionMatrix());
                shape->setThirdTransform(third);
            }
        } else if (shape && mParentComp) {
            shape->setProjection(mParentComp->compOrthoProjectionMatrix());
            shape->setThirdTransform(getCurrentWorldTransformWithLocal(true));
        }
        int stencil = -1;
        // When the target is the composition's own destination, the mask writes its stencil into
        // the composition's depth-stencil buffer. For another target it uses its own buffer. The
        // override is reset to -1 at once so that later mask draws are not affected.
        if (mParentComp && target == mParentComp->getDestination()) {
            mMask->setStencilOverride(mParentComp->depthStencilBuffer());
            drawMask(effected, t);
            mMask->setStencilOverride(-1);
            stencil = mParentComp->depthStencilBuffer();
        } else {
            drawMask(effected, t);
            stencil = mMask->getStencilBuffer() ? mMask->getStencilBuffer()->renderbuffer() : -1;
        }
        // Negative means that there is no stencil buffer. Otherwise the target gets it, so the
        // composite pass can limit its drawing to the mask.
        if (stencil >= 0) {
            target->setAttachment(GLRenderDestination::kAttachmentStencil, stencil, false);
            mCompositePass->setEnableStencil(true);
        }
    }
    GLRenderDestination* styleTarget = nullptr;
    if (!mLayerStyles.empty()) {
        styleTarget = startToDrawStyle(t);
    } else {
        mCompositePass->setDrawAsFinal(true);
    }
    mCompositePass->setAlpha(getCurrentAlpha());
    setPassMatrices(mCompositePass, false);
    mCompositePass->setSourceTexture(masked ? mMask->getOutputTexture() : effected);
    // The ink rectangle belongs to a source picture, and the pass reads the effects' or mask's
    // output here.
    mCompositePass->setSourceInk(nullptr);
    applyTrackMatte(matte);
    mCompositePass->setDrawEdge(false);
    mCompositePass->setResampleMode(mResampleMode);
    mCompositePass->draw(below, t);
    if (masked && target) {
        // The layer image of a styled layer is bound now; the stencil went
        // onto the target.
        GLFrameBufferManager* stack = frameBufferManager();
        GLRenderDestination* bound = stack ? stack->currentDestination() : nullptr;
        if (bound != target) {
            // The attachment is removed while its own framebuffer is bound; afterwards the former
            // binding is restored for endOfDrawStyle().
            target->bindDestination();
        }
        target->removeAttachment(GLRenderDestination::kAttachmentStencil);
        if (bound && bound != target) {
            bound->bindDestination();
        }
    }
    if (styleTarget) {
        endOfDrawStyle(styleTarget, below, t);
    }
}

// Flattens the layer into a picture of the composition's size, runs the effects on it, and
// composites the result with identity matrices, as it is in place already.
void RenderAVLayer::drawCollapsed(GLTexture below, const TimeUnit& t) {
    RenderLayer* matte = matteLayer();
    GLFrameBufferManager* buffers = frameBufferManager();
    if (!mParentComp || !buffers) {
        return;
    }
    GLRenderDestination* flat = mParentComp->generateDestination();
    buffers->pushDestination(flat);
    clearBound();
    // A separate pass keeps the flattening apart from the layer's blend mode and matte, which
    // belong to the final step. It is made on first use and dropped by unprepare().
    if (!mCollapsePass) {
        mCollapsePass = new CompositeRenderPass(this, kBlendModeNormal, kTrackMatteNone, 0, 0, false);
    }
    const int compWidth = mParentComp->width(true);
    const int compHeight = mParentComp->height(true);
    // A collapsed composition was given the parent's size in setAVSource(), so its picture needs
    // no further placement. Another collapsed layer is placed here by its own alpha, transform and
    // size.
    if ((mLayerType & kLayerTypeComp) != 0) {
        mCollapsePass->setAlpha(1.0f);
        setPassMatrices(mCollapsePass, true);
        mCollapsePass->setSourceSize(compWidth, compHeight);
    } else {
        mCollapsePass->setAlpha(getCurrentAlpha());
        setPassMatrices(mCollapsePass, false);
        mCollapsePass->setSourceSize(width(true), height(true));
    }
    mCollapsePass->setSourceTexture(getSourceTexture());
    // The matte is applied once, in the final step; using it here too would multiply its coverage
    // twice, turning 0.5 into 0.25.
    mCollapsePass->setMatteType(kTrackMatteNone);
    mCollapsePass->setResampleMode(kLayerResampleGL);
    mCollapsePass->setDrawEdge(true);
    mCollapsePass->draw(GLTexture(), t);
    // The destination is unbound before its texture is read, because OpenGL leaves sampling the
    // bound target undefined.
    buffers->popDestination(false);

    const GLTexture flatTexture = textureOf(flat);
    RenderLayer::drawSelf(flatTexture, t);

    GLRenderDestination* styleTarget = nullptr;
    if (!mLayerStyles.empty()) {
        styleTarget = startToDrawStyle(t);
    } else {
        mCompositePass->setDrawAsFinal(true);
    }
    // The flattened picture already carries the placement, and for layers other than compositions
    // the alpha too. The camera is reset as well, since a 3D draw through setPassMatrices() may
    // have left its view in the pass.
    mCompositePass->setAlpha(1.0f);
    mCompositePass->setCamera(Mat4(true));
    mCompositePass->setTransform(Mat4(true));
    mCompositePass->setProjection(mParentComp->compOrthoProjectionMatrix());
    const GLTexture effected = lastEffectOutput();
    mCompositePass->setSourceTexture(effected.id != 0 ? effected : flatTexture);
    mCompositePass->setSourceInk(nullptr);
    mCompositePass->setSourceSize(compWidth, compHeight);
    applyTrackMatte(matte);
    mCompositePass->setResampleMode(mResampleMode);
    mCompositePass->setDrawEdge(false);
    mCompositePass->draw(below, t);
    // Given back after the draw that samples it; earlier, the composition could hand it out again
    // while it is still needed.
    mParentComp->restoreDestination(flat);
    if (styleTarget) {
        endOfDrawStyle(styleTarget, below, t);
    }
}

GLRenderDestination* RenderAVLayer::startToDrawStyle(const TimeUnit&) {
    // From here on the pass draws into the layer image pushed below, and the result still has to
    // be styled. A non-null return must be paired with endOfDrawStyle(), which pops and returns
    // the image.
    mCompositePass->setDrawAsFinal(false);
    GLFrameBufferManager* buffers = frameBufferManager();
    if (!mParentComp || !buffers) {
        return nullptr;
    }
    GLRenderDestination* image = mParentComp->generateDestination();
    buffers->pushDestination(image);
    clearBound();
    return image;
}

void RenderAVLayer::endOfDrawStyle(GLRenderDestination* layerImage, GLTexture below, const TimeUnit& t) {
    GLFrameBufferManager* buffers = frameBufferManager();
    if (!layerImage || !buffers || !mParentComp) {
        return;
    }
    // Ends the layer image pushed by startToDrawStyle(), so that it can be read as a texture and
    // drawing returns to the destination beneath it on the stack.
    buffers->popDestination(false);
    GLRenderDestination* a = mParentComp->generateDestination();
    GLRenderDestination* b = mParentComp->generateDestination();
    // The style passes lay whole pictures over each other, so the depth left by 3D layers must not
    // reject their pixels.
    Driver::GL()->glDisable(GL_DEPTH_TEST);
    const GLTexture image = textureOf(layerImage);
    // The styles alternate between a and b, each reading the last result and drawing into the
    // other. The first reads a and draws b, the second reads b and draws a, so two styles end in a
    // and three in b.
    GLRenderDestination* input = a;
    GLRenderDestination* target = b;
    for (size_t i = 0; i < mLayerStyles.size(); ++i) {
        RenderLayerStyle* style = mLayerStyles[i];
        if (i == 0) {
            // The first style has no earlier result to build on, so a starts as a plain copy of
            // the layer image.
            buffers->pushDestination(a);
            clearBound();
            style->setLayerTexture(image, below);
            mStyleBlendPass2->setBlendMode(kBlendModeNormal);
            mStyleBlendPass2->draw(image, t);
            buffers->popDestination(false);
            buffers->pushDestination(b);
            clearBound();
        } else {
            buffers->pushDestination(target);
            clearBound();
            // Besides the running result, each style gets the unstyled layer image and the picture
            // below.
            style->setLayerTexture(image, below);
        }
        style->draw(textureOf(input), t);
        buffers->popDestination(false);
        std::swap(input, target);
    }
    // After the last swap, input holds the last style's result.
    const int w = mParentComp->width(true);
    const int h = mParentComp->height(true);
    // The destination stack is back at the original target here, so this draw lays the styled
    // picture over the one below.
    mStyleBlendPass->setAlpha(getCurrentAlpha());
    mStyleBlendPass->setBlendMode(kBlendModeNormal);
    mStyleBlendPass->setPreviousTexture(below);
    mStyleBlendPass->setSourceTextureSize(w, h);
    mStyleBlendPass->setViewSize(w, h);
    mStyleBlendPass->draw(textureOf(input), t);
    // The three destinations are returned after the last draw that reads them.
    mParentComp->restoreDestination(a);
    mParentComp->restoreDestination(b);
    mParentComp->restoreDestination(layerImage);
}

// Lets go of what drawing holds while the layer stays usable. The passes made on demand are
// deleted and made again when needed; mCompositePass is just unprepared, since the setters rely on
// its being there.
void RenderAVLayer::unprepare() {
    if (mSource) {
        mSource->unload(this);
    }
    mCompositePass->unprepare();
    if (mMask) {
        mMask->unprepare();
    }
    for (RenderLayerStyle* style : mLayerStyles) {
        style->unprepare();
    }
    delete mCollapsePass;
    mCollapsePass = nullptr;
    delete mStyleBlendPass;
    mStyleBlendPass = nullptr;
    delete mStyleBlendPass2;
    mStyleBlendPass2 = nullptr;
    releaseMatte();
    RenderLayer::unprepare();
}

// ---- geometry ----

void RenderAVLayer::getLayerTightBoundingBox(long frame, Vec2& c0, Vec2& c1, Vec2& c2, Vec2& c3, bool scaled) {
    // Gives the layer's four corners in composition pixels, clockwise from the top left when
    // nothing turns or mirrors the layer.
    const double w = width(scaled);
    const double h = height(scaled);
    if (!mParentComp) {
        // Outside a composition the rectangle stays where it is.
        c0.set(0, 0);
        c1.set(static_cast<float>(w), 0);
        c2.set(static_cast<float>(w), static_cast<float>(h));
        c3.set(0, static_cast<float>(h));
        return;
    }
    Mat4 world = getWorldTransformNoCollapse(frame, scaled);
    if (is3D()) {
        RenderCameraLayer* camera = mParentComp->cameraLayer();
        Mat4 view(true);
        camera->getWorldTransformNoCollapse(frame, scaled).getInverse(view);
        Mat4 viewWorld(true);
        Mat4::mult(view, world, viewWorld);
        // Afterwards world holds projection times view times world, and it takes a layer point to
        // normalized coordinates in one step.
        Mat4::mult(camera->getProjectionMatrix(), viewWorld, world);
    } else {
        Mat4 projected(true);
        Mat4::mult(mParentComp->compOrthoProjectionMatrix(), world, projected);
        world = projected;
    }
    const double cw = mParentComp->width(scaled);
    const double ch = mParentComp->height(scaled);
    // Moves a corner from top-left, y-down to centred, y-up coordinates, projects it and maps
    // -1..1 back to pixels. In a 1000 x 500 composition (0, 0) becomes (-500, 250); a projected
    // (-1, 1) gives pixel (0, 0), and (0, 0) gives (500, 250).
    auto corner = [&](double x, double y, Vec2& out) {
        const Vec3 q = world.multAndProject(
            Vec3(static_cast<float>(x - cw / 2), static_cast<float>(-(y - ch / 2)), 0));
        out.set(static_cast<float>((q.x + 1.0) * cw * 0.5), static_cast<float>((1.0 - q.y) * ch * 0.5));
    };
    corner(0, 0, c0);
    corner(w, 0, c1);
    corner(w, h, c2);
    corner(0, h, c3);
}

void RenderAVLayer::getLayerTightBoundingBox(Vec2& c0, Vec2& c1, Vec2& c2, Vec2& c3, bool scaled) {
    // Outside a composition there is no current time, so frame 0 is used; the rectangle does not
    // depend on it there.
    const long frame = mParentComp ? mParentComp->currentLocalTime().frame(false) : 0;
    getLayerTightBoundingBox(frame, c0, c1, c2, c3, scaled);
}

bool RenderAVLayer::isPointInLayerTightBoundingBox(long frame, const Vec2& p, bool scaled) {
    Vec2 c[4];
    getLayerTightBoundingBox(frame, c[0], c[1], c[2], c[3], scaled);
    // Casts a ray to the right of p and flips the answer at each side it crosses. For a square
    // from 0 to 10, the point (5, 5) meets just the side at x = 10 and is inside; (15, 5) meets
    // none.
    bool inside = false;
    // Starting from the last corner includes the side that closes the shape.
    Vec2 previous = c[3];
    for (const Vec2& v : c) {
        // The test counts a corner at exactly p's height for one end of a side only, so a ray
        // through it is not counted twice. It also skips level sides, which keeps the division
        // below from dividing by zero.
        if ((v.y > p.y) != (previous.y > p.y)) {
            const float x = (previous.x - v.x) * (p.y - v.y) / (previous.y - v.y) + v.x;
            if (x > p.x) {
                inside = !inside;
            }
        }
        previous = v;
    }
    return inside;
}

bool RenderAVLayer::isPointInLayerTightBoundingBox(const Vec2& p, bool scaled) {
    const long frame = mParentComp ? mParentComp->currentLocalTime().frame(false) : 0;
    return isPointInLayerTightBoundingBox(frame, p, scaled);
}

// The upright rectangle around the projected corners, as origin and size. A 100 x 100 layer turned
// by 45 degrees gives about 141 x 141.
Rect RenderAVLayer::getLayerBoundingBox(bool scaled) {
    Vec2 c[4];
    getLayerTightBoundingBox(c[0], c[1], c[2], c[3], scaled);
    Vec2 low = c[0];
    Vec2 high = c[0];
    for (const Vec2& v : c) {
        low.set(std::min(low.x, v.x), std::min(low.y, v.y));
        high.set(std::max(high.x, v.x), std::max(high.y, v.y));
    }
    return Rect(low, high - low);
}

Vec2 RenderAVLayer::getLimitDistanceToCamera(const TimeUnit& t, bool finalSize) {
    const float largest = FLT_MAX;
    if (!is3D() || !mParentComp) {
        // Nearest above farthest stands for no distance. A caller that merges ranges by minimum
        // and maximum gets its other values back unchanged.
        return Vec2(largest, -largest);
    }
    RenderCameraLayer* camera = mParentComp->cameraLayer();
    if (!camera) {
        return Vec2(largest, -largest);
    }
    Mat4 view(true);
    camera->getCurrentWorldTransform(true).getInverse(view);
    const float cw = static_cast<float>(mParentComp->width(true));
    const float ch = static_cast<float>(mParentComp->height(true));
    float w = static_cast<float>(width(true));
    float h = static_cast<float>(height(true));
    Mat4 m(true);
    // Measures the size from calculateFinalSize() in place of the layer's own. That size and its
    // local transform are in unscaled units, so the matrix is put together unscaled and then
    // converted to the render resolution as a whole.
    if (finalSize) {
        Mat4 local(true);
        const LayerSizeExtendData data = calculateFinalSize(t, local);
        RenderManager* root = manager();
        const Vec2i size = root ? root->renderSettings().convertByResolutionRatio(data.finalSize) : data.finalSize;
        w = static_cast<float>(size.x);
        h = static_cast<float>(size.y);
        Mat4 world = getCurrentWorldTransform(false);
        Mat4::mult(world, TransformManager::ConvertCoordinateFrom2DTo3D(local, 0, 0), m);
        if (root) {
            m = root->renderSettings().convertByResolutionRatio(m, static_cast<float>(mParentComp->width(false)),
                                                               static_cast<float>(mParentComp->height(false)),
                                                               false);
        }
    } else {
        m = getCurrentWorldTransform(true);
    }
    Mat4 viewed(true);
    Mat4::mult(view, m, viewed);
    float nearest = largest;
    float farthest = -largest;
    // The layer is flat and the transform linear over it, so the nearest and farthest points are
    // found among its four corners.
    for (float x : {0.0f, w}) {
        for (float y : {0.0f, h}) {
            const Vec3 p = viewed.mult(Vec3(x - cw / 2, -(y - ch / 2), 0));
            // The camera looks along negative z, so the distance is -z: a corner at z = -300 is
            // 300 away, and one behind the camera comes out negative.
            const float d = p.dot(Vec3(0, 0, -1));
            nearest = std::min(nearest, d);
            farthest = std::max(farthest, d);
        }
    }
    return Vec2(nearest, farthest);
}

// ---- loading ----

void RenderAVLayer::contentLoaded() {
    RenderManager* root = manager();
    // Binds the source whose ID loadFromJson() stored. If the manager does not know it, the layer
    // ends up unbound with its ID cleared.
    setAVSource(root ? root->source(mSourceID) : nullptr);
    mCompositePass->contentLoaded();
    if (mMask) {
        mMask->contentLoaded();
    }
    RenderLayer::contentLoaded();
}

// Each key is optional, and a value of the wrong type is passed over, so the layer keeps what it
// had. The base class reads its own keys from the same object at the end.
void RenderAVLayer::loadFromJson(const rapidjson::Value& json, Config* config) {
    if (!json.IsObject()) {
        return;
    }
    auto member = [&json](const char* key) -> const rapidjson::Value* {
        auto it = json.FindMember(key);
        return it == json.MemberEnd() ? nullptr : &it->value;
    };
    if (const rapidjson::Value* v = member("source")) {
        if (v->IsString()) {
            // Stores the ID without binding; contentLoaded() does the lookup.
            setSourceID(v->GetString(), false);
        }
    }
    if (const rapidjson::Value* v = member("blend")) {
        if (v->IsInt()) {
            // Modes without a shader would leave the layer undrawable.
            if (v->GetInt() >= 0 && v->GetInt() < kBlendModeCount) {
                setBlendMode(static_cast<BlendMode>(v->GetInt()));
            } else {
                DNLogWarn("Layer %s: unknown blend mode %d, normal is used", mLayerID.c_str(), v->GetInt());
            }
        }
    }
    if (const rapidjson::Value* v = member("matte")) {
        if (v->IsInt()) {
            // Checked before the cast, as a number outside the enum would otherwise reach the pass
            // as a matte type.
            if (v->GetInt() >= kTrackMatteNone && v->GetInt() <= kTrackMatteLumaInverted) {
                setMatteType(static_cast<TrackMatteType>(v->GetInt()));
            } else {
                DNLogWarn("Layer %s: unknown track matte %d, none is used", mLayerID.c_str(), v->GetInt());
            }
        }
    }
    if (const rapidjson::Value* v = member("mask")) {
        // An empty array does not create a mask, so the layer is not treated as masked for
        // nothing.
        if ((v->IsArray() && !v->Empty()) || v->IsString()) {
            ensureMask()->loadFromJson(*v, config);
        }
    }
    if (const rapidjson::Value* v = member("layerStyles")) {
        if (v->IsArray()) {
            for (RenderLayerStyle* style : RenderLayerStyleManager::loadLayerStyles(*v, this, config)) {
                // The layer takes ownership of the loaded styles and deletes them in its
                // destructor. Their order here is the order in which endOfDrawStyle() applies
                // them.
                mLayerStyles.push_back(style);
            }
        }
    }
    RenderLayer::loadFromJson(json, config);
}

// Accepts null. The type bit sorts out other layers before the slower cast, which still returns
// null if the object is of another class.
RenderAVLayer* asAVLayer(RenderLayer* layer) {
    if (!layer || (layer->layerType() & RenderLayer::kLayerTypeAudioVisual) == 0) {
        return nullptr;
    }
    return dynamic_cast<RenderAVLayer*>(layer);
}

}  // namespace Core
}  // namespace Orvanta
