// The program an edit export runs in: started by the library with the edit's
// document on standard input, it reports over the export's message queue.
#include "Jni/RenderEditProcess.h"

int main(int argc, char** argv) {
    return dn_render_edit_process_child_main(argc, argv);
}
