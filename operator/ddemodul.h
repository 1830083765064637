// The control link as the program creates it: the numbered items of the
// settings file and their dispatch to the operator forms (PLC buffers, split
// channel values, language, operating hours, machine number), the MMC's alarm
// texts and language map, and the writes to the PLC, the tool offsets,
// carriers, axis limits and frames; login with the service codes; help.
#pragma once

#include <array>
#include <map>
#include <string>

#include "operator/ddeprim.h"

namespace kv {

class TDdeManagerX : public TDdeManagerPrim {
public:
    explicit TDdeManagerX(const std::string& settingsFile = {});
    ~TDdeManagerX() override;

    bool GetTableRunning(int table) override;
    void InitClient(ISoftKeyForm& form) override;
    bool SelectProgram(const std::string& fileName) override;
    bool WriteToolData(std::span<const uint8_t> toolData) override;
    bool WriteToolCarrier(const TToolCarrierData& carrier) override;
    bool SetAxisLimits(int32_t axis, double minimum, double maximum) override;
    bool SetUserFrame(int32_t frame, double x, double y, double z) override;
    std::string GetAlarmText(const std::string& alarmNumber) override { return AlarmText(alarmNumber); }
    std::string GetLanguageMap(const std::string& key) override;
    void Login(const std::string& password) override;
    void ShowHelp(intptr_t windowHandle, const std::string& helpFile, const std::string& key) override;
    bool SetBit(int32_t dataBlock, int32_t byteNo, int32_t bit, bool value) override;
    bool SetByte(int32_t dataBlock, int32_t byteNo, int32_t value) override;
    bool WriteDataBlock(std::span<const uint8_t> bytes) override;
    bool IsNcIdle() override;

    bool SetMarkerBit(int bit, bool value);
    // Stores the two-letter code and loads its alarm texts; any other code is refused.
    void SetMMCLanguage(const std::string& code);
    // Reads the alarm texts of one kind ("uzyk", "uplc") for the code.
    void LoadAlarmTexts(const std::string& kind, const std::string& code);
    void DispatchId(ISoftKeyForm* form, int32_t id, const std::string& text);
    void SendToForms(ISoftKeyForm* form, int32_t id, const std::string& text);

    // The data the control reported.
    std::array<uint8_t, 40> StatusBlock{};
    std::array<uint8_t, 8> OperatorBlock{};
    std::array<int32_t, 50> UserInts{};
    std::array<uint8_t, 100> UserFlags{};
    std::array<double, 25> UserReals{};
    int32_t Status92 = 0, Status93 = 0;
    std::string MMCLanguage;
    int32_t DisplayDigits = 2;
    std::map<std::string, std::string> AlarmTexts;
    // Item name (TextKey) -> data id, from the sections NCDDE and MBDDE.
    std::map<std::string, int32_t, std::less<>> IdTable;

    std::string EdgeParamsTemplate = "/Tool/Compensation/edgeData[u1,c%I,%J]";
    std::string TCarrParamsTemplate = "/Tool/ToolCarrier/tcCarr%J[u1,%I]";
    std::string CreateToolTemplate = "PI_START(0d0d,401,%I,_N_CREATO)";
    // How long the tool-data write waits for a tool the control creates.
    int32_t CreateToolWaitMs = 5000;

    // "8419" and "KWOTLE" unless the settings file names others.
    std::string PlcServiceCode = "8419";
    std::string MarkerServiceCode = "KWOTLE";

    void ReadPLCState() override;

protected:
    void StartAdvise() override;
    void DispatchItem(const std::string& item, const std::string& value) override;
    std::string AlarmText(const std::string& number) override;

private:
    bool EnsureEdgeParam(int32_t tool, int32_t param, double value);
    std::string ResolveHelpFile(const std::string& helpFile) const;
    void ReadIdTable();

    std::string selectProgramTemplate_, setBitTemplate_, setByteTemplate_;
    // The item of a data id, as the settings spell it.
    std::map<int32_t, std::string> itemOfId_;
    std::string languageMapFile_;
};

}  // namespace kv
