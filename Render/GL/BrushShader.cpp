/*
 * Generates the GLSL program that fills a shape with a brush. getBrushShaderFeatures turns a
 * brush's style into a bit set, and the constructor passes that set through the two form methods,
 * which append text for the bits present, then hands both texts to the base class. The vertex text
 * carries the pixel position in vpos; the fragment text maps it to paint space, computes a
 * variable named color from it and writes that with the shape's alpha. Each paint block declares
 * color itself, so a feature set may hold at most one paint bit.
 */
#include "GL/BrushShader.h"

#include "GL/Brush.h"

namespace Orvanta {
namespace Core {

// The base starts with empty texts because the strings are members of this class and do not exist
// yet while it is built. setSource must follow both form calls.
BrushShader::BrushShader(int features) : GLShader("", ""), mFeatures(features) {
    formVertexString();
    formFragmentString();
    setSource(mVertexString, mFragmentString);
    addAttributeBinding("avertex", 0);
    addAttributeBinding("atcoord", 1);
}

BrushShader::~BrushShader() = default;

BrushShader* BrushShader::create(int features) {
    return new BrushShader(features);
}

int BrushShader::getBrushShaderFeatures(Brush* brush, bool antiAlias) {
    // The values added below never contain bit 0x1 and one case runs per call, so adding equals a
    // bitwise or. An anti-aliased linear gradient gives 0x1 + 0x602 = 0x603: paint matrix,
    // colours, linear and anti-aliasing.
    int features = antiAlias ? kFeatureAntiAlias : 0;
    if (!brush) {
        return features;
    }
    switch (brush->getStyle()) {
        case Brush::kStyleSolid:
            features += 0x300;
            break;
        case Brush::kStyleLinear:
            features += 0x602;
            break;
        case Brush::kStyleRadial:
            features += 0x604;
            break;
        case Brush::kStyleSweep:
            features += 0x608;
            break;
        // 0xA20 is stops, colours and complex linear. The paint matrix bit is absent, but
        // formFragmentString declares paintMat for the stops bit as well.
        case Brush::kStyleComplexLinear:
            features += 0xA20;
            break;
        case Brush::kStyleComplexRadial:
            features += 0xA40;
            break;
        case Brush::kStyleComplexSweep:
            features += 0xA80;
            break;
        case Brush::kStyleImagePattern:
            features += 0x1000;
            break;
        default:
            break;
    }
    return features;
}

void BrushShader::formVertexString() {
    mVertexString +=
        "attribute vec3 avertex;\nattribute vec3 atcoord;\nvarying vec2 vtcoord;\nuniform vec2 "
        "viewPort;\nvarying "
        "vec2 vpos;\nuniform mat4 umvp;\nvoid main(){\n";
    // Shape coordinates are pixels with y down; this moves the origin to the centre with y up. In
    // an 800 by 600 viewport (0, 0) becomes (-400, 300). After umvp, vpos turns the result back
    // into pixels with y down, without dividing by w, so it expects a w of 1.
    mVertexString += "vec2 vertex = vec2(avertex.x - viewPort.x * 0.5, viewPort.y * 0.5 - avertex.y);\n";
    mVertexString +=
        "vtcoord = atcoord.xy;\nvec4 position = umvp * vec4(vertex.x, vertex.y, 0.0, 1.0);\nvpos = "
        "vec2((position.x + 1.0) * viewPort.x * 0.5, viewPort.y * 0.5 * (1.0 - position.y));\ngl_Position = "
        "position;\n}\n";
}

void BrushShader::formFragmentString() {
    const int f = mFeatures;
    const bool paintMatrix = (f & (kFeaturePaintMatrix | kFeatureStops | kFeatureImage)) != 0;
    std::string& s = mFragmentString;
    s += "uniform lowp float flip_tex;\n";
    s += "varying vec2 vtcoord;\n";
    s += "varying vec2 vpos;\n";
    if (!(f & kFeatureStencil)) {
        // The nine scalar parameters travel in three vec3 values, and the defines name their
        // slots. The code that fills ufrag must keep this layout.
        s += "uniform vec3 ufrag[3];\n";
        s += "#define extent ufrag[0].xy\n #define strokeMult ufrag[0].z\n#define tex_type "
             "ufrag[1].x\n#define "
             "complexPoint ufrag[1].yz\n#define radius ufrag[2].x\n#define numColors "
             "(int(ufrag[2].y))\n#define "
             "alpha ufrag[2].z\n";
    }
    if (f & kFeatureAntiAlias) {
        // The mask is 0 at vtcoord.x of 0 and 1 and rises towards 0.5. With strokeMult 4, x =
        // 0.125 gives (1 - 0.75) * 4 = 1, so the fade takes the outer eighth on each side.
        s +=
            "#define stroke_mask (min(1.0, (1.0-abs(vtcoord.x*2.0-1.0))*strokeMult) * min(1.0, vtcoord.y))\n";
    }
    if (f & kFeatureColors) {
        s += "uniform vec4 ucolors[21];\n";
    }
    if (f & kFeatureImage) {
        s += "uniform sampler2D tex;\n";
    }
    if (paintMatrix) {
        s += "uniform mat4 paintMat;\n";
    }
    if (f & kFeatureStops) {
        s += "uniform float ucolorStops[21];\n";
    }
    s += "void main(){\n";
    if (paintMatrix) {
        s += "vec2 pt = (paintMat * vec4(vpos, 0, 1.0)).xy;\n";
    }
    if (f & kFeatureLinear) {
        // The point is projected on the gradient's axis and divided by its length. From (0, 0) to
        // (100, 0), a point at x = 25 gives 0.25, which smoothstep eases to about 0.16.
        s +=
            "vec2 r = complexPoint - extent;\n \t\t\t\t\t\t\t\tfloat rl = length(r);\n \t\t\t\t\t\t\t\tfloat "
            "dist = "
            "abs(dot(complexPoint - pt, r) / rl);\n \t\t\t\t\t\t\t\tvec4 color = mix(ucolors[0], ucolors[1], "
            "smoothstep(0.0, 1.0, dist/rl));\n";
    }
    if (f & kFeatureRadial) {
        s += "vec4 color = mix(ucolors[0], ucolors[1], smoothstep(0.0, 1.0, distance(vpos, "
             "complexPoint)/radius));\n";
    }
    if (f & kFeatureSweep) {
        // The constant is 1 / (2 pi), so atan yields -0.5 to 0.5 turns, and subtracting the floor
        // wraps negatives: -0.25 becomes 0.75.
        s += "vec2 sweep = (pt - complexPoint);\n \t\t\t\t\t\t\t   highp float index = atan(sweep.y, "
             "sweep.x) * "
             "0.15915494309; \n \t\t\t\t\t\t\t   vec4 color = mix(ucolors[0], ucolors[1], clamp(index - "
             "floor(index), 0.0, 1.0));\n";
    }
    if (f & kFeatureComplexLinear) {
        // Each pass blends towards the next colour between two neighbouring stops, so array order
        // must be ascending. With stops 0, 0.5 and 1, t = 0.75 first takes colour 1 whole, then
        // mixes half of colour 2.
        s += "vec2 r = complexPoint - extent;\n \t\t\t\t\t\t\t\t float rl = length(r);\n \t\t\t\t\t\t\t\t "
             "float "
             "dist = dot(complexPoint - pt, r) / rl;\n \t\t\t\t\t\t\t\t vec4 color = ucolors[0]; "
             "\n\t\t\t\t\t\t\t\t "
             "for (int i=1; i<numColors; ++i) {\n\t\t\t\t\t\t\t\t color = mix(color, ucolors[i], "
             "smoothstep(ucolorStops[i-1], ucolorStops[i], dist/rl));}\n";
    }
    if (f & kFeatureComplexRadial) {
        // Measures how far the point lies along the ray from the focal point to the circle: half
        // the chord plus the focal offset's projection is the full length. With centre (0, 0),
        // radius 10, focal (6, 0) and point (8, 0) that is 10 - 6 = 4, so position 2 / 4 = 0.5.
        // The focal point must lie inside the circle for the root to stay real.
        s +=
            "vec2 focal = extent;\n \t\t\t\t\t\t\t\t vec2 center = complexPoint;\n \t\t\t\t\t\t\t\t vec2 fd "
            "= focal - "
            "center;\n \t\t\t\t\t\t\t\t vec2 d = focal - pt;\n \t\t\t\t\t\t\t\t vec2 dn = "
            "normalize(vec2(-d.y, "
            "d.x));\n \t\t\t\t\t\t\t\t float center_to_line_dist = dot(fd, dn) / length(dn);\n "
            "\t\t\t\t\t\t\t\t "
            "float fd_on_proj_d_dist = dot(fd, d) / length(d);\n \t\t\t\t\t\t\t\t float cut_line_length = "
            "sqrt(radius * radius - center_to_line_dist * center_to_line_dist) + fd_on_proj_d_dist;\n "
            "\t\t\t\t\t\t\t\t vec4 color = ucolors[0];\n \t\t\t\t\t\t\t\t for (int i=1; i<numColors; ++i) "
            "{\n\t\t\t\t\t\t\t\t color = mix(color, ucolors[i], smoothstep(ucolorStops[i-1], ucolorStops[i], "
            "min(1.0, length(d)/cut_line_length ))); }\n";
    }
    if (f & kFeatureComplexSweep) {
        s += "vec2 sweep = (pt - complexPoint);\n \t\t\t\t\t\t\t\thighp float index = atan(sweep.y, sweep.x) "
             "* "
             "0.15915494309; \n \t\t\t\t\t\t\t\tvec4 color = ucolors[0];\n \t\t\t\t\t\t\t\tfor (int i=1; "
             "i<numColors; ++i) {\n\t\t\t\t\t\t\t\tcolor = mix(color, ucolors[i], "
             "smoothstep(ucolorStops[i-1], "
             "ucolorStops[i], clamp(index - floor(index), 0.0, 1.0)));\n }\n";
    }
    if (f & kFeatureSolid) {
        s += "vec4 color = ucolors[0];\n";
    }
    if (f & kFeatureImage) {
        // mod repeats the tile every extent pixels. A flip_tex of 1 samples at 1 - t.y; -1 gives
        // -(1 - t.y) + 1 = t.y.
        s += "vec2 t = mod(pt, extent) / extent; vec4 color = texture2D(tex, vec2(t.x, (1.0 - t.y) * "
             "sign(flip_tex) + step(flip_tex, 0.0)));\n";
    }
    if (f & kFeatureAntiAlias) {
        s += "gl_FragColor = vec4(color.rgb, color.a * stroke_mask * alpha);\n";
    } else if (f & kFeatureStencil) {
        s += "gl_FragColor = vec4(1.0);\n";
    } else {
        s += "gl_FragColor = vec4(color.rgb, alpha);\n";
    }
    s += "}\n\n";
}

}  // namespace Core
}  // namespace Orvanta
