// Stand-ins for the station's parts that are not made on this system (a
// module without its settings): they keep the creation order and the shutdown complete.
#pragma once

#include <QObject>

#include <string>

namespace kv {

// A part that does nothing but exist under its class name.
class TStandInPart : public QObject {
public:
    explicit TStandInPart(const std::string& className);
};

}  // namespace kv
