package com.morvane.qkedit.test;

import com.morvane.qkedit.QKComposite;
import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKEffect;
import com.morvane.qkedit.QKMediaTrack;
import com.morvane.qkedit.QKRenderTrack;
import com.morvane.qkedit.QKResource;
import com.morvane.qkedit.QKTrackGroup;
import com.morvane.qkedit.task.QKRenderEditTask;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Effects of a loaded edit document found again by track and id, and their
 * timing, resources, filter alpha and generic attributes.
 */
public class EffectTest implements AutoCloseable {
    private static final int EDIT = 1;
    private static final int SIZE = 64;
    private static final int FPS = 30;

    private static final int TRANSITION = 0;
    private static final int TEXT_ANIMATION = 3;
    private static final int FILTER = 4;
    private static final int ANIMATION = 5;
    private static final int VIDEO_EFFECT = 6;
    private static final int TRACK_ANIMATION = 7;
    private static final int GENERIC = 8;

    private static final int MULTIPLE_COLOR_KEY = 4;

    private final Fixtures mFixtures;
    private final long mOptions;
    private final long mContext;
    private final Map<String, Path> mPackages = new LinkedHashMap<>();
    private final Path mStripes;
    private final Path mClip;

    public EffectTest() throws Exception {
        mFixtures = new Fixtures();
        mOptions = QKEditOptions.nCreateEditOptions(SIZE, SIZE, FPS, 100, null, false, 300);
        mContext = QKRenderEditTask.nCreateGLContext(SIZE, SIZE);
        Check.isTrue(mContext != 0 && QKRenderEditTask.nGLContextMakeCurrent(mContext), "GL context current");
        // Red, green and blue columns of 21, 21 and 22 pixels.
        mStripes = mFixtures.path("stripes.png");
        Fixtures.ffmpeg("-f", "lavfi", "-i", "color=c=black:size=" + SIZE + "x" + SIZE + ":rate=1", "-frames:v", "1",
                "-vf", "format=rgb24,geq=r='if(lt(X,21),255,0)':g='if(between(X,21,41),255,0)':b='if(gte(X,42),255,0)'",
                mStripes.toString());
        mClip = mFixtures.mp4("clip.mp4", SIZE, SIZE, 2.0, FPS);
        writePackages();
    }

    @Override
    public void close() throws java.io.IOException {
        QKRenderEditTask.nGLContextDoneUse(mContext);
        QKEditOptions.nDeleteEditOptions(mOptions);
        mFixtures.close();
    }

    // ---- packages ----

    private static String solid(String key, String colour) {
        return "{\"type\":4,\"key\":\"" + key + "\",\"name\":\"" + colour + "\",\"size\":[" + SIZE + "," + SIZE + "]}";
    }

    private static String layer(String uuid, String key, int frames) {
        return "{\"type\":1,\"uuid\":\"" + uuid + "\",\"source\":\"" + key + "\",\"range\":[0," + frames + "]}";
    }

    /** A package of one 30-frame composition at 30 fps (one second). */
    private void writePackage(String name, int moduleType, String assets, String layers, String extra)
            throws java.io.IOException {
        Path folder = mFixtures.path(name);
        Files.createDirectories(folder);
        String config = "{\"mod_type\":" + moduleType + ",\"uuid\":\"pkg-" + name + "\",\"type\":1,\"fps\":30,"
                + "\"main\":\"main\",\"assets\":[" + assets + "],\"comps\":[{\"name\":\"main\",\"fps\":30,"
                + "\"size\":[" + SIZE + "," + SIZE + "],\"duration\":30,\"layers\":[" + layers + "]}]" + extra + "}";
        Files.writeString(folder.resolve("config.json"), config);
        mPackages.put(name, folder);
    }

