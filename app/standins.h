// Stand-ins for the station's parts that have no window of their own here:
// they keep the creation order and the shutdown complete.
#pragma once

#include <QMainWindow>
#include <QObject>

#include <string>

namespace kv {

// A part that does nothing but exist under its class name.
class TStandInPart : public QObject {
public:
    explicit TStandInPart(const std::string& className);
};

// A window of a later part: hidden, captioned as the real one.
class TStandInWindow : public QMainWindow {
public:
    TStandInWindow(const std::string& className, const std::string& caption);
};

}  // namespace kv
