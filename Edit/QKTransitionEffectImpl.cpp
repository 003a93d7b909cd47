/*
 * Holds the transition package of a track and checks resources offered to it. setResource returns
 * false on every path and tells the cases apart through the optional error code, leaving mPackage
 * and mDuration as they were. isValid depends only on whether a package is held, and drawing and
 * timeline calls have no effect.
 */
#include "Edit/QKTransitionEffectImpl.h"

#include "Edit/QKTransitionPackage.h"
#include "Log/corelog.h"
#include "QKDNResource.h"

namespace QKEdit {

using namespace Orvanta::Core;

QKTransitionEffectImpl::QKTransitionEffectImpl(QKRenderTrackImpl* track) : mTrack(track) {}

QKTransitionEffectImpl::~QKTransitionEffectImpl() {
    // Deleting a null pointer does nothing, so an effect without a package needs no test.
    delete mPackage;
}

bool QKTransitionEffectImpl::setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    if (!resource.isValid()) {
        if (error) {
            *error = -201;
        }
        return false;
    }
    // Validity is checked before type: an invalid resource gives -201 even if its type is wrong
    // too, a valid one of another type gives -202, and a valid transition ends at -1.
    if (resource.resourceType() != QKDNResourceTypeTransition) {
        if (error) {
            *error = -202;
        }
        return false;
    }
    DNLogWarn("QKTransitionEffectImpl: transitions are not built in this version");
    if (error) {
        *error = -1;
    }
    return false;
}

void QKTransitionEffectImpl::removeResource() {
    delete mPackage;
    // The pointer must be cleared, or the destructor or a second call would delete the package
    // again.
    mPackage = nullptr;
    mDuration = 0;
}

QKDNResource* QKTransitionEffectImpl::resource() {
    return nullptr;
}

bool QKTransitionEffectImpl::isValid() const {
    return mPackage != nullptr;
}

void QKTransitionEffectImpl::draw(const TimeUnit& time, RenderComp* comp) {
    (void)time;
    (void)comp;
}

void QKTransitionEffectImpl::updateTimeLine() {}

void QKTransitionEffectImpl::unprepare() {}

void QKTransitionEffectImpl::generateSourceTime(const TimeUnit& time,
                                                std::map<std::string, std::vector<double>>& times) {
    (void)time;
    (void)times;
}

bool QKTransitionEffectImpl::loadFromJson(const rapidjson::Value& json) {
    (void)json;
    DNLogWarn("QKTransitionEffectImpl: transitions are not read in this version");
    return false;
}

void QKTransitionEffectImpl::toJson(QKJsonWriter& writer) {
    // An empty object is still a complete value, so the surrounding JSON stays well formed.
    writer.StartObject();
    writer.EndObject();
}

}  // namespace QKEdit
