/*
 * Answers questions about paths, splits path strings, reads whole files, lists folders, and
 * creates or removes temporary files, pipes and folders. The functions keep no state between
 * calls, so an answer describes the file system only at the moment of the call. listDir starts
 * from getDirectory, removeFolder deletes what listDir reports, and createUniqueFile and
 * createUniqueFifo share one retry loop in createUnique. To clean up after a job, take identity of
 * the output path before it starts and hand that to removeIfReplaced afterwards.
 */
#include "Base/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {
constexpr unsigned kRegularBit = 0x8000;
constexpr unsigned kDirectoryBit = 0x4000;
}  // namespace

bool GetFileStat(const char* path, struct stat64& info) {
    if (path == nullptr) {
        return false;
    }
    return stat64(path, &info) == 0;
}

// Follows symbolic links, so a link whose target is gone counts as missing here, while identity
// still sees the link itself.
bool FileManager::exist(const std::string& path) {
    struct stat64 info;
    return GetFileStat(path.c_str(), info);
}

bool FileManager::isFile(const std::string& path) {
    struct stat64 info;
    return GetFileStat(path.c_str(), info) && (info.st_mode & kRegularBit) != 0;
}

bool FileManager::isRegularFileWithin(const std::string& path, unsigned long long maxBytes) {
    // Opening a FIFO without O_NONBLOCK would wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
        return false;
    }
    // Type and size are asked of the open descriptor, not of the path, so both describe the same
    // file even if the path is renamed meanwhile. A file that cannot be opened for reading has
    // already given false.
    struct stat64 info;
    const bool regular = fstat64(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                         static_cast<unsigned long long>(info.st_size) <= maxBytes;
    close(fd);
    return regular;
}

std::string FileManager::resolvedPath(const std::string& path) {
    // With a null second argument realpath allocates the result itself, so it has to be released
    // with free once it is copied.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) {
        return "";
    }
    std::string result(resolved);
    free(resolved);
    return result;
}

bool FileManager::resolvesInside(const std::string& path, const std::string& folder) {
    const std::string target = resolvedPath(path);
    std::string root = resolvedPath(folder);
    if (target.empty() || root.empty()) {
        return false;
    }
    if (target == root) {
        return true;
    }
    // The closing slash makes the prefix test stop at a component border: with folder /data/a, the
    // path /data/ab does not match "/data/a/". The root "/" already ends in one and must not get a
    // second.
    if (root.back() != '/') {
        root += '/';
    }
    return target.compare(0, root.size(), root) == 0;
}

bool FileManager::isDirectory(const std::string& path) {
    struct stat64 info;
    return GetFileStat(path.c_str(), info) && (info.st_mode & kDirectoryBit) != 0;
}

char FileManager::getOsSeparator() {
    return '/';
}

char FileManager::getOsSeprator() {
    return getOsSeparator();
}

std::string FileManager::getFileName(const std::string& path, bool keepSuffix) {
    if (path.size() < 2) {
        return std::string();
    }
    std::string name = path;
    while (true) {
        size_t slash = name.rfind('/');
        if (slash == std::string::npos) {
            break;
        }
        // Trailing slashes are dropped one at a time until a component ends the string:
        // "/a/b.txt//" becomes "/a/b.txt", then "b.txt".
        if (slash + 1 == name.size()) {
            name.pop_back();
            continue;
        }
        name = name.substr(slash + 1);
        break;
    }
    if (!keepSuffix) {
        // Only the last suffix goes: "a.tar.gz" gives "a.tar".
        size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            name.erase(dot);
        }
    }
    return name;
}

std::string FileManager::suffix(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return path;
    }
    return path.substr(dot + 1);
}

std::string FileManager::getDirectory(const std::string& path) {
    if (isDirectory(path)) {
        return path;
    }
    if (isFile(path)) {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            return path;
        }
        // A file directly under the root lives in "/".
        if (slash == 0) {
            return "/";
        }
        return path.substr(0, slash);
    }
    return std::string();
}

// The buffer is sized by seeking to the end and back. On failure neither buffer nor length is
// written, so the caller has something to free only after true.
bool FileManager::readFile(const std::string& path, char** buffer, size_t* length) {
    if (buffer == nullptr || length == nullptr || !isFile(path)) {
        return false;
    }
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    if (fseeko(file, 0, SEEK_END) != 0) {
        fclose(file);
        return false;
    }
    off_t size = ftello(file);
    if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return false;
    }
    size_t fileSize = static_cast<size_t>(size);
    // The extra zeroed byte terminates the text, and it also keeps the request above zero bytes
    // for an empty file.
    char* data = static_cast<char*>(calloc(fileSize + 1, 1));
    if (data == nullptr) {
        fclose(file);
        return false;
    }
    // A short read still counts as success; length then holds the smaller number, and the rest of
    // the buffer stays zero.
    size_t got = fileSize > 0 ? fread(data, 1, fileSize, file) : 0;
    fclose(file);
    *buffer = data;
    *length = got;
    return true;
}