    private void writePackages() throws java.io.IOException {
        writePackage("warm", 2, solid("tint", "#FFFF8C00"), layer("tint", "tint", 30), "");
        writePackage("cool", 2, solid("tint", "#FF0040FF"), layer("tint", "tint", 30), "");
        writePackage("zoom", 4, solid("paper", "#FFFFFFFF") + "," + solid("ph", "#FF808080"),
                layer("paper", "paper", 30) + "," + layer("picture", "ph", 30), ",\"videoanim\":{\"asset\":\"ph\"}");
        writePackage("card", 3, solid("ph", "#FF808080"), layer("card", "ph", 30), ",\"videoeff\":{\"asset\":\"ph\"}");
        String half = "\"a\":[32,32,0],\"s\":[1,1,1],\"r\":0";
        writePackage("slide", 5, "", "", ",\"size\":[" + SIZE + "," + SIZE + "],"
                + "\"trackanim\":{\"asset_size\":[" + SIZE + "," + SIZE + "],\"follow_type\":1,\"time_extend\":3},"
                + "\"transform\":{\"index\":0,\"value\":[{" + half + ",\"p\":[0,32,0],\"t\":0.0},{" + half
                + ",\"p\":[32,32,0],\"t\":1.0}]}");
        writePackage("sticker", 66, solid("red", "#FFFF0000"), layer("red", "red", 30), "");
        // A text animation: opacity 0 to 100 over its 30 frames.
        Path text = mFixtures.path("fade");
        Files.createDirectories(text);
        StringBuilder values = new StringBuilder();
        for (int i = 0; i <= 30; i++) values.append(i > 0 ? "," : "").append(100.0 * i / 30);
        Files.writeString(text.resolve("config.json"), "{\"mod_type\":8,\"uuid\":\"pkg-fade\",\"fps\":30,"
                + "\"duration\":30,\"main\":\"main\",\"comps\":[{\"name\":\"main\",\"size\":[100,100],\"duration\":30}],"
                + "\"text_anim\":{\"animator\":[{\"opacity\":{\"index\":0,\"value\":[" + values + "]}}]}}");
        mPackages.put("fade", text);
    }

    /** The resource entries of the document for every package, keyed "pk_" + name. */
    private String resourceEntries() {
        Map<String, Integer> types = Map.of("warm", 9, "cool", 9, "zoom", 11, "card", 12, "slide", 13,
                "sticker", 5, "fade", 8);
        List<String> entries = new ArrayList<>();
        for (Map.Entry<String, Path> p : mPackages.entrySet()) {
            entries.add("{\"type\":" + types.get(p.getKey()) + ",\"link_id\":\"pk_" + p.getKey() + "\",\"path\":\""
                    + p.getValue() + "\"}");
        }
        return "[" + String.join(",", entries) + "]";
    }

    // ---- documents ----

    /** The JSON object of one effect: the base block, then the kind's own. */
    private static String effect(String id, int type, double start, double duration, String kind) {
        return "{\"base\":{\"uuid\":\"" + id + "\",\"type\":" + type + ",\"start\":" + start + ",\"dur\":" + duration
                + ",\"fo_type\":0,\"ext_type\":0,\"speed\":1.0}," + kind + "}";
    }

    static String filter(String id, String pack) {
        return effect(id, FILTER, 0, 1, "\"filter\":{\"alpha\":1.0,\"pack\":\"" + pack + "\"}");
    }

    static String animation(String id) {
        return effect(id, ANIMATION, 0, 1, "\"anim\":{\"pack\":\"pk_zoom\"}");
    }

    static String videoEffect(String id) {
        return effect(id, VIDEO_EFFECT, 0, 1, "\"v_eff\":{\"pack\":\"pk_card\"}");
    }

    static String trackAnimation(String id) {
        return effect(id, TRACK_ANIMATION, 0, 1, "\"t_anim\":{\"pack\":\"pk_slide\"}");
    }

    static String textAnimation(String id) {
        return effect(id, TEXT_ANIMATION, 0, 1, "\"t_anim\":{\"pack\":\"pk_fade\"}");
    }

    static String generic(String id, int genericType) {
        return effect(id, GENERIC, 0, 2, "\"gen\":{\"g_type\":" + genericType + ",\"attr\":{}}");
    }

    /** Effect lists to add to the tracks of a document, by track id and document key. */
    private static final class Additions {
        final Map<String, Map<String, List<String>>> mLists = new LinkedHashMap<>();

        Additions add(String trackId, String key, String effect) {
            mLists.computeIfAbsent(trackId, k -> new LinkedHashMap<>()).computeIfAbsent(key, k -> new ArrayList<>())
                    .add(effect);
            return this;
        }

        String json() {
            List<String> tracks = new ArrayList<>();
            for (Map.Entry<String, Map<String, List<String>>> t : mLists.entrySet()) {
                List<String> keys = new ArrayList<>();
                for (Map.Entry<String, List<String>> k : t.getValue().entrySet()) {
                    keys.add("\"" + k.getKey() + "\":[" + String.join(",", k.getValue()) + "]");
                }
                tracks.add("\"" + t.getKey() + "\":{" + String.join(",", keys) + "}");
            }
            return "{" + String.join(",", tracks) + "}";
        }
    }

