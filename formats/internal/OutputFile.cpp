#include "formats/internal/OutputFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int TemporaryNameTries = 100;
constexpr mode_t NewFileMode = 0666; // narrowed by the umask, as for any new file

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

} // namespace

OutputFile::OutputFile(const char* path)
    : target_(path)
{
    struct stat existing { };
    const bool exists = stat(path, &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        file_ = std::fopen(path, "wb");
        return;
    }
    file_ = OpenBeside(target_, exists ? existing.st_mode & 07777 : NewFileMode, temporary_);
    if (file_ && exists)
        fchmod(fileno(file_), existing.st_mode & 07777); // the umask must not narrow a kept mode
    if (!file_)
        temporary_.clear();
}

OutputFile::~OutputFile()
{
    if (file_)
        std::fclose(file_);
    if (!temporary_.empty())
        unlink(temporary_.c_str());
}

bool OutputFile::Close()
{
    const bool ok = !Failed();
    std::FILE* file = std::exchange(file_, nullptr);
    const bool closed = std::fclose(file) == 0 && ok;
    if (temporary_.empty())
        return closed;
    const std::string temporary = std::exchange(temporary_, {});
    if (closed && rename(temporary.c_str(), target_.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}
