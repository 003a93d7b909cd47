// Shared helpers of the tests: temporary folders, child processes with
// bounded waits, captured output and external commands.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace TestUtil {

// A temporary folder removed with its contents on destruction, by the
// process that made it. One made in a child of runInChild (a fixture's
// folder made on first use there) is removed when that child ends.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "orvanta-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
    int mOwner = 0;  // the process that made it
};

struct ChildResult {
    bool timedOut = false;
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    std::string out;  // standard output of the child
    std::string err;  // standard error of the child
};

// Runs fn in a forked child with its standard output and error captured;
// the child exits with fn's result. Killed after timeoutSeconds.
ChildResult runInChild(const std::function<int()>& fn, double timeoutSeconds = 30);

// Runs a program with an argument vector (no shell); argv[0] is looked up
// in PATH. Output is captured; killed after timeoutSeconds.
ChildResult runCommand(const std::vector<std::string>& argv, double timeoutSeconds = 120);

// Runs ffmpeg quietly ("-nostdin -v error -y", then args); a run that
// fails or times out is a test failure.
void ffmpeg(const std::vector<std::string>& args, double timeoutSeconds = 120);

// A fixture file in dir, made by make(name, path) the first time a name is
// asked for in this process; the same path after that.
const std::string& madeOnce(const TempDir& dir, const std::string& name,
                            const std::function<void(const std::string& name, const std::string& path)>& make);

// Runs "jq -c ." over the texts, each one JSON text; the compact values jq
// printed, one line per value. A text that jq refuses is a test failure.
std::vector<std::string> jqCompact(const std::vector<std::string>& texts);

// In a child: limits its address space to bytes; false when that failed.
// Under AddressSanitizer, whose shadow memory reserves far more address
// space than any such limit, nothing is limited: the bound is the normal
// build's to check.
bool limitAddressSpace(unsigned long long bytes);
// An address space limit for a render measured on 8 CPUs, for the CPUs
// this process may use: each further CPU adds threads of the rasteriser,
// the decoders and the encoder, each with its stack and malloc arena.
unsigned long long renderAddressLimit(unsigned long long measuredOnEight);

// Names in a folder (dot files too, not "." and ".."), sorted.
std::vector<std::string> filesIn(const std::string& folder);
// Names beside path in its folder that begin with path's own name and a dot
// (an export's temporary files), sorted.
std::vector<std::string> filesBeside(const std::string& path);

// Reads and writes whole files.
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& data);

// Whole-text match against a POSIX extended regular expression.
bool matchesRegex(const std::string& text, const std::string& pattern);

// Messages of the engine log in a child's standard output, "LEVEL message".
std::vector<std::string> logMessages(const std::string& out);

// The "ERROR ..." messages that the engine logs in this process while body
// runs.
std::vector<std::string> errorsIn(const std::function<void()>& body);

// Splits text into lines without their line feeds.
std::vector<std::string> splitLines(const std::string& text);

// Whether a line of a child's standard output is an engine error that
// contains text.
bool loggedError(const std::string& out, const std::string& text);

}  // namespace TestUtil
