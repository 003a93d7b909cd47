// Path questions, path splitting, whole-file reading and folder listing.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Orvanta {
namespace Core {

// stat64 on the path, following symbolic links; true on success.
bool GetFileStat(const char* path, struct stat64& info);

class FileManager {
public:
    // Which file a path names, to tell later whether it was replaced.
    struct Identity {
        bool exists = false;
        unsigned long long device = 0;
        unsigned long long inode = 0;
    };
    static Identity identity(const std::string& path);
    // Removes the file at path when it is another than the one it named
    // before (a new file, or one moved over the old).
    static void removeIfReplaced(const std::string& path, const Identity& before);

    static bool exist(const std::string& path);
    static bool isFile(const std::string& path);
    static bool isDirectory(const std::string& path);
    // Whether the path, after symbolic links, is a regular file of at most
    // maxBytes. FIFOs, devices, sockets and folders are not; the check
    // never blocks on them.
    static bool isRegularFileWithin(const std::string& path, unsigned long long maxBytes);
    // The path with symbolic links and "." and ".." resolved; "" when it
    // does not exist.
    static std::string resolvedPath(const std::string& path);
    // Whether path resolves to folder itself or to something inside it
    // (both resolved); false when either does not exist.
    static bool resolvesInside(const std::string& path, const std::string& folder);

    static char getOsSeparator();
    static char getOsSeprator();

    // Last component of the path; without its suffix unless keepSuffix.
    static std::string getFileName(const std::string& path, bool keepSuffix);
    // Text after the last "."; the whole path when there is none.
    static std::string suffix(const std::string& path);
    // The folder itself, a file's folder, or "" for anything else.
    static std::string getDirectory(const std::string& path);

    // Reads a whole file into a zero-terminated buffer from calloc; the
    // caller frees it. length receives the number of bytes read.
    static bool readFile(const std::string& path, char** buffer, size_t* length);
    // Appends folder/name for every entry not starting with ".", descending
    // into sub-folders while depth is above 1.
    static bool listDir(const std::string& path, unsigned depth, std::vector<std::string>& out);
    // A new private folder prefix + six random characters under $TMPDIR
    // (else /tmp), ending with "/"; "" when none could be made (logged).
    static std::string makeTempFolder(const std::string& prefix);
    // Creates the new empty file prefix + six random characters + suffix
    // (never an existing one), with the mode the umask leaves of 0666; its
    // path, or "" with errno set when none could be made.
    static std::string createUniqueFile(const std::string& prefix, const std::string& suffix);
    // The same with a new named pipe (mode 0600) in place of the file.
    static std::string createUniqueFifo(const std::string& prefix, const std::string& suffix);
    // The characters of text that are safe in a file name ([A-Za-z0-9._-]),
    // at most maxLength of them.
    static std::string safeName(const std::string& text, size_t maxLength = std::string::npos);
    // Removes the files directly inside folder, then folder itself.
    static void removeFolder(const std::string& folder);
};

}  // namespace Core
}  // namespace Orvanta