    // The effect lists go into each track's "base" block under the list's
    // key ("t_anims" into the text track's "text_o"), the packages into the
    // resources.
    private static final String SPLICE = String.join("\n",
            "import json, sys",
            "spec = json.load(sys.stdin)",
            "doc = spec['doc']",
            "lists = {'g_eff': 'gens', 'f_eff': 'filters', 'v_eff': 'v_effs', 'va_eff': 'anims', 'ta_eff': 't_anims'}",
            "comps = [doc['base']] + doc.get('composite', [])",
            "found = set()",
            "for comp in comps:",
            "    for track in comp.get('tracks', []):",
            "        base = track.get('base', {})",
            "        add = spec['add'].get(base.get('id'))",
            "        if add is None: continue",
            "        found.add(base['id'])",
            "        for key, effects in add.items():",
            "            if key == 't_anims': track['text_o']['t_anims']['t_anims'] = effects",
            "            else: base[key] = {lists[key]: effects}",
            "missing = set(spec['add']) - found",
            "if missing: sys.exit('tracks not in the document: %s' % sorted(missing))",
            "doc['resources'] = doc.get('resources', []) + spec['resources']",
            "print(json.dumps(doc))");

    /** The edit's document with the effects added, loaded into a new edit. */
    private long reload(long edit, Additions additions) throws Exception {
        String spec = "{\"doc\":" + QKEditManager.nToJson(edit) + ",\"add\":" + additions.json() + ",\"resources\":"
                + resourceEntries() + "}";
        Fixtures.Result r = Fixtures.run(Arrays.asList("python3", "-c", SPLICE), spec);
        Check.equal(0, r.status, "splice: " + r.output);
        long loaded = QKEditManager.nCreateEditManagerFromJson(mOptions, r.output.trim());
        Check.isTrue(loaded != 0, "document loaded");
        return loaded;
    }

    /** The id of a track just made; the track must exist. */
    private static String idOf(long edit, long track) {
        Check.isTrue(track != 0, "track made");
        return Documents.trackId(edit, track);
    }

    private static String trackJson(long edit, String trackId) {
        String json = QKEditManager.nToJson(edit);
        int at = json.indexOf("\"id\":\"" + trackId + "\"");
        Check.isTrue(at >= 0, "track " + trackId + " in the document");
        return json.substring(at);
    }

    private static double number(String json, String key) {
        Matcher m = Pattern.compile("\"" + key + "\":(-?[0-9.eE+-]+)").matcher(json);
        Check.isTrue(m.find(), key + " in " + json);
        return Double.parseDouble(m.group(1));
    }

    // ---- lookup ----

