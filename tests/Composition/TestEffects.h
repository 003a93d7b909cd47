// Effects of the tests, registered by the tests under names of their own.
#pragma once

#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffect.h"
#include "Composition/RenderEffectManager.h"
#include "GL/Driver.h"
#include "support/RegistryEntryGuard.h"

namespace CompositionTest {

using Orvanta::Core::GLTexture;
using Orvanta::Core::LayerSizeExtendData;
using Orvanta::Core::RenderEffect;
using Orvanta::Core::RenderLayer;
using Orvanta::Core::RenderManager;
using Orvanta::Core::TimeUnit;

// Records what it was drawn with; grows the layer when asked to.
class RecordingEffect : public RenderEffect {
public:
    explicit RecordingEffect(RenderLayer* layer) : RenderEffect(layer) {}
    RecordingEffect(RenderManager* manager, bool own) : RenderEffect(manager, own) {}
    // Copies the name and the growth only: a copy starts with empty inputs and viewports and with
    // both flags false, so its records hold just its own draws.
    RecordingEffect(const RecordingEffect& other)
        : RenderEffect(other), mName(other.mName), mGrow(other.mGrow), mOffset(other.mOffset) {}

    std::string matchName() const override { return mName; }
    // Sets loaded even when there is no "grow". A "grow" that isn't an array of exactly four is
    // ignored and the earlier growth stays; the first two entries have to be integers, as GetInt
    // requires.
    void loadFromJson(const rapidjson::Value& json, Orvanta::Core::Config*) override {
        loaded = true;
        auto grow = json.FindMember("grow");
        if (grow != json.MemberEnd() && grow->value.IsArray() && grow->value.Size() == 4) {
            setGrowth(grow->value[0].GetInt(), grow->value[1].GetInt(), grow->value[2].GetFloat(),
                      grow->value[3].GetFloat());
        }
    }
    void setName(const std::string& name) { mName = name; }
    void setGrowth(int dx, int dy, float ox, float oy) {
        mGrow.set(dx, dy);
        mOffset.set(ox, oy);
    }

    void prepareForFrame(const TimeUnit& time) override {
        // Writes the growth into the parent's size data before the base class prepares; an effect
        // without a parent has nowhere to write it.
        if (mParent && (mGrow.x != 0 || mGrow.y != 0)) {
            willExtendLayerSize(mParent->layerSizeExtendData(), time.frame(false));
        }
        RenderEffect::prepareForFrame(time);
    }
    bool willExtendLayerSize(LayerSizeExtendData& data, long) override {
        if (mGrow.x == 0 && mGrow.y == 0) {
            return false;
        }
        // Growth (10, 4) on a previous size of (100, 50) gives a final size of (110, 54).
        // totalOffset adds up over calls, while stepOffset holds this effect's offset alone.
        data.finalSize = data.previousSize + mGrow;
        data.totalOffset = data.totalOffset + mOffset;
        data.stepOffset = mOffset;
        return true;
    }
    void drawSelf(GLTexture input, const TimeUnit&) override {
        inputs.push_back(input.id);
        // Entries 2 and 3 of GL_VIEWPORT are width and height; the origin is not recorded. Nothing
        // is drawn, so the output's pixels say nothing about this effect.
        GLint viewport[4] = {0, 0, 0, 0};
        Orvanta::Core::Driver::GL()->glGetIntegerv(GL_VIEWPORT, viewport);
        viewports.push_back(Orvanta::Core::Vec2i(viewport[2], viewport[3]));
    }
    bool hasAnimation() override { return animated; }

    std::vector<uint32_t> inputs;
    std::vector<Orvanta::Core::Vec2i> viewports;
    bool loaded = false;
    bool animated = false;

private:
    std::string mName = "TEST_Recording";
    Orvanta::Core::Vec2i mGrow;
    Orvanta::Core::Vec2 mOffset;
};

using TestUtil::RegistryEntryGuard;

}  // namespace CompositionTest
