// Maps a layer's local time to the source time it shows, both in seconds:
// unchanged, through a per-frame table (given, or integrated from a speed
// curve), or frozen at one time.
#pragma once

#include <cstdint>
#include <vector>

#include <rapidjson/fwd.h>

namespace Orvanta {
namespace Core {

class Path;
class RenderLayer;

class TimeRemapper {
public:
    enum RemapType : int32_t {
        RemapNone = 0,
        RemapSpeedCurve = 1,
        RemapTable = 2,
        RemapFreezeFrame = 3,
        RemapFreezeBeginning = 4,
        RemapFreezeEnd = 5,
    };

    explicit TimeRemapper(double fps);
    // Deep: the speed curve is duplicated, the table copied.
    TimeRemapper(const TimeRemapper& other);
    TimeRemapper& operator=(const TimeRemapper& other);
    virtual ~TimeRemapper();

    // Back to type 0 with an empty table; the frame rate stays.
    void resetRemap();

    int32_t getRemapType() const { return mType; }
    double getFps() const { return mFps; }
    double getDuration() const { return mDuration; }
    // Owned by the remapper; null unless built from a curve.
    Path* getSpeedCurve() const { return mSpeedCurve; }
    long getStartFrame() const { return mStartFrame; }
    const std::vector<double>& getTable() const { return mTable; }

    void freezeFrame(const double& t);
    void freezeBeginning(const double& t);
    void freezeEnd(const double& t);

    // A per-frame table of source seconds from startFrame on.
    void updateAnimationData(std::vector<double>& table, long startFrame);
    // A remap document {"index", "value"}, clipped to the span of the layer
    // when one is given.
    void updateAnimationData(const rapidjson::Value& remap, RenderLayer* layer);
    // One table entry per output frame, integrated from a speed curve over
    // duration source seconds from start, limited to maxTime; speeds above
    // 1 are scaled towards 1 by ratio.
    void updateTimeStretchCurve(Path& curve, double ratio, double duration, double start, double maxTime);
    void updateTimeStretchCurve(Path& curve, const double& duration);

    // Playing time of duration source seconds under the curve.
    static double MapDurationWithStretchCurve(Path* curve, double ratio, const double& duration, double fps);
    static double MapDurationWithStretchCurve(Path* curve, const double& duration, double fps);
    // count samples of the curve's y across its width; fewer when the
    // segments end first.
    static std::vector<float> computeYForPath(Path* curve, long count);

    double map2Seconds(const double& t) const;
    long map2Frame(const double& t) const;
    // Fits an existing table to a new duration.
    void setDuration(const double& d);

private:
    // "index" (0 unless an integer) and the numbers of "value" of a remap
    // object; false when "value" is not an array.
    static bool readRemapDocument(const rapidjson::Value& remap, long& index, std::vector<double>& values);
    // Type 2 with the current table and start frame.
    void finishTable();

    int32_t mType = RemapNone;
    double mFreezeTime = 0;
    Path* mSpeedCurve = nullptr;
    double mFps;
    double mDuration = 0;
    long mStartFrame = 0;
    std::vector<double> mTable;
};

}  // namespace Core
}  // namespace Orvanta