    public void testLookupFollowsTheEffectTypeTable() throws Exception {
        long built = QKEditManager.nCreateEditManager(mOptions);
        long loaded = 0;
        try {
            String media = idOf(built, QKEditManager.nCreateMediaTrack(built, mStripes.toString()));
            String sticker = idOf(built,
                    QKEditManager.nCreateStickerTrack(built, mPackages.get("sticker").toString(), 1.0));
            String text = idOf(built, QKEditManager.nCreateTextTrack(built, 1.0));
            String audio = idOf(built,
                    QKEditManager.nCreateAudioTrack(built, mFixtures.wav("tone.wav", 44100, 1, 0.5).toString(), 0.5));
            long composite = QKEditManager.nCreateComposite(built, 32, 32, 30);
            String compositeId = QKComposite.nCompositeId(composite);
            String inner = idOf(built,
                    QKComposite.nCreateMediaTrack(built, compositeId, mStripes.toString()));
            Path fade = mFixtures.path("cross");
            Files.createDirectories(fade);
            Files.writeString(fade.resolve("config.json"), "{\"mod_type\":1,\"uuid\":\"pkg-cross\",\"type\":1,"
                    + "\"fps\":30,\"main\":\"main\",\"assets\":[" + solid("one", "#FFFFFFFF") + "," + solid("two", "#FF000000")
                    + "],\"comps\":[{\"name\":\"main\",\"fps\":30,\"size\":[64,64],\"duration\":30,\"layers\":["
                    + layer("second", "two", 30) + "," + layer("first", "one", 30) + "]}],"
                    + "\"transition\":{\"first\":\"one\",\"second\":\"two\"}}");
            Check.isTrue(QKRenderTrack.nSetTransition(built, EDIT, media, fade.toString(), 0.5), "transition set");

            loaded = reload(built, new Additions()
                    .add(media, "f_eff", filter("m_filter", "pk_warm"))
                    .add(media, "va_eff", animation("m_anim"))
                    .add(media, "v_eff", videoEffect("m_video"))
                    .add(media, "g_eff", generic("m_gen", MULTIPLE_COLOR_KEY))
                    .add(media, "ta_eff", trackAnimation("m_track_anim"))
                    .add(sticker, "ta_eff", trackAnimation("s_track_anim"))
                    .add(sticker, "f_eff", filter("s_filter", "pk_warm"))
                    .add(text, "t_anims", textAnimation("t_text_anim"))
                    .add(inner, "f_eff", filter("c_filter", "pk_cool")));
            Check.isTrue(QKRenderTrack.nHasTransition(loaded, EDIT, media), "the transition came back");
            Matcher tran = Pattern.compile("\"tran\":\\{\"base\":\\{\"uuid\":\"([^\"]+)\"")
                    .matcher(trackJson(loaded, media));
            Check.isTrue(tran.find(), "transition uuid in the document");
            String transitionId = tran.group(1);

            Object[][] cases = {
                {media, "m_filter", FILTER, true},
                {media, "m_anim", ANIMATION, true},
                {media, "m_video", VIDEO_EFFECT, true},
                {media, "m_gen", GENERIC, true},
                {sticker, "s_track_anim", TRACK_ANIMATION, true},
                {sticker, "s_filter", FILTER, true},
                {text, "t_text_anim", TEXT_ANIMATION, true},
                // Only a sticker track's track animations are looked up.
                {media, "m_track_anim", TRACK_ANIMATION, false},
                // Only a text track has text animations.
                {sticker, "t_text_anim", TEXT_ANIMATION, false},
                {sticker, "s_track_anim", TEXT_ANIMATION, false},
                {media, "m_filter", TEXT_ANIMATION, false},
                // Transitions and other types are never looked up.
                {media, transitionId, TRANSITION, false},
                {media, "m_filter", TRANSITION, false},
                {media, "m_filter", 1, false},
                {media, "m_filter", 2, false},
                {media, "m_filter", 9, false},
                {media, "m_filter", -1, false},
                // An id of another kind, another track or none.
                {media, "m_filter", ANIMATION, false},
                {media, "m_anim", FILTER, false},
                {sticker, "m_filter", FILTER, false},
                {media, "no-such-effect", FILTER, false},
                {"no-such-track", "m_filter", FILTER, false},
                {audio, "m_filter", FILTER, false},
                {inner, "c_filter", FILTER, false},
            };
            for (Object[] c : cases) {
                String what = Arrays.toString(c);
                long handle = QKEffect.nGetNativeEffect(loaded, (String) c[0], (String) c[1], (Integer) c[2]);
                if ((Boolean) c[3]) {
                    Check.isTrue(handle != 0, what + " found");
                    Check.equal(c[1], QKEffect.nGetEffectId(handle), what + " id");
                    Check.equal(c[2], QKEffect.nEffectType(handle), what + " type");
                    Check.equal(handle, QKEffect.nGetNativeEffect(loaded, (String) c[0], (String) c[1], (Integer) c[2]),
                            what + " same handle again");
                } else {
                    Check.equal(0L, handle, what);
                }
            }
            // A composite handle finds the tracks of that composite only.
            long innerComposite = QKEditManager.nComposite(loaded, compositeId);
            Check.isTrue(innerComposite != 0, "composite of the loaded edit");
            long inComposite = QKEffect.nGetNativeEffect(innerComposite, inner, "c_filter", FILTER);
            Check.isTrue(inComposite != 0, "found through the composite handle");
            Check.equal("c_filter", QKEffect.nGetEffectId(inComposite), "composite effect id");
            Check.equal(0L, QKEffect.nGetNativeEffect(innerComposite, media, "m_filter", FILTER),
                    "a root track through the composite");
            // Missing owner or strings.
            Check.equal(0L, QKEffect.nGetNativeEffect(0, media, "m_filter", FILTER), "zero owner");
            Check.equal(0L, QKEffect.nGetNativeEffect(loaded, null, "m_filter", FILTER), "null track id");
            Check.equal(0L, QKEffect.nGetNativeEffect(loaded, media, null, FILTER), "null effect id");
            Check.equal(0L, QKEffect.nGetNativeEffect(built, media, "m_filter", FILTER), "the edit without effects");
            Check.equal(0L, QKEffect.nGetNativeEffect(mOptions, media, "m_filter", FILTER), "an options handle");
        } finally {
            if (loaded != 0) QKEditManager.nDestroy(loaded);
            QKEditManager.nDestroy(built);
        }
    }

    // ---- timing ----

