/*
 * Picks the folder for the control socket, creates it when missing, and checks by owner and mode
 * that other users are kept out; a last function compares the user at the other end of a socket
 * with our own. A folder that already exists must pass the same check as one just made.
 */
#include "platform/dde/ddesocket.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "foundation/paths.h"

namespace kv::dde {

namespace {

// "/a/x.sock" gives "/a", "/x.sock" gives "/", and a bare "x.sock" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t at = path.find_last_of('/');
    if (at == std::string::npos) return ".";
    return at == 0 ? "/" : path.substr(0, at);
}

// A user's name for the messages, the number when the system has none.
std::string UserName(uid_t uid) {
    if (const passwd* pw = getpwuid(uid); pw && pw->pw_name)
        return std::string(pw->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

std::string ModeText(mode_t mode) {
    char b[8];
    // The mask drops the file type bits, so a folder's 040755 prints as "0755".
    std::snprintf(b, sizeof b, "%04o", unsigned(mode & 07777));
    return b;
}

// A runtime folder we may use: a real folder of ours that nobody else can enter.
bool OwnPrivateFolder(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return false;
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

// Tries the session's runtime folder, then the usual one under /run/user, then the work folder.
// Only the parent is tested here; the subfolder itself is made and checked by PrepareSocketFolder.
std::string DefaultSocketFolder(const std::string& workFolder) {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && OwnPrivateFolder(xdg))
        return std::string(xdg) + "/korvane";
    const std::string run = "/run/user/" + std::to_string(getuid());
    if (OwnPrivateFolder(run)) return run + "/korvane";
    std::string work = workFolder.empty() ? std::string(".") : workFolder;
    while (work.size() > 1 && work.back() == '/') work.pop_back();
    return work + "/run";
}

std::string DefaultSocketPath() { return DefaultSocketFolder(GetExePath()) + "/mmc.sock"; }

bool SocketFolderIsPrivate(const std::string& socketPath, std::string& reason) {
    return SocketFolderIsPrivateTo(socketPath, getuid(), reason);
}

bool SocketFolderIsPrivateTo(const std::string& socketPath, uid_t user, std::string& reason) {
    const std::string folder = FolderOf(socketPath);
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the folder's place fails the next test
    // even when it points to a proper folder.
    if (lstat(folder.c_str(), &st) != 0) {
        reason = "socket folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = "socket folder " + folder + " is not a folder (owner " + UserName(st.st_uid) + ")";
        return false;
    }
    if (st.st_uid != user) {
        reason = "socket folder " + folder + " belongs to " + UserName(st.st_uid) + ", not to " + UserName(user) +
                 "; remove it or choose another folder";
        return false;
    }
    // Any group or other bit refuses the folder: 0750 leaves 050, while 0700 leaves 0.
    if ((st.st_mode & 077) != 0) {
        reason = "socket folder " + folder + " (owner " + UserName(st.st_uid) + ") is open to other users (mode " +
                 ModeText(st.st_mode) + "); it must be 0700";
        return false;
    }
    return true;
}

bool PrepareSocketFolder(const std::string& socketPath, std::string& reason) {
    // The address field must also hold the closing zero, hence "greater or equal": Linux has 108
    // bytes there, so 107 characters fit.
    if (socketPath.size() >= sizeof(sockaddr_un::sun_path)) {
        reason = "socket path too long: " + socketPath;
        return false;
    }
    const std::string folder = FolderOf(socketPath);
    // Creates the last level only; a missing parent is an error. An existing entry is let through
    // because the check below judges it.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "cannot create socket folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    return SocketFolderIsPrivate(socketPath, reason);
}

bool PeerIsSameUser(int fd) {
    ucred cred {};
    socklen_t len = sizeof(cred);
    // The kernel supplies these credentials, not the peer. A failed query counts as another user.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return false;
    return cred.uid == getuid();
}

}  // namespace kv::dde