// A path to a file lists the folder around it, because getDirectory picks the start. Depths 0 and
// 1 both stay in that folder, and 2 adds the contents of its direct sub-folders. Entries are
// appended, so what out held before stays.
bool FileManager::listDir(const std::string& path, unsigned depth, std::vector<std::string>& out) {
    std::string folder = getDirectory(path);
    // A path that is neither file nor folder counts as an empty listing, not as a failure.
    if (folder.empty()) {
        return true;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool result = true;
    while (struct dirent* entry = readdir(dir)) {
        // Besides hidden entries this skips "." and "..", which would otherwise send the recursion
        // back into the same folder or up to its parent.
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::string child = folder + "/" + entry->d_name;
        out.push_back(child);
        struct stat64 info;
        // lstat64 does not follow links, so a link to a folder is listed but not entered, and a
        // link cycle cannot trap the recursion.
        if (lstat64(child.c_str(), &info) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode) && depth > 1) {
            // A sub-folder that cannot be listed makes the whole listing fail.
            if (!listDir(child, depth - 1, out)) {
                // The loop goes on after the failure, so out still receives the remaining entries.
                result = false;
            }
        }
    }
    closedir(dir);
    return result;
}

std::string FileManager::makeTempFolder(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    const std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable,
    // zero-terminated copy of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        DNLogError("No temporary folder could be made under %s", pattern.c_str());
        return "";
    }
    return std::string(buffer.data()) + "/";
}

FileManager::Identity FileManager::identity(const std::string& path) {
    Identity found;
    struct stat64 info;
    // A link is identified as itself, not as its target, which fits removeIfReplaced, where unlink
    // removes the link.
    if (lstat64(path.c_str(), &info) == 0) {
        found.exists = true;
        found.device = static_cast<unsigned long long>(info.st_dev);
        found.inode = static_cast<unsigned long long>(info.st_ino);
    }
    return found;
}

void FileManager::removeIfReplaced(const std::string& path, const Identity& before) {
    const Identity now = identity(path);
    // Device and inode together identify a file. One rewritten in place keeps both and is
    // therefore left alone; a path that names nothing now needs no removal.
    if (now.exists && (!before.exists || now.device != before.device || now.inode != before.inode)) {
        DNLogInfo("Removing %s, which an unfinished render left", path.c_str());
        unlink(path.c_str());
    }
}

namespace {

// Makes prefix + six random characters + suffix with make (0, or -1 with
// errno), trying other names while the name exists.
template <typename Make>
std::string createUnique(const std::string& prefix, const std::string& suffix, Make make) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kTries = 100;
    constexpr size_t kRandomLength = 6;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        unsigned char bytes[kRandomLength];
        if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) {
            return "";
        }
        std::string path = prefix;
        for (unsigned char byte : bytes) {
            // The - 1 leaves out the terminating zero, so 62 characters remain: byte 65 gives
            // index 3, "D".
            path.push_back(kLetters[byte % (sizeof(kLetters) - 1)]);
        }
        path += suffix;
        if (make(path.c_str()) == 0) {
            return path;
        }
        // Only a name that is already taken is worth another try; an error such as a missing
        // folder would come back for other names too. errno stays as make left it for the caller.
        if (errno != EEXIST) {
            return "";
        }
    }
    errno = EEXIST;
    return "";
}

}  // namespace

std::string FileManager::createUniqueFile(const std::string& prefix, const std::string& suffix) {
    return createUnique(prefix, suffix, [](const char* path) {
        // O_EXCL makes the existence check and the creation one step, so two processes that draw
        // the same name cannot both get the file. The loser sees EEXIST and draws again.
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            return -1;
        }
        close(fd);
        return 0;
    });
}

std::string FileManager::createUniqueFifo(const std::string& prefix, const std::string& suffix) {
    return createUnique(prefix, suffix, [](const char* path) { return mkfifo(path, 0600); });
}

// Other characters are dropped, not replaced, so "a b/c.mov" gives "abc.mov". maxLength counts the
// characters kept, and the result may be empty.
std::string FileManager::safeName(const std::string& text, size_t maxLength) {
    std::string out;
    for (char c : text) {
        if (out.size() >= maxLength) {
            break;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '_' || c == '-') {
            out.push_back(c);
        }
    }
    return out;
}

void FileManager::removeFolder(const std::string& folder) {
    if (folder.empty()) {
        return;
    }
    std::vector<std::string> files;
    listDir(folder, 0, files);
    for (const std::string& file : files) {
        // std::remove also deletes an empty sub-folder, but a filled one stays, and then the rmdir
        // below fails without a report.
        std::remove(file.c_str());
    }
    rmdir(folder.c_str());
}

}  // namespace Core
}  // namespace Orvanta
