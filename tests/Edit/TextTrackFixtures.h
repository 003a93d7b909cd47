// Shared by the text track tests: an edit of kW x kH at 30 fps on the
// test's GL context with text tracks in a group, the lit pixels of the
// edit's picture, and text bubble and text animation package folders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/Tracks/QKTextTrackImpl.h"
#include "QKDNEditManager.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

namespace TextFixtures {

// Bounding box of pixels with a colour channel above a threshold; empty
// when none.
struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0 || y1 < y0; }
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};
Box litBox(const std::vector<uint8_t>& rgba, int width, int threshold = 64);
// The largest alpha of the picture.
int maxAlpha(const std::vector<uint8_t>& rgba);

// A text bubble package (module type 6) of width x height: a solid box of
// colour over its whole size and a text asset "txt" whose text box is
// (bx, by, bw, bh) at size fontSize, shown at the composition's origin.
std::string bubblePackage(const TestUtil::TempDir& dir, const std::string& name, const std::string& colour,
                          int width, int height, int bx, int by, int bw, int bh, int fontSize = 40,
                          int frames = 60, bool withTextSource = true);

// A text animation package (module type 8) whose preset fades opacity from
// 0 to 100 % over frames at fps; extra members (each after a comma) go into
// the root.
std::string fadePackage(const TestUtil::TempDir& dir, const std::string& name, int frames = 25, int fps = 25,
                        const std::string& extra = "");

class TextTrackTest : public TestUtil::GLTestFixture {
protected:
    static constexpr int kW = 320;
    static constexpr int kH = 160;

    void SetUp() override;
    void TearDown() override;

    // A text track of 10 s in a group of the root composite.
    QKEdit::QKTextTrackImpl* addText(const std::string& content, double duration = 10);
    // The root composite's picture after one edit draw at seconds.
    std::vector<uint8_t> drawAt(double seconds);

    std::unique_ptr<QKEdit::QKDNEditManager> mEdit;
    QKEdit::QKEditManagerInternal* mInternal = nullptr;
    TestUtil::TempDir mDir;
    std::string mDefaultFont;
};

}  // namespace TextFixtures

namespace TextFixtures {

// A text style package (module type 7).
std::string stylePackage(const TestUtil::TempDir& dir, const std::string& name, const std::string& fill,
                         const std::string& stroke, double width, bool strokeOverFill);

}  // namespace TextFixtures
