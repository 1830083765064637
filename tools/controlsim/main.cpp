// controlsim: the control simulator as a program.
//   controlsim [--socket PATH] [--control PATH] --root DIR [--log FILE] [--log-max BYTES]
// Without --socket and --control both sockets ("mmc.sock", "control.sock")
// lie in the link's socket folder for the work folder DIR. Prints "READY"
// once both sockets listen.
#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>
#include <string>

#include "platform/dde/ddesocket.h"
#include "tools/controlsim/controlsim.h"

int main(int argc, char** argv) {
    // a test that dies must not leave its simulator behind
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 1;
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    std::string socket, control, root = ".", log;
    long long logMax = kv::sim::TControlSim::kDefaultLogMax;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--socket") socket = v;
        else if (k == "--control") control = v;
        else if (k == "--root") root = v;
        else if (k == "--log") log = v;
        else if (k == "--log-max") logMax = std::atoll(v.c_str());
        else {
            std::fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (logMax <= 0) {
        std::fprintf(stderr, "usage: controlsim [--socket PATH] [--control PATH] --root DIR [--log FILE] [--log-max BYTES]\n");
        return 2;
    }
    const std::string folder = kv::dde::DefaultSocketFolder(root);
    if (socket.empty()) socket = folder + "/mmc.sock";
    if (control.empty()) control = folder + "/control.sock";
    kv::sim::TControlSim sim(root, log, logMax);
    std::string reason;
    if (!sim.Start(socket, control, reason)) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    return app.exec();
}
