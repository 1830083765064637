// The list of operator forms the control link feeds: the registered forms,
// the program names of the tables and the tool change, the tables' activation,
// the option block and the service flag, plus forwarders to the link.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/kv_common.h"
#include "operator/plcdata.h"

namespace kv {

class ISoftKeyForm;

// "<file> konnte nicht übertragen werden", with the reason when one is given.
std::string NotTransferredText(const std::string& file, const std::string& reason = std::string());

class TSoftkeyFormList {
public:
    // Adds the form once; the link then sends it the current state (InitClient).
    void Add(ISoftKeyForm* form);
    void Remove(ISoftKeyForm* form);
    int Count() const { return int(forms_.size()); }
    ISoftKeyForm* GetForm(int index) const;  // ERangeError outside 0..Count-1
    const std::vector<ISoftKeyForm*>& Forms() const { return forms_; }
    // Tells every form, each in its own speech: what a form makes of it is
    // said in the language it shows. A form may leave the list meanwhile.
    void TellForms(const std::function<void(ISoftKeyForm&)>& tell);

    std::string GetMPFName(int index) const;  // 0..2, else empty
    void SetMPFName(int index, const std::string& name);
    const std::string& ToolChangeMPFName() const { return toolChangeMPF_; }
    void SetToolChangeMPFName(const std::string& name) { toolChangeMPF_ = name; }

    bool GetTableActive(int table) const;  // 1..2, else ERangeError
    // When its own flag changes: stores it and tells the link.
    void SetTableActive(int table, bool active);

    TAktConfig& AktConfig() { return aktConfig_; }
    bool ServiceFlag = false;
    int32_t DisplayDigits = 2;
    // Which status bytes (bit n: byte 100 + n) the status value last sent to the
    // forms held as readable groups; a malformed group reads as 0 but is no
    // reading of the PLC, so it makes no edge that counts.
    uint64_t StatusRead = (uint64_t(1) << 40) - 1;

    // Forwarders to the control link.
    bool SetBit(int32_t dataBlock, int32_t byteNo, int32_t bit, bool value);
    bool CopyToMPF(const std::string& fileName, bool transfer);
    bool CopyToSPF(const std::string& fileName, bool transfer);
    bool Poke(const std::string& item, const std::string& value);
    std::string Peek(const std::string& item);
    std::string GetAlarmText(const std::string& number);
    std::string GetLanguageMap(const std::string& key);
    bool SelectProgram(const std::string& fileName);
    // Why the last CopyToMPF or CopyToSPF that failed did so.
    TTransferFault TransferFault() const;
    // The link waits for the control (a transfer or another exchange): a
    // transfer started now could only be refused.
    bool LinkBusy() const;

private:
    std::vector<ISoftKeyForm*> forms_;
    std::array<std::string, 3> mpfNames_{"KV_WECHSEL.MPF", "KORVANE_A.MPF", "KORVANE_D.MPF"};
    std::string toolChangeMPF_ = "KORVANE_WZW.MPF";
    std::array<bool, 2> tables_{};
    TAktConfig aktConfig_;
};

// Tables are numbered 1 and 2; another number raises ERangeError.
void CheckTable(int table);

// The program's one list (created on first use, lives to the end).
TSoftkeyFormList& SoftkeyFormList();

}  // namespace kv
