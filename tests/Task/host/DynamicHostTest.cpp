// A host fills a dynamic template through the process interface, with a
// list of files or with a replace json.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HostSupport.h"
#include "Task/RenderProcess.h"
#include "support/TestUtil.h"

namespace {

using TestUtil::TempDir;

// Two single-slot segments of 10 frames; every slot a 64 x 48 source
// composition showing the placeholder.
std::string makeDynamicTemplate(const TempDir& dir) {
    const std::string folder = dir.file("dynamic");
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/assets").c_str(), 0755);
    TestUtil::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:size=32x24:rate=1", "-frames:v", "1",
                      folder + "/assets/placeholder.png"});
    std::string sources;
    std::string segments;
    std::string assets = R"({"key":"media","type":1,"name":"placeholder.png","ui":{}})";
    // Each pass adds a linked chain: segment A shows the asset A_key, which names the source
    // composition A_src, whose layer shows the shared media asset.
    for (const char* name : {"A", "B"}) {
        const std::string n = name;
        sources += std::string(sources.empty() ? "" : ",") + R"({"name":")" + n +
                   R"(_src","size":[64,48],"duration":10,"layers":[{"type":1,"ui_key":"_dynamic_img_",)"
                   R"("source":"media","range":[0,0,10]}]})";
        segments += std::string(segments.empty() ? "" : ",") + R"({"name":")" + n +
                    R"(","size":[64,48],"duration":10,"layers":[{"type":1,"source":")" + n +
                    R"(_key","range":[0,0,10]}]})";
        // The comma needs no condition here, since the list already starts with the media entry.
        assets += R"(,{"key":")" + n + R"(_key","type":3,"name":")" + n + R"(_src"})";
    }
    const std::string config = R"({"version":"2.0.0","type":2,"fps":25,"size":[64,48],"sources":[)" +
                               sources + R"(],"segments":[)" + segments + R"(],"assets":[)" + assets + "]}";
    EXPECT_TRUE(TestUtil::writeFile(folder + "/config.json", config));
    return folder + "/";
}

// ffprobe decodes the stream to count its frames and prints the bare number. With no output atoi
// gives 0, so a missing or unreadable file fails the comparison.
int framesOf(const std::string& file) {
    TestUtil::ChildResult result =
        TestUtil::runCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                              "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file},
                             60);
    return std::atoi(result.out.c_str());
}

// For renders whose outcome is read from the handle's status and error instead of the messages.
void ignore(unsigned long*, const char*) {}

}  // namespace

TEST(DynamicHost, FilesAndReplaceJsonFillTheTemplate) {
    // Declared first and so destroyed last: the queues are compared after everything else in the
    // test has been cleaned up.
    HostSupport::QueueCheck queues;
    TempDir dir("orvanta-dynamic-host");
    const std::string folder = makeDynamicTemplate(dir);
    std::vector<std::string> photos;
    // The photos are 20, 28 and 36 pixels wide, so no two have the same shape.
    for (int i = 0; i < 3; ++i) {
        photos.push_back(dir.file("photo" + std::to_string(i) + ".png"));
        TestUtil::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + std::to_string(20 + 8 * i) + "x24:rate=1",
                          "-frames:v", "1", photos.back()});
    }
    // Both forms pass the same photos and must give the same result; each has a handle and an
    // output of its own.
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form ? "replace json" : "files");
        const std::string output = dir.file("out" + std::to_string(form) + ".mp4");
        unsigned long handle = 0;
        ASSERT_EQ(dn_create_render_process(&handle, folder.c_str(), output.c_str()), 0);
        dn_render_process_set_use_hardware_encoder(&handle, false);
        if (form == 0) {
            EXPECT_EQ(dn_render_process_set_replaceable_files(&handle, photos, false), 0);
        } else {
            // Builds a JSON array with one object per photo, keeping the order of the list that
            // the other form passes.
            std::string json = "[";
            for (size_t i = 0; i < photos.size(); ++i) {
                json += std::string(i ? "," : "") + R"({"main_file":")" + photos[i] + R"("})";
            }
            json += "]";
            EXPECT_EQ(dn_render_process_set_replaceable_json(&handle, json, false), 0);
        }
        EXPECT_EQ(HostSupport::startBounded([&handle] { return dn_render_process_start(&handle, ignore); }),
                  0);
        // Status and error are read before the release, which invalidates the handle.
        EXPECT_STREQ(dn_render_process_status(&handle), "end");
        EXPECT_EQ(dn_render_process_error(&handle), 0);
        dn_render_process_release(&handle);
        // Each photo takes one single-slot segment of 10 frames, so three photos give 30. The
        // template has two segments, so one of them is used twice.
        EXPECT_EQ(framesOf(output), 30);
    }
}

// The handle is set up as in the test above, but no files or json are given. The render must then
// end in some status other than "end", with the same error code that an unreadable template gives.
TEST(DynamicHost, ADynamicTemplateWithoutFilesFailsWithTheTemplateError) {
    HostSupport::QueueCheck queues;
    TempDir dir("orvanta-dynamic-host");
    const std::string folder = makeDynamicTemplate(dir);
    const std::string output = dir.file("out.mp4");
    unsigned long handle = 0;
    ASSERT_EQ(dn_create_render_process(&handle, folder.c_str(), output.c_str()), 0);
    dn_render_process_set_use_hardware_encoder(&handle, false);
    HostSupport::startBounded([&handle] { return dn_render_process_start(&handle, ignore); });
    EXPECT_STRNE(dn_render_process_status(&handle), "end");
    EXPECT_EQ(dn_render_process_error(&handle), 20001);
    dn_render_process_release(&handle);
}
