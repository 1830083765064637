/*
 * Passes the key and its built-in text unchanged to the foundation layer's GetStringOr.
 */
#include "app/report.h"

#include "foundation/fastini.h"
#include "foundation/msgtext.h"
#include "foundation/global.h"
#include "foundation/globutil.h"

namespace kv {

std::string TextOr(const char* key, const char* fallback) {
    return GetStringOr(key, fallback);
}

}  // namespace kv
