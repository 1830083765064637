// Records read from and written to an INI section through one table of keys:
// each key is named once, with its default and whether the writer writes it;
// the table's order is the order in which the writer writes.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/fastini.h"

namespace kv {

namespace inikeys {

// The value a member is read and written as: bytes that hold a Boolean are
// Booleans in the file.
template <class M> struct ValueOf { using type = M; };
template <> struct ValueOf<uint8_t> { using type = bool; };

inline int32_t Read(TMyIniFile& ini, const std::string& s, const std::string& k, int32_t def) {
    return ini.ReadInteger(s, k, def);
}
inline bool Read(TMyIniFile& ini, const std::string& s, const std::string& k, bool def) { return ini.ReadBool(s, k, def); }
inline Extended Read(TMyIniFile& ini, const std::string& s, const std::string& k, Extended def) {
    return ini.ReadFloat(s, k, def);
}
inline TVektor Read(TMyIniFile& ini, const std::string& s, const std::string& k, const TVektor& def) {
    return ini.ReadPoint(s, k, def);
}
inline std::string Read(TMyIniFile& ini, const std::string& s, const std::string& k, const std::string& def) {
    return ini.ReadString(s, k, def);
}
inline void Write(TMyIniFile& ini, const std::string& s, const std::string& k, int32_t v) { ini.WriteInteger(s, k, v); }
inline void Write(TMyIniFile& ini, const std::string& s, const std::string& k, bool v) { ini.WriteBool(s, k, v); }
inline void Write(TMyIniFile& ini, const std::string& s, const std::string& k, Extended v) { ini.WriteFloat(s, k, v); }
inline void Write(TMyIniFile& ini, const std::string& s, const std::string& k, const TVektor& v) {
    ini.WritePoint(s, k, v);
}
inline void Write(TMyIniFile& ini, const std::string& s, const std::string& k, const std::string& v) {
    ini.WriteString(s, k, v);
}

}  // namespace inikeys

// A key's default: a constant, a value computed from the record as read so
// far, or the value of a key of older files (which the writer then deletes).
template <class R, class V>
class TIniDefault {
public:
    TIniDefault() = default;
    TIniDefault(V value) : value_(std::move(value)) {}
    template <class F, class = std::enable_if_t<std::is_invocable_r_v<V, const F&, const R&>>>
    TIniDefault(F from) : from_([from](TMyIniFile&, const std::string&, const R& r) { return from(r); }) {}
    // The value of `key` in the same section, `def` when that is missing too.
    static TIniDefault Legacy(std::string key, V def) {
        TIniDefault d;
        d.legacy_ = key;
        d.from_ = [key, def](TMyIniFile& ini, const std::string& s, const R&) { return inikeys::Read(ini, s, key, def); };
        return d;
    }
    V operator()(TMyIniFile& ini, const std::string& section, const R& r) const {
        return from_ ? from_(ini, section, r) : value_;
    }
    const std::string& LegacyKey() const { return legacy_; }

private:
    V value_{};
    std::function<V(TMyIniFile&, const std::string&, const R&)> from_;
    std::string legacy_;
};

template <class R>
struct TIniKey {
    using TRead = std::function<void(TMyIniFile&, const std::string& section, R&)>;
    using TWrite = std::function<void(TMyIniFile&, const std::string& section, const R&)>;
    std::string name;
    TRead read;
    TWrite write;        // none: the writer leaves the key as it is in the file
    std::string legacy;  // a key of older files the writer deletes
    bool late = false;   // read after the other keys, as its default needs a later one
};

template <class R>
class TIniKeyTable {
public:
    TIniKeyTable() = default;
    TIniKeyTable(std::initializer_list<TIniKey<R>> keys) : keys_(keys) {}
    TIniKeyTable& Add(TIniKey<R> key) {
        keys_.push_back(std::move(key));
        return *this;
    }
    // A key of older files that only the writer knows: it deletes it.
    TIniKeyTable& Obsolete(std::string key) {
        obsolete_.push_back(std::move(key));
        return *this;
    }

