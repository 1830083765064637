#include "app/standins.h"

namespace kv {

TStandInPart::TStandInPart(const std::string& className) { setObjectName(QString::fromStdString(className)); }

TStandInWindow::TStandInWindow(const std::string& className, const std::string& caption) {
    setObjectName(QString::fromStdString(className));
    setWindowTitle(QString::fromStdString(caption));
}

}  // namespace kv
