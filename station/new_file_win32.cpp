#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "new_file.h"

// Text mode: the log's lines end as Windows' own text files do.
std::FILE* create_new_file(const std::string& path, bool& alreadyThere, std::string& error) {
    int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    alreadyThere = fd < 0 && errno == EEXIST;
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "w");
    if (file == nullptr) {
        error = std::strerror(errno);
        ::_close(fd);
    }
    return file;
}
