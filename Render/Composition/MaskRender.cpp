/*
 * Draws a layer's texture through the mask shape that belongs to the current frame. Shapes arrive
 * from JSON or from setShapeData; prepareForFrame then fits the stencil, destination and drawable
 * shape to the pass size and selects a shape, and drawSelf paints it with the texture as a brush
 * pattern. The pass owns its shapes, and the drawable shape only points at the selected one, so
 * that pointer must be dropped or replaced when the shapes go.
 */
#include "Composition/MaskRender.h"

#include <memory>

#include <rapidjson/document.h>

#include "Base/Mat4.h"
#include "Base/Rect.h"
#include "Base/Shape.h"
#include "Base/Vec2.h"
#include "Composition/RenderLayer.h"
#include "GL/Brush.h"
#include "GL/DrawableShape.h"
#include "GL/GLFrameBufferManager.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"
#include "Template/Config.h"
#include "Template/FileCodec.h"
#include "Template/JsonRead.h"

namespace Orvanta {
namespace Core {

MaskRender::MaskRender(RenderLayer* layer) : RenderPass(layer, true, 0, 0) {
    createDrawing();
}

// Shapes are duplicated because each pass deletes its own. The stencil is not copied;
// prepareForFrame makes one when needed.
MaskRender::MaskRender(MaskRender& other)
    : RenderPass(other.mParent, other.mUseNewDestination, 0, 0),
      mStartFrame(other.mStartFrame),
      mEnabled(other.mEnabled) {
    mShapes.reserve(other.mShapes.size());
    for (Shape* shape : other.mShapes) {
        mShapes.push_back(shape->duplicate());
    }
    createDrawing();
}

MaskRender::~MaskRender() {
    // The drawable shape goes first because it was handed the brush and one of the shapes deleted
    // after it.
    delete mDrawableShape;
    delete mBrush;
    clearShapes();
    delete mStencil;
}

// Creates only what is absent, so it can run again for each frame. The brush starts with an empty
// texture; drawSelf supplies the real one.
void MaskRender::createDrawing() {
    if (!mBrush) {
        mBrush = Brush::imagePattern(GLTexture(), Vec2(0, 0), Rect(), 0.0f, 1.0f);
    }
    if (!mDrawableShape) {
        mDrawableShape = DrawableShape::create(mParent, false);
        mDrawableShape->setAntiAlias(true);
        mDrawableShape->setFillBrush(mBrush);
    }
}

namespace {

// The projection a drawable shape makes for itself at its size.
Mat4 sizeProjection(int width, int height) {
    const float halfWidth = static_cast<float>(width) / 2;
    const float halfHeight = static_cast<float>(height) / 2;
    Mat4 m(true);
    // Centres the area on the origin: 200 by 100 spans -100 to 100 across and 50 to -50 down.
    m.setOrtho(-halfWidth, halfWidth, halfHeight, -halfHeight, -1, 100);
    return m;
}

}  // namespace

void MaskRender::followSize(int width, int height) {
    // The old size must be read before the setters below overwrite it, since it shows whether the
    // present projection was the default one.
    const int oldWidth = mDrawableShape->width(false);
    const int oldHeight = mDrawableShape->height(false);
    if (oldWidth != width || oldHeight != height) {
        // The drawable shape builds its projection once: one that was made
        // for the old size is made again for the new one, one set by the
        // layer stays.
        if (oldWidth > 0 && oldHeight > 0 &&
            mDrawableShape->getProjection() == sizeProjection(oldWidth, oldHeight)) {
            mDrawableShape->setProjection(sizeProjection(width, height));
        }
    }
    mDrawableShape->setWidth(width);
    mDrawableShape->setHeight(height);
}

void MaskRender::clearShapes() {
    for (Shape* shape : mShapes) {
        delete shape;
    }
    mShapes.clear();
}

void MaskRender::setParent(RenderLayer* layer) {
    RenderPass::setParent(layer);
    if (mDrawableShape) {
        mDrawableShape->setParent(layer);
    }
}

void MaskRender::contentLoaded() {}

void MaskRender::setShapeData(const std::vector<Shape*>& shapes, bool take) {
    if (mDrawableShape) {
        // Unbinds the selected shape before clearShapes deletes it; otherwise the drawable shape
        // would point at freed memory until the next prepareForFrame.
        mDrawableShape->setContentShape(nullptr);
    }
    clearShapes();
    for (Shape* shape : shapes) {
        // Null entries leave no gap, so later shapes move forward a frame: A, null, B puts B on
        // frame 1.
        if (!shape) {
            continue;
        }
        mShapes.push_back(take ? shape : shape->duplicate());
    }
    mStartFrame = 0;
}

void MaskRender::setShapeInverse(bool inverse) {
    mDrawableShape->setShapeInverse(inverse);
}

bool MaskRender::isShapeInverse() const {
    return mDrawableShape->isShapeInverse();
}

// Adds one shape per element, even for an element that is no array, so that position in the list
// keeps matching the frame. Without a manager the shapes keep the coordinates of the JSON.
void MaskRender::appendShapes(const rapidjson::Value& shapes) {
    RenderManager* root = mParent ? mParent->manager() : nullptr;
    for (const rapidjson::Value& element : shapes.GetArray()) {
        Shape* shape = Shape::create();
        // Anything but an array of paths draws nothing at its frame.
        if (element.IsArray()) {
            shape->addPathFromJson(element);
        }
        if (root) {
            root->renderSettings().convertByResolutionRatio(shape);
        }
        mShapes.push_back(shape);
    }
}

void MaskRender::loadFromJson(const rapidjson::Value& value, Config* config) {
    if (value.IsArray()) {
        // The start frame applies to the whole list, including shapes held from an earlier load.
        mStartFrame = 0;
        appendShapes(value);
        return;
    }
    if (!value.IsString() || !config) {
        return;
    }
    // The name resolves inside the template's data folder.
    std::unique_ptr<FileCodec> codec(config->loadDataFile(value.GetString()));
    if (!codec) {
        return;
    }
    rapidjson::Document doc;
    if (!parseJsonDocument(doc, codec->output(), codec->outputLength()) || !doc.IsObject()) {
        return;
    }
    auto index = doc.FindMember("index");
    // Without an integer "index" the start frame keeps its earlier value.
    if (index != doc.MemberEnd() && index->value.IsInt()) {
        mStartFrame = index->value.GetInt();
    }
    auto data = doc.FindMember("data");
    if (data != doc.MemberEnd() && data->value.IsArray()) {
        appendShapes(data->value);
    }
}

void MaskRender::prepareForFrame(const TimeUnit& time) {
    createDrawing();
    if (mShapes.empty()) {
        // With no shapes the content is cleared, and drawSelf then returns without drawing.
        mDrawableShape->setContentShape(nullptr);
        RenderPass::prepareForFrame(time);
        return;
    }
    const int w = width(true);
    const int h = height(true);
    // An own stencil is needed only for an own destination without an override. It is reused while
    // its size matches, so steady frames allocate nothing.
    if (mUseNewDestination && mStencilOverride < 0) {
        if (!mStencil || mStencil->width() != w || mStencil->height() != h) {
            delete mStencil;
            mStencil = nullptr;
            // Made again at the new size by the next draw.
            delete mDestination;
            mDestination = nullptr;
            GLFrameBufferManager* buffers = mParent ? mParent->frameBufferManager() : nullptr;
            mStencil = buffers ? buffers->getStencilBuffer(w, h) : new StencilBuffer(w, h);
        }
    }
    // Drawing into another renderbuffer, the destination still follows the
    // size.
    if (mDestination && (mDestination->width() != w || mDestination->height() != h)) {
        delete mDestination;
        mDestination = nullptr;
    }
    // Comes after the buffer checks but before the base class prepares, so the drawable shape has
    // the pass size when drawing starts.
    followSize(w, h);

    const int64_t frame = time.frame(false);
    // Widened to 64 bits so that start + count cannot overflow.
    const int64_t start = mStartFrame;
    const int64_t count = static_cast<int64_t>(mShapes.size());
    Shape* pick;
    // Frames outside the list hold the nearest shape. With start 10 and three shapes, frames up to
    // 10 use the first, 11 the second, 12 and later the third.
    if (frame <= start) {
        pick = mShapes.front();
    } else if (frame >= start + count) {
        pick = mShapes.back();
    } else {
        pick = mShapes[static_cast<size_t>(frame - start)];
    }
    mDrawableShape->setContentShape(pick);
    RenderPass::prepareForFrame(time);
}

void MaskRender::drawSelf(GLTexture texture, const TimeUnit& time) {
    if (!mDrawableShape->getContentShape()) {
        return;
    }
    // The override wins over the own stencil; -1 means there is neither, and then nothing is
    // attached.
    const int renderbuffer =
        mStencilOverride >= 0 ? mStencilOverride : (mStencil ? mStencil->renderbuffer() : -1);
    const bool attach = mUseNewDestination && mDestination && renderbuffer >= 0;
    if (attach) {
        // Attached for this draw alone and removed below under the same condition, so the
        // destination does not keep a renderbuffer that may be replaced or belong elsewhere.
        mDestination->setAttachment(GLRenderDestination::kAttachmentStencil, renderbuffer, false);
    }
    // The texture covers the pass's rectangle.
    mBrush->setImagePattern(texture, Vec2(static_cast<float>(width(true)), static_cast<float>(height(true))),
                            Rect(), 0.0f, 1.0f);
    mDrawableShape->draw(texture, time);
    if (attach) {
        mDestination->removeAttachment(GLRenderDestination::kAttachmentStencil);
    }
}

void MaskRender::unprepare() {
    // The shapes and the drawing objects stay, so the next prepareForFrame can build a new stencil
    // and carry on.
    delete mStencil;
    mStencil = nullptr;
    RenderPass::unprepare();
}

}  // namespace Core
}  // namespace Orvanta
