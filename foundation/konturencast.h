// Class tests of contour elements on hot paths: the exact element classes are
// told apart by their type alone; any other class goes through dynamic_cast.
#pragma once

#include <type_traits>
#include <typeinfo>

#include "foundation/konturen.h"

namespace kv {

namespace konturen_detail {

template <class T, class K, class E>
bool IsExactly(E* e, const std::type_info& t, T*& out) {
    if (&t != &typeid(K)) return false;
    if constexpr (std::is_base_of_v<std::remove_const_t<T>, K>)
        out = static_cast<T*>(e);
    else
        out = nullptr;
    return true;
}

}  // namespace konturen_detail

// dynamic_cast<T*>(e) for a contour element (null for null). A dynamic_cast
// compares class names along the hierarchy; lines and arcs are far more common.
template <class T, class E>
T* ElementAs(E* e) {
    using namespace konturen_detail;
    if (!e) return nullptr;
    const std::type_info& t = typeid(*e);
    T* out = nullptr;
    if (IsExactly<T, TGerade>(e, t, out) || IsExactly<T, TBogen>(e, t, out) || IsExactly<T, TKreis>(e, t, out) ||
        IsExactly<T, TPunkt>(e, t, out))
        return out;
    return dynamic_cast<T*>(e);
}

}  // namespace kv