    public void testTimingOfAClipAtDoubleSpeedIsInDisplaySeconds() throws Exception {
        long built = QKEditManager.nCreateEditManager(mOptions);
        long loaded = 0;
        try {
            String clip = idOf(built, QKEditManager.nCreateMediaTrack(built, mClip.toString()));
            String still = idOf(built, QKEditManager.nCreateMediaTrack(built, mStripes.toString()));
            QKMediaTrack.nSetSpeed(built, EDIT, clip, 2.0);
            // Stored in source seconds: start 1.0 and duration 0.8 of the clip.
            loaded = reload(built, new Additions()
                    .add(clip, "f_eff", effect("c_filter", FILTER, 1.0, 0.8, "\"filter\":{\"alpha\":1.0,\"pack\":\"pk_warm\"}"))
                    .add(clip, "g_eff", generic("c_gen", MULTIPLE_COLOR_KEY))
                    .add(still, "f_eff", filter("s_filter", "pk_warm")));
            long e = QKEffect.nGetNativeEffect(loaded, clip, "c_filter", FILTER);
            Check.isTrue(e != 0, "clip filter");
            Check.near(0.5, QKEffect.nStartTime(e), 1e-9, "start in display seconds");
            Check.near(0.4, QKEffect.nDuration(e), 1e-9, "duration in display seconds");
            QKEffect.nSetStartTime(e, 0.25);
            QKEffect.nSetDuration(e, 0.5);
            Check.near(0.25, QKEffect.nStartTime(e), 1e-9, "start set");
            Check.near(0.5, QKEffect.nDuration(e), 1e-9, "duration set");
            String saved = trackJson(loaded, clip);
            saved = saved.substring(saved.indexOf("\"uuid\":\"c_filter\""));
            Check.near(0.5, number(saved, "start"), 1e-9, "stored start in source seconds");
            Check.near(1.0, number(saved, "dur"), 1e-9, "stored duration in source seconds");

            Check.equal(0, QKEffect.nFollowType(e), "follow type");
            Check.equal(0, QKEffect.nExtendType(e), "extend type");
            QKEffect.nSetExtendType(e, 2);
            Check.equal(2, QKEffect.nExtendType(e), "extend type set");
            QKEffect.nSetFollowType(e, 3);
            Check.equal(3, QKEffect.nFollowType(e), "follow type set");
            Check.near(0.0, QKEffect.nStartTime(e), 1e-9, "whole track starts at 0");
            QKEffect.nSetFollowType(e, 0);

            // The package lasts one second: one cycle of 0.25 display seconds
            // is 0.5 source seconds, so the effect runs at twice its speed.
            long resource = QKEffect.nFilterResource(e);
            Check.near(1.0, QKResource.nDuration(resource), 1e-9, "package duration");
            Check.near(1.0f, QKEffect.nSpeed(e), 0, "speed");
            Check.near(0.5, QKEffect.nDurationOfOneCycle(e), 1e-9, "one cycle at speed 1 on the clip");
            QKEffect.nSetDurationOfOneCycle(e, 0.25);
            Check.near(2.0f, QKEffect.nSpeed(e), 1e-6, "speed from the cycle");
            Check.near(0.25, QKEffect.nDurationOfOneCycle(e), 1e-9, "cycle set");
            QKEffect.nSetDurationOfOneCycle(e, 0);
            QKEffect.nSetDurationOfOneCycle(e, -1);
            Check.near(0.25, QKEffect.nDurationOfOneCycle(e), 1e-9, "cycles of zero or less ignored");
            QKEffect.nSetSpeed(e, 1.5f);
            Check.near(1.5f, QKEffect.nSpeed(e), 0, "speed set");

            long s = QKEffect.nGetNativeEffect(loaded, still, "s_filter", FILTER);
            QKEffect.nSetDurationOfOneCycle(s, 0.5);
            Check.near(2.0f, QKEffect.nSpeed(s), 1e-6, "speed on the still");
            Check.near(0.5, QKEffect.nDurationOfOneCycle(s), 1e-9, "cycle on the still");

            // A generic effect has no package: no cycle.
            long g = QKEffect.nGetNativeEffect(loaded, clip, "c_gen", GENERIC);
            Check.isTrue(g != 0, "generic effect");
            QKEffect.nSetDurationOfOneCycle(g, 0.5);
            Check.near(0.0, QKEffect.nDurationOfOneCycle(g), 0, "no cycle without a package");
            Check.near(1.0f, QKEffect.nSpeed(g), 0, "speed unchanged");

            Check.near(1.0f, QKEffect.nSpeed(0), 0, "speed of a zero handle");
            Check.near(0.0, QKEffect.nStartTime(0), 0, "start of a zero handle");
        } finally {
            if (loaded != 0) QKEditManager.nDestroy(loaded);
            QKEditManager.nDestroy(built);
        }
    }

    // ---- resources ----

