// Where the control link's socket lives and who may talk on it: a folder only
// this user can open, and a peer that must run under the same user.
#pragma once

#include <string>

namespace kv::dde {

// The default socket: "korvane/mmc.sock" in the user's runtime folder, else
// in "/tmp/korvane-<uid>".
std::string DefaultSocketPath();

// Creates the socket's folder with mode 0700 when missing. False (with the
// reason) when it exists but belongs to another user or others may enter it,
// or when the path is too long for a socket address.
bool PrepareSocketFolder(const std::string& socketPath, std::string& reason);

// True when the folder of the socket is ours and closed to others.
bool SocketFolderIsPrivate(const std::string& socketPath, std::string& reason);

// True when the process at the other end of the connected socket runs under
// our user id (SO_PEERCRED).
bool PeerIsSameUser(int socketDescriptor);

}  // namespace kv::dde
