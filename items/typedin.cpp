/*
 * Text items that carry raw lines of NC code or laser text: they are loaded and stored as string
 * lists, shown on the panel as text, and for the DIN item handed to the NC generator. A shared
 * base handles the lines in ini and stream form, and the derived items call it first and then add
 * their own data. On the NC path each DIN line is first scanned for words that would end the part
 * program, and one hit aborts the item with an error before a record is put. The stream format
 * depends on a version that the items can raise before storing.
 */
#include "items/typedin.h"

#include <cctype>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "items/itemrecords.h"
#include "items/itemregistry.h"
#include "items/itemwords.h"

namespace kv {

namespace {

using Bracket = TUpdateBracket;

// Only capitals count, so the caller must uppercase the text first. The underscore counts as a
// letter, so "_M30" reads as the word "_M" and not as M30.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a run of digits without leading zeros ("" for none).
std::string DigitsValue(const std::string& u, size_t& i) {
    const size_t start = i;
    while (i < u.size() && IsDigit(u[i])) ++i;
    std::string d = u.substr(start, i - start);
    // Dropping leading zeros lets "M030" compare equal to "30" and "M02" to "2", while "M00" stays
    // "0" and so differs from an M without a number.
    const size_t nz = d.find_first_not_of('0');
    return nz == std::string::npos ? (d.empty() ? d : "0") : d.substr(nz);
}

bool EndsProgram(const std::string& letters, const std::string& value) {
    // RET counts only when bare; with digits, as in "RET2", it is some other name.
    if (letters == "RET") return value.empty();
    return letters == "M" && (value == "2" || value == "17" || value == "30");
}

}  // namespace

bool DinLineEndsProgram(const std::string& line) {
    std::string u = Trim(line);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u.empty()) return false;
    // These two are tested on the whole trimmed line, ahead of the scan, because the scan would
    // drop ";$PATH" as a comment and step over "%".
    if (u[0] == '%' || u.rfind(";$PATH", 0) == 0) return true;
    size_t i = 0;
    while (i < u.size()) {
        const char c = u[i];
        if (c == ';') break;  // the rest is a comment
        if (c == '"' || c == '\'') {  // a quoted text is no code
            const size_t close = u.find(c, i + 1);
            // Without a closing quote the rest of the line counts as text, so nothing after it is
            // examined.
            if (close == std::string::npos) break;
            i = close + 1;
            continue;
        }
        const bool wordStart = IsLetter(c) && (i == 0 || !(IsLetter(u[i - 1]) || IsDigit(u[i - 1])));
        if (!wordStart) {
            ++i;
            continue;
        }
        // One word or several run together ("G0X10M30"): letters, then digits.
        while (i < u.size() && IsLetter(u[i])) {
            const size_t start = i;
            while (i < u.size() && IsLetter(u[i])) ++i;
            const std::string letters = u.substr(start, i - start);
            std::string value = DigitsValue(u, i);
            // M=30, and the extended address M2=3 (spindle 2), whose function is after the "="
            if (letters == "M") {
                size_t j = i;
                while (j < u.size() && u[j] == ' ') ++j;
                if (j < u.size() && u[j] == '=') {
                    ++j;
                    while (j < u.size() && u[j] == ' ') ++j;
                    // The number after "=" replaces the one before it: "M2=3" yields "3" and
                    // passes, whereas "M1=30" yields "30" and ends the program.
                    value = DigitsValue(u, j);
                    i = j;
                }
            }
            if (i < u.size() && u[i] == '.') {  // a decimal part belongs to the word
                // Keeping the point in the value makes "M2.5" compare as "2.5", so it is not
                // mistaken for M2.
                value += '.';
                ++i;
                while (i < u.size() && IsDigit(u[i])) value += u[i++];
            }
            if (EndsProgram(letters, value)) return true;
        }
    }
    return false;
}

// --- TItemAbstractText --------------------------------------------------------------------------

void TItemAbstractText::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemBase::LoadFromIniPrim(ini, section);
    IniReadStrings(ini, section, Lines);
}

void TItemAbstractText::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemBase::SaveToIniPrim(ini, section);
    IniWriteStrings(ini, section, Lines);
}

void TItemAbstractText::InternalStore(TStream& s) {
    TItemBase::InternalStore(s);
    StreamWriteStringS(s, Lines);
}

void TItemAbstractText::InternalLoad(TStream& s) {
    TItemBase::InternalLoad(s);
    StreamReadStringS(s, Lines);
}