    public void testResourceSettersCheckHandlesKindAndType() throws Exception {
        long built = QKEditManager.nCreateEditManager(mOptions);
        long loaded = 0;
        List<Long> resources = new ArrayList<>();
        try {
            String media = idOf(built, QKEditManager.nCreateMediaTrack(built, mStripes.toString()));
            String sticker = idOf(built,
                    QKEditManager.nCreateStickerTrack(built, mPackages.get("sticker").toString(), 1.0));
            String text = idOf(built, QKEditManager.nCreateTextTrack(built, 1.0));
            loaded = reload(built, new Additions()
                    .add(media, "f_eff", filter("f", "pk_warm"))
                    .add(media, "va_eff", animation("a"))
                    .add(media, "v_eff", videoEffect("v"))
                    .add(media, "g_eff", generic("g", MULTIPLE_COLOR_KEY))
                    .add(sticker, "ta_eff", trackAnimation("t"))
                    .add(text, "t_anims", textAnimation("x")));
            long f = QKEffect.nGetNativeEffect(loaded, media, "f", FILTER);
            long a = QKEffect.nGetNativeEffect(loaded, media, "a", ANIMATION);
            long v = QKEffect.nGetNativeEffect(loaded, media, "v", VIDEO_EFFECT);
            long g = QKEffect.nGetNativeEffect(loaded, media, "g", GENERIC);
            long t = QKEffect.nGetNativeEffect(loaded, sticker, "t", TRACK_ANIMATION);
            long x = QKEffect.nGetNativeEffect(loaded, text, "x", TEXT_ANIMATION);
            long[] effects = {f, a, v, t, x};
            for (long e : effects) Check.isTrue(e != 0, "effect found");

            // One resource of each package type, in the order of the effects.
            String[] names = {"cool", "zoom", "card", "slide", "fade"};
            int[] types = {9, 11, 12, 13, 8};
            long[] fresh = new long[names.length];
            for (int i = 0; i < names.length; i++) {
                fresh[i] = QKResource.nCreate(mPackages.get(names[i]).toString(), types[i]);
                resources.add(fresh[i]);
                Check.isTrue(QKResource.nIsValid(fresh[i]), names[i] + " valid");
            }
            interface Setter { boolean set(long effect, long resource); }
            interface Getter { long get(long effect); }
            Setter[] setters = {QKEffect::nSetFilterResource, QKEffect::nSetAnimationResource,
                QKEffect::nSetVideoEffectResource, QKEffect::nSetTrackAnimationResource,
                QKEffect::nSetTextAnimationResource};
            Getter[] getters = {QKEffect::nFilterResource, QKEffect::nAnimationResource,
                QKEffect::nVideoEffectResource, QKEffect::nTrackAnimationResource, QKEffect::nTextAnimationResource};
            String[] loadedNames = {"warm", "zoom", "card", "slide", "fade"};

            long invalid = QKResource.nCreate(mFixtures.path("no-such-package").toString(), 9);
            resources.add(invalid);
            for (int i = 0; i < setters.length; i++) {
                long own = getters[i].get(effects[i]);
                Check.isTrue(own != 0, names[i] + ": resource from the document");
                Check.equal(mPackages.get(loadedNames[i]).toString(), QKResource.nResourcePath(own),
                        names[i] + ": path from the document");
                Check.equal(types[i], QKResource.nResourceType(own), names[i] + ": type");
                for (int j = 0; j < setters.length; j++) {
                    if (j == i) continue;
                    // A resource of another type, and an effect of another kind.
                    Check.isTrue(!setters[i].set(effects[i], fresh[j]), names[i] + " refuses type " + types[j]);
                    Check.isTrue(!setters[i].set(effects[j], fresh[i]), names[i] + " setter on kind " + j);
                    Check.equal(0L, getters[i].get(effects[j]), names[i] + " getter on kind " + j);
                }
                Check.isTrue(!setters[i].set(g, fresh[i]), names[i] + " setter on a generic effect");
                Check.equal(0L, getters[i].get(g), names[i] + " getter on a generic effect");
                Check.isTrue(!setters[i].set(0, fresh[i]), names[i] + " zero effect");
                Check.isTrue(!setters[i].set(effects[i], 0), names[i] + " zero resource");
                Check.isTrue(!setters[i].set(effects[i], loaded), names[i] + " an edit as resource");
                Check.equal(0L, getters[i].get(0), names[i] + " getter of zero");
                Check.equal(mPackages.get(loadedNames[i]).toString(), QKResource.nResourcePath(getters[i].get(effects[i])),
                        names[i] + ": resource unchanged by the refusals");
                Check.isTrue(setters[i].set(effects[i], fresh[i]), names[i] + " set");
                Check.equal(mPackages.get(names[i]).toString(), QKResource.nResourcePath(getters[i].get(effects[i])),
                        names[i] + ": new resource");
            }
            // The model refuses an invalid filter resource.
            Check.isTrue(!QKEffect.nSetFilterResource(f, invalid), "invalid resource");
            Check.equal(mPackages.get("cool").toString(), QKResource.nResourcePath(QKEffect.nFilterResource(f)),
                    "resource unchanged by an invalid one");
            // A type-11 resource on a filter: false, resource unchanged.
            Check.isTrue(!QKEffect.nSetFilterResource(f, fresh[1]), "type 11 on a filter");
            Check.equal(9, QKResource.nResourceType(QKEffect.nFilterResource(f)), "still a filter resource");
        } finally {
            for (long r : resources) QKResource.nDelete(r);
            if (loaded != 0) QKEditManager.nDestroy(loaded);
            QKEditManager.nDestroy(built);
        }
    }

