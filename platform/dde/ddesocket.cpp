#include "platform/dde/ddesocket.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv::dde {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t at = path.find_last_of('/');
    if (at == std::string::npos) return ".";
    return at == 0 ? "/" : path.substr(0, at);
}

}  // namespace

std::string DefaultSocketPath() {
    const std::string uid = std::to_string(getuid());
    const std::string run = "/run/user/" + uid;
    struct stat st {};
    if (stat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
        return run + "/korvane/mmc.sock";
    return "/tmp/korvane-" + uid + "/mmc.sock";
}

bool SocketFolderIsPrivate(const std::string& socketPath, std::string& reason) {
    const std::string folder = FolderOf(socketPath);
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        reason = "socket folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = "socket folder " + folder + " is not a folder";
        return false;
    }
    if (st.st_uid != getuid()) {
        reason = "socket folder " + folder + " belongs to another user";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        reason = "socket folder " + folder + " is open to other users";
        return false;
    }
    return true;
}

bool PrepareSocketFolder(const std::string& socketPath, std::string& reason) {
    if (socketPath.size() >= sizeof(sockaddr_un::sun_path)) {
        reason = "socket path too long: " + socketPath;
        return false;
    }
    const std::string folder = FolderOf(socketPath);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "cannot create socket folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    return SocketFolderIsPrivate(socketPath, reason);
}

bool PeerIsSameUser(int fd) {
    ucred cred {};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return false;
    return cred.uid == getuid();
}

}  // namespace kv::dde
