#include "formats/internal/OutputFile.h"

#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/internal/MeteredAllocator.h"

namespace {

constexpr int TemporaryNameTries = 100;
constexpr int MaxLinkHops = 40; // as the system's own limit for following links
constexpr mode_t NewFileMode = 0666; // narrowed by the umask, as for any new file
constexpr size_t CopyChunk = 1 << 16;

// The file a path names once symbolic links at its end are followed (it may not exist yet); the
// path itself when a link cannot be read.
std::string FollowLinks(std::string path)
{
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat info { };
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        Buffer<char> link(PATH_MAX + 1);
        const ssize_t length = readlink(path.c_str(), link.data(), link.size() - 1);
        if (length <= 0)
            return path;
        const std::string next(link.data(), static_cast<size_t>(length));
        const size_t slash = path.rfind('/');
        path = next.front() == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
    }
    return path;
}

// Opens a new file beside `target` under a name no other file has; fills `name` with it.
std::FILE* OpenBeside(const std::string& target, mode_t mode, std::string& name)
{
    for (int attempt = 0; attempt < TemporaryNameTries; ++attempt) {
        name = target + ".part" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0) {
            std::FILE* file = fdopen(descriptor, "wb");
            if (!file) {
                close(descriptor);
                unlink(name.c_str());
            }
            return file;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

// Makes a rename in the folder of `path` lasting. A failure is not reported: the new file is in
// its place already.
void SyncFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    fsync(descriptor);
    close(descriptor);
}

// Copies the gathered bytes over the target. The space is reserved first, and a reservation that
// fails leaves the target's bytes and size as they were.
bool CopyOver(std::FILE* gathered, int target)
{
    struct stat earlier { };
    struct stat gatheredInfo { };
    if (std::fflush(gathered) != 0 || fstat(target, &earlier) != 0
        || fstat(fileno(gathered), &gatheredInfo) != 0)
        return false;
    const off_t size = gatheredInfo.st_size;
    if (size > 0 && posix_fallocate(target, 0, size) != 0) {
        (void)!ftruncate(target, earlier.st_size);
        return false;
    }
    Buffer<char> chunk(CopyChunk);
    for (off_t at = 0; at < size;) {
        const ssize_t got = pread(fileno(gathered), chunk.data(), chunk.size(), at);
        if (got <= 0 || pwrite(target, chunk.data(), static_cast<size_t>(got), at) != got)
            return false;
        at += got;
    }
    return ftruncate(target, size) == 0 && fsync(target) == 0;
}

} // namespace

OutputFile::OutputFile(const char* path)
    : path_(path)
    , target_(FollowLinks(path))
{
    struct stat existing { };
    const bool exists = stat(target_.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        file_ = std::fopen(target_.c_str(), "wb");
        return;
    }
    file_ = OpenBeside(target_, exists ? existing.st_mode & 07777 : NewFileMode, temporary_);
    if (file_ && exists)
        fchmod(fileno(file_), existing.st_mode & 07777); // the umask must not narrow a kept mode
    if (file_)
        return;
    temporary_.clear();
    if (!exists)
        return;
    // Read access, where there is some, lets the reservation work on file systems without their own.
    targetDescriptor_ = open(target_.c_str(), O_RDWR | O_CLOEXEC);
    if (targetDescriptor_ < 0)
        targetDescriptor_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (targetDescriptor_ >= 0)
        file_ = std::tmpfile();
}

OutputFile::~OutputFile()
{
    if (file_)
        std::fclose(file_);
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    if (targetDescriptor_ >= 0)
        close(targetDescriptor_);
}

bool OutputFile::Close()
{
    if (file_)
        closed_ = CloseOpenFile();
    return closed_;
}

bool OutputFile::CloseOpenFile()
{
    const bool ok = !Failed();
    std::FILE* file = std::exchange(file_, nullptr);
    if (targetDescriptor_ >= 0) {
        const bool copied = ok && CopyOver(file, targetDescriptor_);
        std::fclose(file);
        return close(std::exchange(targetDescriptor_, -1)) == 0 && copied;
    }
    if (temporary_.empty())
        return std::fclose(file) == 0 && ok;
    const bool synced = ok && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    const bool closed = std::fclose(file) == 0 && synced;
    const std::string temporary = std::exchange(temporary_, {});
    if (closed && rename(temporary.c_str(), target_.c_str()) == 0) {
        SyncFolder(target_);
        return true;
    }
    unlink(temporary.c_str());
    return false;
}