    // ---- filter alpha and generic attributes ----

    public void testFilterAlphaIsClampedAndGenericAttributesByName() throws Exception {
        long built = QKEditManager.nCreateEditManager(mOptions);
        long loaded = 0;
        try {
            String media = idOf(built, QKEditManager.nCreateMediaTrack(built, mStripes.toString()));
            loaded = reload(built, new Additions()
                    .add(media, "f_eff", filter("f", "pk_warm"))
                    .add(media, "g_eff", generic("key", MULTIPLE_COLOR_KEY))
                    .add(media, "g_eff", generic("chroma", 1)));
            long f = QKEffect.nGetNativeEffect(loaded, media, "f", FILTER);
            long key = QKEffect.nGetNativeEffect(loaded, media, "key", GENERIC);
            long chroma = QKEffect.nGetNativeEffect(loaded, media, "chroma", GENERIC);
            Check.isTrue(f != 0 && key != 0 && chroma != 0, "effects found");

            float[][] alphas = {{1.7f, 1.0f}, {0.25f, 0.25f}, {-0.5f, 0.0f}, {1.0f, 1.0f}};
            for (float[] c : alphas) {
                QKEffect.nFilterSetAlpha(f, c[0]);
                Check.near(c[1], QKEffect.nFilterGetAlpha(f), 1e-6, "alpha " + c[0]);
            }
            // A NaN alpha changes nothing: the document stays valid.
            String saved = QKEditManager.nToJson(loaded);
            QKEffect.nFilterSetAlpha(f, Float.NaN);
            Check.near(1.0, QKEffect.nFilterGetAlpha(f), 0, "NaN alpha changes nothing");
            Check.equal(saved, QKEditManager.nToJson(loaded), "document after a NaN alpha");
            Check.isTrue(Documents.valid(saved), "valid document");
            QKEffect.nFilterSetAlpha(key, 0.5f);
            Check.near(0.0, QKEffect.nFilterGetAlpha(key), 0, "alpha of a generic effect");
            Check.near(0.0, QKEffect.nFilterGetAlpha(0), 0, "alpha of a zero handle");

            // Names the effect does not hold.
            Check.isTrue(!QKEffect.nGenericEffectSetAttributeString(key, "no_such", "#FF0000"), "unknown string");
            Check.isTrue(!QKEffect.nGenericEffectSetAttributeFloat(key, "no_such", 1), "unknown float");
            Check.isTrue(!QKEffect.nGenericEffectSetAttributeInt(key, "no_such", 1), "unknown int");
            Check.isTrue(!QKEffect.nGenericEffectSetAttributeColor(key, "no_such", "#FF0000"), "unknown colour");
            Check.near(0.0, QKEffect.nGenericEffectAttribute(key, "no_such"), 0, "unknown attribute");
            // Held names.
            Check.near(0.01, QKEffect.nGenericEffectAttribute(key, "similarity"), 1e-6, "default similarity");
            Check.isTrue(QKEffect.nGenericEffectSetAttributeFloat(key, "similarity", 0.2f), "similarity set");
            Check.near(0.2, QKEffect.nGenericEffectAttribute(key, "similarity"), 1e-6, "similarity read");
            Check.isTrue(QKEffect.nGenericEffectSetAttributeInt(key, "edge_feather", 3), "feather set");
            Check.near(3.0, QKEffect.nGenericEffectAttribute(key, "edge_feather"), 0, "feather read");
            Check.isTrue(QKEffect.nGenericEffectSetAttributeColor(chroma, "color", "#FFFF0000"), "colour set");
            Check.isTrue(QKEffect.nGenericEffectSetAttributeString(key, "colors_str", "#FF0000;#0000FF"),
                    "colors_str set");
            Check.isTrue(trackJson(loaded, media).contains("#FF0000;#0000FF"), "colors_str in the document");
            QKEffect.nGenericEffectReset(key);
            Check.near(0.01, QKEffect.nGenericEffectAttribute(key, "similarity"), 1e-6, "similarity reset");
            Check.near(0.0, QKEffect.nGenericEffectAttribute(key, "edge_feather"), 0, "feather reset");
            // Not a generic effect, or missing strings.
            Check.isTrue(!QKEffect.nGenericEffectSetAttributeFloat(f, "similarity", 0.2f), "a filter");
            Check.near(0.0, QKEffect.nGenericEffectAttribute(f, "similarity"), 0, "attribute of a filter");
            Check.isTrue(!QKEffect.nGenericEffectSetAttributeString(key, null, "#FF0000"), "null name");
            Check.isTrue(!QKEffect.nGenericEffectSetAttributeString(key, "colors_str", null), "null value");
            Check.isTrue(!QKEffect.nGenericEffectSetAttributeColor(chroma, "color", null), "null colour");
            Check.near(0.0, QKEffect.nGenericEffectAttribute(key, null), 0, "null name read");
        } finally {
            if (loaded != 0) QKEditManager.nDestroy(loaded);
            QKEditManager.nDestroy(built);
        }
    }

