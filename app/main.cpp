// Korvane: the operator station and CAM program.
#include "app/korvane.h"

int main(int argc, char** argv) { return kv::KorvaneMain(argc, argv); }