    // Every key with its default; keys marked late after the others.
    void Read(TMyIniFile& ini, const std::string& section, R& r) const {
        for (const auto& k : keys_)
            if (!k.late) k.read(ini, section, r);
        for (const auto& k : keys_)
            if (k.late) k.read(ini, section, r);
    }
    // In one update bracket: deletes the keys of older files, then writes the
    // written keys in table order.
    void Write(TMyIniFile& ini, const std::string& section, const R& r) const {
        TIniUpdateBracket bracket(ini);
        for (const auto& k : obsolete_) ini.DeleteKey(section, k);
        for (const auto& k : keys_)
            if (!k.legacy.empty()) ini.DeleteKey(section, k.legacy);
        for (const auto& k : keys_)
            if (k.write) k.write(ini, section, r);
    }
    const std::vector<TIniKey<R>>& Keys() const { return keys_; }

private:
    std::vector<TIniKey<R>> keys_;
    std::vector<std::string> obsolete_;
};

// A member read with its default and written as it stands.
template <class R, class M>
TIniKey<R> IniKey(std::string name, M R::*member,
                  std::type_identity_t<TIniDefault<R, typename inikeys::ValueOf<M>::type>> def = {}) {
    using V = typename inikeys::ValueOf<M>::type;
    TIniKey<R> k;
    k.legacy = def.LegacyKey();
    k.read = [name, member, def](TMyIniFile& ini, const std::string& s, R& r) {
        r.*member = static_cast<M>(inikeys::Read(ini, s, name, def(ini, s, r)));
    };
    k.write = [name, member](TMyIniFile& ini, const std::string& s, const R& r) {
        inikeys::Write(ini, s, name, static_cast<V>(r.*member));
    };
    k.name = std::move(name);
    return k;
}

// A value reached through the record's own reader and writer.
template <class V, class R, class Get, class Set>
TIniKey<R> IniAccessor(std::string name, Get get, Set set, std::type_identity_t<TIniDefault<R, V>> def = {}) {
    TIniKey<R> k;
    k.read = [name, set, def](TMyIniFile& ini, const std::string& s, R& r) {
        set(r, inikeys::Read(ini, s, name, def(ini, s, r)));
    };
    k.write = [name, get](TMyIniFile& ini, const std::string& s, const R& r) {
        inikeys::Write(ini, s, name, static_cast<V>(get(r)));
    };
    k.name = std::move(name);
    return k;
}

// A path stored relative to the base folder and read back absolute against it.
template <class R>
TIniKey<R> IniPath(std::string name, std::string R::*member, const std::string* baseFolder) {
    TIniKey<R> k;
    k.read = [name, member, baseFolder](TMyIniFile& ini, const std::string& s, R& r) {
        r.*member = ini.ReadPath(s, name, *baseFolder, "");
    };
    k.write = [name, member, baseFolder](TMyIniFile& ini, const std::string& s, const R& r) {
        ini.WritePath(s, name, *baseFolder, r.*member);
    };
    k.name = std::move(name);
    return k;
}

// A bit set ("n;" per bit), started anew with bits 0..startMax before reading.
template <class R>
TIniKey<R> IniSet(std::string name, TBitSet R::*member, int startMax) {
    TIniKey<R> k;
    k.read = [name, member, startMax](TMyIniFile& ini, const std::string& s, R& r) {
        r.*member = TBitSet(startMax);
        ini.ReadSet(s, name, &(r.*member));
    };
    k.write = [name, member](TMyIniFile& ini, const std::string& s, const R& r) { ini.WriteSet(s, name, r.*member); };
    k.name = std::move(name);
    return k;
}

// A list of integers ("n;" per entry); reading replaces the list.
template <class R>
TIniKey<R> IniList(std::string name, std::vector<int32_t> R::*member) {
    TIniKey<R> k;
    k.read = [name, member](TMyIniFile& ini, const std::string& s, R& r) {
        (r.*member).clear();
        ini.ReadList(s, name, &(r.*member));
    };
    k.write = [name, member](TMyIniFile& ini, const std::string& s, const R& r) { ini.WriteList(s, name, r.*member); };
    k.name = std::move(name);
    return k;
}

// Entry `index` of an integer array, under the key name + index.
template <class R>
TIniKey<R> IniArrayEntry(const std::string& name, std::vector<int32_t> R::*member, size_t index, int32_t def = 0) {
    return IniAccessor<int32_t, R>(
        name + std::to_string(index), [member, index](const R& r) { return (r.*member).at(index); },
        [member, index](R& r, int32_t v) { (r.*member).at(index) = v; }, def);
}

// The key is read but never written.
template <class R>
TIniKey<R> ReadOnly(TIniKey<R> k) {
    k.write = nullptr;
    return k;
}

// The key is written only when the record says so.
template <class R, class Pred>
TIniKey<R> WrittenIf(TIniKey<R> k, Pred pred) {
    k.write = [write = std::move(k.write), pred](TMyIniFile& ini, const std::string& s, const R& r) {
        if (pred(r)) write(ini, s, r);
    };
    return k;
}

// After reading, the value is brought into its range (names cut, numbers clamped).
template <class R, class Fix>
TIniKey<R> FixedAfterRead(TIniKey<R> k, Fix fix) {
    k.read = [read = std::move(k.read), fix](TMyIniFile& ini, const std::string& s, R& r) {
        read(ini, s, r);
        fix(r);
    };
    return k;
}

// The key is read after the others: its default needs a key written after it.
template <class R>
TIniKey<R> ReadLate(TIniKey<R> k) {
    k.late = true;
    return k;
}

}  // namespace kv
