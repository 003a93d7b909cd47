// Public interface of a timeline container: the edit itself, or a
// sub-composite shown by a media track. It owns its tracks (by id) and its
// ordered track groups (index 0 drawn first, at the bottom).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "orvanta/OrvantaExport.h"
#include "QKDNErrorCode.h"
#include "QKDNNoneCopyable.h"
#include "QKDNTrackType.h"

namespace QKEdit {

class QKDNAudioTrack;
class QKDNEditManager;
class QKDNMediaTrack;
class QKDNResource;
class QKDNStickerTrack;
class QKDNTextTrack;
class QKDNTrack;
class QKDNTrackGroup;

class DN_EXPORT QKDNComposite : public QKDNNoneCopyable {
public:
    ~QKDNComposite() override = default;

    virtual QKDNEditManager* editManager() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Rounded to the nearest integer.
    virtual int fps() const = 0;
    virtual long frames() const = 0;
    virtual double duration() const = 0;
    // The latest end of the tracks in groups.
    virtual double contentMaxTime(bool excludeAudio) = 0;
    virtual std::string uuid() const = 0;

    // A negative index or one past the end appends.
    virtual QKDNTrackGroup* addGroupAtIndex(int index) = 0;
    virtual QKDNTrackGroup* group(const std::string& id) = 0;
    virtual QKDNTrackGroup* groupAtIndex(int index) = 0;
    virtual void moveGroupTo(const std::string& id, int index) = 0;
    // The group's tracks stay in the composite.
    virtual void deleteGroup(const std::string& id) = 0;
    virtual const std::vector<QKDNTrackGroup*>& groups() const = 0;

    virtual void setDurationInFrame(long frames) = 0;
    // Rounded up to whole frames.
    virtual void setDuration(double seconds) = 0;
    virtual void setCurrentTime(double seconds) = 0;
    virtual void setCurrentFrame(long frame) = 0;
    virtual bool isComeToEnd() = 0;
    virtual void stepForward() = 0;
    virtual long currentFrame() = 0;
    // Needs the edit's GL context current.
    virtual void draw() = 0;
    // GL texture name of the last drawn image.
    virtual unsigned int outputTexture() = 0;

    // New tracks are in no group until a group receives them.
    virtual QKDNMediaTrack* createMediaTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) = 0;
    virtual QKDNMediaTrack* createMediaTrack(const QKDNResource& resource, double duration,
                                             QKDN_ERROR_CODE* error) = 0;
    // Null with -201 as well when the sticker's template cannot be built.
    virtual QKDNStickerTrack* createStickerTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) = 0;
    virtual QKDNStickerTrack* createStickerTrack(const QKDNResource& resource, double duration,
                                                 QKDN_ERROR_CODE* error) = 0;
    virtual QKDNTextTrack* createTextTrack(double duration, QKDN_ERROR_CODE* error) = 0;
    virtual QKDNAudioTrack* createAudioTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) = 0;
    virtual QKDNAudioTrack* createAudioTrack(const QKDNResource& resource, double duration,
                                             QKDN_ERROR_CODE* error) = 0;
    // A visual track is destroyed at the edit's next draw.
    virtual void deleteTrack(const std::string& id) = 0;
    virtual QKDNTrack* cloneTrack(const std::string& id) = 0;
    // Copies a track of any composite into this one.
    virtual QKDNTrack* cloneTrack(QKDNTrack* source) = 0;
    virtual QKDNTrack* track(const std::string& id) = 0;
    virtual std::map<std::string, QKDNTrack*>& tracks() = 0;

    // The topmost enabled visual track under the point.
    virtual QKDNTrack* hitTest(float x, float y) = 0;
    virtual QKDNTrack* hitTest(float x, float y, QKDNTrackType type) = 0;
    // Every hit, topmost first.
    virtual std::vector<QKDNTrack*> hitTestEx(float x, float y) = 0;
    virtual std::vector<QKDNTrack*> hitTestEx(float x, float y, QKDNTrackType type) = 0;
};

}  // namespace QKEdit
