// Where the control link's socket lives and who may talk on it: a folder only
// this user can create and open, and a peer that must run under the same user.
#pragma once

#include <string>

#include <sys/types.h>

namespace kv::dde {

// The folder for the link's sockets, decided in one place for the station,
// the control simulator and "make run": "korvane" in the user's runtime
// folder ($XDG_RUNTIME_DIR, else /run/user/<uid>) when that folder is ours
// and closed to others; otherwise "run" in the work folder (the station's
// program folder, the simulator's root). Never a shared folder such as /tmp,
// where another user could create it first.
std::string DefaultSocketFolder(const std::string& workFolder);

// The station's socket: "mmc.sock" in DefaultSocketFolder of the program's folder.
std::string DefaultSocketPath();

// Creates the socket's folder with mode 0700 when missing. False (with the
// reason) when it exists but belongs to another user or others may enter it,
// or when the path is too long for a socket address.
bool PrepareSocketFolder(const std::string& socketPath, std::string& reason);

// True when the folder of the socket is ours and closed to others; the reason
// names the folder, its owner and its mode otherwise.
bool SocketFolderIsPrivate(const std::string& socketPath, std::string& reason);
// The same test for a given user id (the tests take the part of another user).
bool SocketFolderIsPrivateTo(const std::string& socketPath, uid_t user, std::string& reason);

// True when the process at the other end of the connected socket runs under
// our user id (SO_PEERCRED).
bool PeerIsSameUser(int socketDescriptor);

}  // namespace kv::dde
