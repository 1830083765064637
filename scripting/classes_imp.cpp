// The library classes that the bound units take and return (persistent
// objects, streams, string lists, INI files) and the exception classes
// scripts catch native errors by.
#include "foundation/baseobjs.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/geosolve.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"

namespace kv {

namespace {

// Neither class gets reading or writing of bytes here: a script can move the position, ask the
// size and empty a memory stream. TStream has no constructor in this binding, so the stream a
// script can create is a TMemoryStream.
void BindStreams(ScriptBinder& b) {
    BindClass<TStream>(b, "TStream")
        .Property("Position", [](TStream& s) { return s.Position(); },
                  [](TStream& s, int64_t p) {
                      // The end itself is allowed: with a Size of 10, positions 0 to 10 pass,
                      // while -1 and 11 raise. The test stands before SetPosition, so that the
                      // native stream is not asked for a position outside its data.
                      if (p < 0 || p > s.Size()) ScriptRaise("Stream position out of range");
                      s.SetPosition(p);
                  }, capRead, capWrite)
        .Property("Size", [](TStream& s) { return s.Size(); });
    // Naming TStream as the base ties this class to the Position and Size bound above, which is
    // why they are not bound again.
    BindClass<TMemoryStream, TStream>(b, "TMemoryStream")
        .Constructor<>("Create")
        .Method("Clear", &TMemoryStream::Clear);
}

// Calls that look something up carry capRead; those that change the list name no capability and
// take the binder's default. Count and Names have a getter but no setter. Strings is indexed by
// position, Values by the name part of an entry.
void BindStringList(ScriptBinder& b) {
    BindClass<TStringList>(b, "TStringList")
        .Constructor<>("Create")
        .Method("Add", [](TStringList& l, std::string s) { return l.Add(s); })
        .Method("Insert", [](TStringList& l, int i, std::string s) { l.Insert(i, s); })
        .Method("Delete", &TStringList::Delete)
        .Method("Clear", &TStringList::Clear)
        .Method("Exchange", &TStringList::Exchange)
        .Method("Sort", &TStringList::Sort)
        .Method("IndexOf", [](TStringList& l, std::string s) { return l.IndexOf(s); }, capRead)
        .Method("IndexOfName", [](TStringList& l, std::string s) { return l.IndexOfName(s); }, capRead)
        .Property("Count", &TStringList::Count)
        .IndexedProperty("Strings", [](TStringList& l, int i) { return l.Get(i); },
                         [](TStringList& l, int i, std::string s) { l.Put(i, s); }, true)
        .IndexedProperty("Names", [](TStringList& l, int i) { return l.Names(i); })
        .IndexedProperty("Values", [](TStringList& l, std::string n) { return l.Values(n); },
                         [](TStringList& l, std::string n, std::string v) { l.SetValue(n, v); })
        .Property("Text", &TStringList::Text, [](TStringList& l, std::string t) { l.SetText(t); })
        .Property("CommaText", &TStringList::CommaText, [](TStringList& l, std::string t) { l.SetCommaText(t); })
        .Property("Sorted", &TStringList::Sorted, &TStringList::SetSorted);
}

// Each read passes the script's own default on to the native call. There is no constructor, so a
// script works on an INI object it is given, such as the Ini global bound in global_imp.cpp.
void BindIniFile(ScriptBinder& b) {
    using S = const std::string&;
    // A change to an INI object counts as a change and as file access at once, so scripts need
    // both capabilities, for UpdateFile as well as for the single writes.
    constexpr ScriptCaps write = capWrite | capFile;
    BindClass<TCustomIniFile>(b, "TCustomIniFile")
        .Property("FileName", [](TCustomIniFile& f) { return f.FileName(); })
        .Method("ReadString", [](TCustomIniFile& f, S s, S k, S d) { return f.ReadString(s, k, d); }, capRead)
        .Method("WriteString", [](TCustomIniFile& f, S s, S k, S v) { f.WriteString(s, k, v); }, write)
        .Method("ReadInteger", [](TCustomIniFile& f, S s, S k, int32_t d) { return f.ReadInteger(s, k, d); }, capRead)
        .Method("WriteInteger", [](TCustomIniFile& f, S s, S k, int32_t v) { f.WriteInteger(s, k, v); }, write)
        .Method("ReadBool", [](TCustomIniFile& f, S s, S k, bool d) { return f.ReadBool(s, k, d); }, capRead)
        .Method("WriteBool", [](TCustomIniFile& f, S s, S k, bool v) { f.WriteBool(s, k, v); }, write)
        .Method("ReadFloat", [](TCustomIniFile& f, S s, S k, double d) { return f.ReadFloat(s, k, d); }, capRead)
        .Method("WriteFloat", [](TCustomIniFile& f, S s, S k, double v) { f.WriteFloat(s, k, v); }, write)
        .Method("SectionExists", [](TCustomIniFile& f, S s) { return f.SectionExists(s); }, capRead)
        .Method("ValueExists", [](TCustomIniFile& f, S s, S k) { return f.ValueExists(s, k); }, capRead)
        // these fill a list the script gives: they change that list
        .Method("ReadSection", [](TCustomIniFile& f, S s, TStringList& l) { f.ReadSection(s, l); })
        .Method("ReadSections", [](TCustomIniFile& f, TStringList& l) { f.ReadSections(l); })
        .Method("ReadSectionValues", [](TCustomIniFile& f, S s, TStringList& l) { f.ReadSectionValues(s, l); })
        .Method("EraseSection", [](TCustomIniFile& f, S s) { f.EraseSection(s); }, write)
        .Method("DeleteKey", [](TCustomIniFile& f, S s, S k) { f.DeleteKey(s, k); }, write)
        .Method("UpdateFile", &TCustomIniFile::UpdateFile, write);
}

}  // namespace

// The string list is bound before the INI class because ReadSection, ReadSections and
// ReadSectionValues take a TStringList.
void RegisterClassesImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    // Bound without members: scripts get the type's name and nothing to call on it.
    BindClass<TPersistent>(b, "TPersistent");
    BindStreams(b);
    BindStringList(b);
    BindIniFile(b);
    // The template argument is the C++ type and the text is the name scripts use. The compiler
    // does not compare the two, so a new line must be given the same name in both places.
    b.NativeException<EReadError>("EReadError");
    b.NativeException<EWriteError>("EWriteError");
    b.NativeException<EFOpenError>("EFOpenError");
    b.NativeException<EConvertError>("EConvertError");
    b.NativeException<EListError>("EListError");
    b.NativeException<ERangeError>("ERangeError");
    b.NativeException<EMathError>("EMathError");
    b.NativeException<EAssertionFailed>("EAssertionFailed");
    b.NativeException<EIntOverflow>("EIntOverflow");
    b.NativeException<EGeometricError>("EGeometricError");
}

}  // namespace kv