    // ---- export ----

    /** The RGB bytes of one decoded frame. */
    private byte[] frame(Path video, int frame) throws Exception {
        Path raw = mFixtures.path(video.getFileName() + "-" + frame + ".rgb");
        Fixtures.ffmpeg("-i", video.toString(), "-vf", "select=eq(n\\," + frame + ")", "-frames:v", "1",
                "-pix_fmt", "rgb24", "-f", "rawvideo", raw.toString());
        byte[] b = Files.readAllBytes(raw);
        Check.equal(SIZE * SIZE * 3, b.length, "frame size");
        return b;
    }

    /** Mean colour of the columns from x0 to x1 (exclusive), all rows. */
    private static double[] columnsMean(byte[] b, int x0, int x1) {
        double[] sum = new double[3];
        for (int y = 0; y < SIZE; y++) {
            for (int x = x0; x < x1; x++) {
                for (int c = 0; c < 3; c++) sum[c] += b[(y * SIZE + x) * 3 + c] & 0xff;
            }
        }
        int n = SIZE * (x1 - x0);
        return new double[] {sum[0] / n, sum[1] / n, sum[2] / n};
    }

    /** The stripes over a white background for half a second, with a multiple colour key keyed as given. */
    private Path keyedExport(String name, String colours) throws Exception {
        long built = QKEditManager.nCreateEditManager(mOptions);
        long loaded = 0;
        try {
            long group = QKEditManager.nAddNewGroup(built);
            String id = idOf(built, QKEditManager.nCreateMediaTrack(built, mStripes.toString()));
            Check.isTrue(QKTrackGroup.nAddTrack(built, EDIT, QKTrackGroup.nGroupID(group), id, 0.0), "grouped");
            QKEditManager.nSetBackgroundColorByHexString(built, "#FFFFFFFF");
            QKEditManager.nSetDuration(built, 0.5);
            loaded = reload(built, new Additions().add(id, "g_eff", generic("key", MULTIPLE_COLOR_KEY)));
            long key = QKEffect.nGetNativeEffect(loaded, id, "key", GENERIC);
            Check.isTrue(key != 0, "key found");
            if (colours != null) {
                Check.isTrue(QKEffect.nGenericEffectSetAttributeString(key, "colors_str", colours), "colours set");
            }
            Path output = mFixtures.path(name + ".mp4");
            long task = QKRenderEditTask.nCreateRenderTask(loaded, output.toString());
            QKRenderEditTask.nSetGLContext(task, mContext);
            Check.equal(0, QKRenderEditTask.nSaveVideo(task), "export");
            QKRenderEditTask.nDeleteRenderTask(task);
            return output;
        } finally {
            if (loaded != 0) QKEditManager.nDestroy(loaded);
            QKEditManager.nDestroy(built);
        }
    }

    private static void checkColour(double[] expected, double[] actual, String what) {
        for (int c = 0; c < 3; c++) Check.near(expected[c], actual[c], 12, what + " channel " + c);
    }

    public void testColorsStrKeysThoseColoursInAnExport() throws Exception {
        double[] white = {255, 255, 255};
        double[] red = {255, 0, 0};
        double[] green = {0, 255, 0};
        double[] blue = {0, 0, 255};
        // Band centres, away from the chroma of the neighbouring band.
        int[][] bands = {{4, 17}, {25, 38}, {46, 60}};
        Object[][] cases = {
            {"default", null, new double[][] {red, white, blue}},
            {"red-blue", "#FF0000;#0000FF", new double[][] {white, green, white}},
            {"green", "#00FF00;", new double[][] {red, white, blue}},
        };
        for (Object[] c : cases) {
            byte[] b = frame(keyedExport((String) c[0], (String) c[1]), 5);
            double[][] expected = (double[][]) c[2];
            for (int i = 0; i < bands.length; i++) {
                checkColour(expected[i], columnsMean(b, bands[i][0], bands[i][1]), c[0] + " band " + i);
            }
        }
    }
}