// --- TItemDIN -----------------------------------------------------------------------------------

TItemDIN::TItemDIN(TBaseObject* parent) : TItemAbstractText(parent) {
    tooltype_ = new TExpInteger(this);
    SetInfo("DIN");
}

TItemDIN::~TItemDIN() { delete tooltype_; }

void TItemDIN::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemDINVisitor>(visitor, this)) TItemAbstractText::AcceptItemVisitor(visitor);
}

void TItemDIN::Draw(const TDrawTarget& target) {
    if (INcDrawTarget* nc = target.NcGen()) {
        // An item without lines still yields a record when it names a tool; only when both are
        // missing is nothing put.
        if (Lines.Count() == 0 && tooltype_->GetValue() == 0) return;
        for (int i = 0; i < Lines.Count(); ++i)
            if (DinLineEndsProgram(Lines[i]))
                throw EItemError(this, 0,
                                 "DIN line " + IntToStr(i + 1) + " would end the part program: " + Lines[i]);
        TxParRec r = ItemRecord(*this, rtDinText, Side);
        r.P1 = GetAktPosition();
        // The record only points at the item's own list, so the item must outlive any use of it.
        r.ToolNumber = tooltype_->GetValue();
        r.Lines = &Lines;
        nc->Put(r);
        return;
    }
    if (!target.World() && !target.DispList()) return;
    const TVektor p = GetRefPoint(GetPStart());
    if (SystemRec.ShowPriority) DrawToRealWorld(target, std::make_unique<TDispDINPrior>(Side, p), 0);
    else DrawToRealWorld(target, std::make_unique<TDispText>(Side, p, ItemListText(*this)), 0);
}

void TItemDIN::DoGetVersionStore(int32_t& version) {
    TItemAbstractText::DoGetVersionStore(version);
    // The version rises to 53 only if there is a tool to save: with tool 0 version 50 stays 50,
    // with tool 7 it becomes 53. An expression counts even while its value is 0, since it would
    // otherwise be lost.
    if (version <= 52 && (tooltype_->HasExpression() || tooltype_->GetValue() != 0)) version = 53;
}

void TItemDIN::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemAbstractText::LoadFromIniPrim(ini, section);
    tooltype_->ReadIni(ini, section, "Tooltype");
}

void TItemDIN::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemAbstractText::SaveToIniPrim(ini, section);
    tooltype_->WriteIni(ini, section, "Tooltype");
}

void TItemDIN::InternalStore(TStream& s) {
    TItemAbstractText::InternalStore(s);
    if (storeVersion_ > 52) tooltype_->Store(s);
}

void TItemDIN::InternalLoad(TStream& s) {
    TItemAbstractText::InternalLoad(s);
    // The limit and the order must match InternalStore, or the stream would be read out of step;
    // older data leaves the tool untouched.
    if (loadVersion_ > 52) tooltype_->Load(s);
}

// --- TItem2DLaser -------------------------------------------------------------------------------

TItem2DLaser::TItem2DLaser(TBaseObject* parent) : TItemAbstractText(parent) { SetInfo("2DLaser"); }

void TItem2DLaser::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItem2DLaserVisitor>(visitor, this)) TItemAbstractText::AcceptItemVisitor(visitor);
}

void TItem2DLaser::Draw(const TDrawTarget& target) {
    DrawToRealWorld(target, std::make_unique<TDispText>(Side, GetRefPoint(GetPStart()), ItemListText(*this)), 0);
}

void TItem2DLaser::DoGetVersionStore(int32_t& version) {
    TItemAbstractText::DoGetVersionStore(version);
    // Unlike the DIN item, this one demands at least version 53 whatever it contains.
    if (version < 53) version = 53;
}

// --- TDispDINPrior ------------------------------------------------------------------------------

std::string TDispDINPrior::GetValue() {
    TItemBase* item = ParentItem();
    // Without a parent item there is no priority or text to join, so the base's value is used;
    // otherwise priority 3 gives "3:" followed by the lines' text.
    if (!item) return TDispPriority::GetValue();
    return IntToStr(item->Priority) + ":" + ItemListText(*item);
}

void RegisterTypeDINClasses() {
    ItemRegistry->RegisterItem(0, TItemDIN::StaticItemClass());
    ItemRegistry->RegisterItem(0, TItem2DLaser::StaticItemClass());
}

}  // namespace kv
