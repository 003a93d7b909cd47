package com.morvane.qkedit.test;

import com.morvane.qkedit.QKComposite;
import com.morvane.qkedit.QKEditManager;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** Edit documents: checked with Python's json module, ids read from the text. */
public final class Documents {
    private Documents() {}

    private static final Pattern ID = Pattern.compile("\"(?:id|name)\":\"([A-Za-z0-9_-]+)\"");

    /** True when Python's json accepts the text. */
    public static boolean valid(String json) throws Exception {
        Fixtures.Result r = Fixtures.run(Arrays.asList("python3", "-c", "import json, sys; json.load(sys.stdin)"), json);
        return r.status == 0;
    }

    private static List<String> ids(String json) {
        List<String> ids = new ArrayList<>();
        Matcher m = ID.matcher(json);
        while (m.find()) ids.add(m.group(1));
        return ids;
    }

    /** The id of the track behind the handle, in the edit or one of its composites. */
    public static String trackId(long edit, long track) {
        List<String> ids = ids(QKEditManager.nToJson(edit));
        List<Long> composites = new ArrayList<>();
        for (String id : ids) {
            long composite = QKEditManager.nComposite(edit, id);
            if (composite != 0) composites.add(composite);
        }
        for (String id : ids) {
            if (QKEditManager.nTrack(edit, id) == track) return id;
            for (long composite : composites) {
                if (QKComposite.nTrack(composite, id) == track) return id;
            }
        }
        throw new AssertionError("no id for track " + track);
    }
}
