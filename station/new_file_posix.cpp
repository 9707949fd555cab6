/*
 * Creates the file only if none exists, in one open call (O_EXCL), then wraps the descriptor in a
 * stdio stream for writing.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "new_file.h"

std::FILE* create_new_file(const std::string& path, bool& alreadyThere, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    alreadyThere = fd < 0 && errno == EEXIST;
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "w");
    // A descriptor that no stream took is closed here, and null is returned.
    if (file == nullptr) {
        error = std::strerror(errno);
        ::close(fd);
    }
    return file;
}
