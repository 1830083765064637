#include "app/standins.h"

namespace kv {

TStandInPart::TStandInPart(const std::string& className) { setObjectName(QString::fromStdString(className)); }

}  // namespace kv
