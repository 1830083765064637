// A power cut in the tests: the program started with the sync shim
// (tests/app/syncshim) keeps, for the folders it watches, what reached the
// disk; once the program is killed, Cut puts those folders back to it, as a
// machine whose power went at that instant finds them. With a slow disk and a
// stop right after a chosen sync, a test ends the program exactly between two
// of its writes.
#pragma once

#include <QtGlobal>

#include <string>
#include <utility>
#include <vector>

namespace kv::test {

class TPowerCut {
public:
    // stateDir: where the shim keeps what is on the disk (made here); files
    // of another program in the folders (the control's log) are left alone.
    TPowerCut(std::string stateDir, std::vector<std::string> folders, std::vector<std::string> othersFiles = {});

    // The environment that loads the shim into the program: each sync of a
    // watched file taking syncMs first; "name:n" stops the program (SIGSTOP)
    // right after the n-th sync of the file of that name.
    std::vector<std::pair<std::string, std::string>> Environment(int syncMs = 0,
                                                                 const std::string& stopAfter = {}) const;
    // After the program was killed: every watched folder as the disk held it
    // (what was never synced is gone), and the kept images forgotten.
    void Cut();
    // Forgets the kept images: the next start begins from the files as they are.
    void Clear();
    // The syncs in their order ("sync production.log"), and "stopped".
    std::vector<std::string> Trace() const;

private:
    std::string state_;
    std::vector<std::string> folders_, others_;
};

// The process stopped itself and waits (SIGSTOP).
bool Stopped(qint64 pid);

}  // namespace kv::test
