/*
 * Keeps the registered operator forms together with the table flags and program names they share,
 * and passes control requests on to the link. A form enters through Add, which registers it and
 * then has the link initialise it, and must leave through Remove before it is destroyed, since the
 * list holds bare pointers. The link is fetched from DdeManager() at each call and not stored
 * here.
 */
#include "operator/fsoftkeydef.h"

#include <algorithm>

#include "foundation/kv_common.h"
#include "foundation/speech.h"
#include "foundation/msgtext.h"
#include "operator/ddeprim.h"

namespace kv {

void CheckTable(int table) {
    RangeCheck(table, 1, 2);
}

TSoftkeyFormList& SoftkeyFormList() {
    static TSoftkeyFormList list;
    return list;
}

void TSoftkeyFormList::Add(ISoftKeyForm* form) {
    if (!form || std::find(forms_.begin(), forms_.end(), form) != forms_.end()) return;
    // Registered before InitClient, so the form is already in the list while the link sets it up.
    forms_.push_back(form);
    DdeManager()->InitClient(*form);
}

void TSoftkeyFormList::TellForms(const std::function<void(ISoftKeyForm&)>& tell) {
    // Walks a copy, since a form being told may add or remove forms; one added meanwhile is not
    // told this time.
    for (ISoftKeyForm* f : std::vector<ISoftKeyForm*>(forms_)) {
        // Compares pointers only, so a form removed and destroyed meanwhile is not touched.
        if (std::find(forms_.begin(), forms_.end(), f) == forms_.end()) continue;
        InSpeech(f->Speech(), [&] { tell(*f); });
    }
}

void TSoftkeyFormList::Remove(ISoftKeyForm* form) { std::erase(forms_, form); }

ISoftKeyForm* TSoftkeyFormList::GetForm(int index) const {
    if (index < 0 || index >= Count()) throw ERangeError("List index out of bounds");
    return forms_[size_t(index)];
}

std::string TSoftkeyFormList::GetMPFName(int index) const {
    return index >= 0 && index < 3 ? mpfNames_[size_t(index)] : std::string();
}

void TSoftkeyFormList::SetMPFName(int index, const std::string& name) {
    if (index >= 0 && index < 3) mpfNames_[size_t(index)] = name;
}

bool TSoftkeyFormList::GetTableActive(int table) const {
    CheckTable(table);
    return tables_[size_t(table - 1)];
}

void TSoftkeyFormList::SetTableActive(int table, bool active) {
    CheckTable(table);
    if (tables_[size_t(table - 1)] == active) return;
    // Stored before the link is told, so a nested call with the same value ends at the check
    // above.
    tables_[size_t(table - 1)] = active;
    DdeManager()->SetTableActive(table, active);
}

bool TSoftkeyFormList::SetBit(int32_t dataBlock, int32_t byteNo, int32_t bit, bool value) {
    return DdeManager()->SetBit(dataBlock, byteNo, bit, value);
}
bool TSoftkeyFormList::CopyToMPF(const std::string& f, bool transfer) { return DdeManager()->CopyToMPF(f, transfer); }
bool TSoftkeyFormList::CopyToSPF(const std::string& f, bool transfer) { return DdeManager()->CopyToSPF(f, transfer); }
bool TSoftkeyFormList::Poke(const std::string& item, const std::string& value) {
    return DdeManager()->Poke(item, value);
}
std::string TSoftkeyFormList::Peek(const std::string& item) { return DdeManager()->Peek(item); }
std::string TSoftkeyFormList::GetAlarmText(const std::string& number) { return DdeManager()->GetAlarmText(number); }
std::string TSoftkeyFormList::GetLanguageMap(const std::string& key) { return DdeManager()->GetLanguageMap(key); }
bool TSoftkeyFormList::SelectProgram(const std::string& fileName) { return DdeManager()->SelectProgram(fileName); }

std::string NotTransferredText(const std::string& file, const std::string& reason) {
    // The literal is split because a hex escape swallows every hex digit after it, and the b and e
    // that follow are such digits.
    std::string text = FormatStringOr("file_%s_not_transferred", "%s konnte nicht \xC3\xBC" "bertragen werden", {file});
    if (!reason.empty()) text += ": " + reason;
    return text;
}

TTransferFault TSoftkeyFormList::TransferFault() const {
    TTransferFault fault = DdeManager()->LastTransferFault();
    // a stand-in for the control tells no more than that it did not take the file
    if (fault.Kind == TTransferFault::TKind::Refused && fault.Reason.empty()) fault.Reason = TransferRefusedText();
    return fault;
}

bool TSoftkeyFormList::LinkBusy() const {
    // Holding the pointer puts both questions to the same link and keeps it alive between them.
    const std::shared_ptr<IDdeManager> link = DdeManager();
    return link->Transferring() || link->Waiting();
}

}  // namespace kv
