// Microseconds per character of the text builder's glyph atlas (shaping,
// outlines, layout and rasterising each character once) for 50, 500 and
// 5000 characters at 40 pixels, without and with a stroke, and of an
// adaptive box text shrinking from 100 pixels until it fits. The outside
// baseline is FreeType's own benchmark on the same font, run here:
// `ftbench -b ci -f 0x2 -s 40` (render, and stroke, one glyph unhinted at
// 40 ppem, in microseconds per glyph).
//
//   bench_text_atlas [font file]      (default DejaVu Sans)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/ProcessUtil.h"
#include "Text/TextBuilder.h"

using namespace Orvanta::Core;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kSample =
    "The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! ";

std::string sampleText(size_t characters) {
    const size_t length = strlen(kSample);
    std::string text;
    for (size_t i = 0; text.size() < characters; ++i) {
        text += kSample[i % length];
    }
    return text;
}

// Mean microseconds of one run of fn, repeated for at least a second.
template <typename Fn>
double timeRuns(Fn fn, int* runs) {
    const auto begin = Clock::now();
    int n = 0;
    do {
        fn();
        ++n;
    } while (Clock::now() - begin < std::chrono::seconds(1) || n < 3);
    *runs = n;
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count() / n;
}

bool runAtlas(TextBuilder& builder, size_t* records) {
    std::vector<TextBuilder::LayoutData> layouts;
    TextBuilder::ImageDataS* atlas = builder.cacheTextureAndLayout(layouts);
    if (!atlas) {
        return false;
    }
    *records = layouts.size();
    free(atlas->pixels);
    delete atlas;
    return true;
}

// ftbench's microseconds per glyph for one test name; negative when absent.
double ftbenchValue(const std::string& output, const std::string& test) {
    // "  Render    5.304 us/op   256373 done"
    size_t at = output.find("  " + test + " ");
    if (at == std::string::npos) {
        return -1;
    }
    return strtod(output.c_str() + at + test.size() + 2, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string font = argc > 1 ? argv[1] : kDefaultFont;

    printf("ftbench -b ci -f 0x2 -s 40 %s ...\n", font.c_str());
    fflush(stdout);
    std::string output;
    if (ProcessUtil::runProgram({"ftbench", "-b", "ci", "-f", "0x2", "-s", "40", font}, &output) != 0) {
        fprintf(stderr, "ftbench failed (bench/text-atlas.sh installs freetype2-demos)\n");
        return 1;
    }
    const double ftRender = ftbenchValue(output, "Render");
    const double ftStroke = ftbenchValue(output, "Stroke");
    printf("ftbench: render %.3f us/glyph, stroke %.3f us/glyph\n\n", ftRender, ftStroke);

    printf("%-30s %10s %12s %10s\n", "atlas at 40 px", "runs", "us/char", "ratio");
    for (size_t count : {50u, 500u, 5000u}) {
        for (float stroke : {0.0f, 2.0f}) {
            TextBuilder builder(sampleText(count), TextBuilder::KeepFace);
            if (!builder.setFontFromFile(font, "", "")) {
                fprintf(stderr, "cannot load %s\n", font.c_str());
                return 1;
            }
            builder.setFontSize(40);
            builder.setStrokeWidth(stroke);
            size_t records = 0;
            int runs = 0;
            double us = timeRuns([&] { runAtlas(builder, &records); }, &runs);
            double perChar = us / static_cast<double>(records);
            // Against FreeType rendering (and stroking) the glyph alone.
            double baseline = stroke > 0 ? ftRender + ftStroke : ftRender;
            char name[64];
            snprintf(name, sizeof(name), "%zu chars%s", count, stroke > 0 ? ", stroke 2" : "");
            printf("%-30s %10d %12.3f %9.2fx\n", name, runs, perChar, perChar / baseline);
            fflush(stdout);
        }
    }

    // A box of 400 x 100 pixels: 200 characters do not fit at 100 pixels;
    // each try lays the text out again at 0.9 of the size.
    TextBuilder box(sampleText(200), TextBuilder::KeepFace);
    box.setFontFromFile(font, "", "");
    box.setFontSize(100);
    box.setTextType(TextBuilder::BoxText);
    box.setTextBox(0, 0, 400, 100);
    box.setAdaptive(true, false);
    size_t records = 0;
    int runs = 0;
    double us = timeRuns([&] { runAtlas(box, &records); }, &runs);
    float size = box.getFontMetrics().size;
    int tries = 0;
    for (float s = 100; s > size + 1e-3f; s *= (s - std::max(0.1f * s, 1.0f)) / s) {
        ++tries;
    }
    ++tries;
    const double perChar = us / (200.0 * tries);
    printf("\n%-30s %10d %12.3f %9.2fx   (%d tries, fits at %.2f px, %.0f us in all)\n",
           "box shrinking from 100 px", runs, perChar, perChar / ftRender, tries, size, us);
    return 0;
}
