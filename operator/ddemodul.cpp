/*
 * Connects the control's DDE items with the operator forms. An incoming value is matched by its
 * item name to a number from the settings file, decoded into status blocks or members, and then
 * passed on to the forms; writes leave as pokes and commands built from templates. The number
 * table has to be filled before values can be matched, since an item without a number goes no
 * further than the base class. Blocks are stored before the forms are told, so a form that reads
 * one on notice finds the new contents.
 */
#include "operator/ddemodul.h"

#include <QDir>

#include <chrono>

#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/textread.h"
#include "machine/cfgtypes.h"
#include "machine/loadbase.h"
#include "operator/cmdtemplate.h"
#include "operator/fpdfhelp.h"
#include "operator/fsoftkeydef.h"
#include "operator/mmctools.h"

namespace kv {

namespace {

// "The WinHelp command that opens the help at a keyword" has no viewer here.
constexpr const char* cNoWinHelp = "Help: no viewer for WinHelp files: ";
// The control's alarm texts of one kind: a few thousand lines.
constexpr int64_t kMaxAlarmTextBytes = int64_t(8) << 20;

std::string F3(Extended v) { return FormatFloat("0.000", v); }

// Returns -1 for anything but a hex digit, so callers test the sign before they use the value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Group i of width digits as a number; a missing or broken group gives 0 and,
// with `read`, says so.
uint32_t HexGroup(std::string_view text, size_t i, size_t width, bool* read = nullptr) {
    // Cleared first, so each early return reports a failure. The returned 0 alone can't tell a
    // real "00" from a missing group.
    if (read) *read = false;
    // The whole group must fit: with width 2, "0A1" has a group 0 of 10 but no group 1.
    if ((i + 1) * width > text.size()) return 0;
    uint32_t v = 0;
    for (size_t k = 0; k < width; ++k) {
        const int d = HexDigit(text[i * width + k]);
        if (d < 0) return 0;
        v = v * 16 + uint32_t(d);
    }
    if (read) *read = true;
    return v;
}

// The casts to unsigned char keep isalpha within its defined range for bytes above 127, and the
// tests below 128 shut out letters that a locale may add.
bool IsLanguageCode(std::string_view code) {
    return code.size() == 2 && std::isalpha(static_cast<unsigned char>(code[0])) &&
           std::isalpha(static_cast<unsigned char>(code[1])) && static_cast<unsigned char>(code[0]) < 128 &&
           static_cast<unsigned char>(code[1]) < 128;
}


}  // namespace

// Members passed as the default of their own read keep their value when the key is missing.
TDdeManagerX::TDdeManagerX(const std::string& settingsFile) : TDdeManagerPrim(settingsFile) {
    TMemIniFile ini(ResolvePath(settingsFile_));
    // The last argument matches what is filled in later: one name for a program, three numbers for
    // a bit, two for a byte. A template left empty turns the write into a call that sends nothing
    // and returns true.
    SetTemplate(selectProgramTemplate_, "SelectProgram", ini.ReadString("FmtString", "SelectProgram", ""), "s");
    SetTemplate(setBitTemplate_, "SetBit", ini.ReadString("FmtString", "SetBit", ""), "ddd");
    SetTemplate(setByteTemplate_, "SetByte", ini.ReadString("FmtString", "SetByte", ""), "dd");
    TOOLUSE = ini.ReadInteger("GLOBAL", "TOOLUSE", TOOLUSE);
    TOOLUSEDIRECT = ini.ReadInteger("GLOBAL", "TOOLUSEDIRECT", TOOLUSEDIRECT);
    EDGEUSE = ini.ReadInteger("GLOBAL", "EDGEUSE", EDGEUSE);
    RANGEUSE = ini.ReadInteger("GLOBAL", "RANGEUSE", RANGEUSE);
    UseToolRotation = ini.ReadBool("GLOBAL", "UseToolRotation", UseToolRotation);
    for (auto [key, into] : {std::pair{"EdgeParams", &EdgeParamsTemplate}, std::pair{"TCarrParams", &TCarrParamsTemplate},
                             std::pair{"CreateTool", &CreateToolTemplate}}) {
        // A text that fails the check is logged and the preset template stays in force, so the
        // tool writes still have one to fill.
        const std::string text = ini.ReadString("DDE_NSK", key, *into);
        std::string reason;
        if (CheckNumberedTemplate(text, reason)) *into = text;
        else LogError(std::string("ERROR - template ") + key + " refused: " + reason);
    }
    PlcServiceCode = ini.ReadString("Login", "PlcServiceCode", PlcServiceCode);
    MarkerServiceCode = ini.ReadString("Login", "MarkerServiceCode", MarkerServiceCode);
    languageMapFile_ = ChangeFileExt(settingsFile_, ".LNG");
    // read whenever the control reports its language; a map that cannot be
    // used is named while the station starts
    { TMemIniFile map(ResolvePath(languageMapFile_)); }
    if (formList_) {
        const char* defaults[] = {"KV_WECHSEL.MPF", "KORVANE_A.MPF", "KORVANE_D.MPF"};
        for (int i = 0; i < 3; ++i)
            formList_->SetMPFName(i, ini.ReadString("Global", "MPFName" + std::to_string(i), defaults[i]));
        formList_->SetToolChangeMPFName(ini.ReadString("Global", "MPF_WzW", "KORVANE_WZW.MPF"));
    }
    TMMCInifile mmc("MMC.INI", MMCPath);
    // Goes through the setter instead of the member, so the alarm texts of the start language are
    // loaded too.
    SetMMCLanguage(mmc.ReadString("LANGUAGE", "Language", "GR"));
    DisplayDigits = mmc.ReadInteger("BTSS-Settings", "$MM_DISPLAY_RESOLUTION", 2);
    if (formList_) formList_->DisplayDigits = DisplayDigits;
}

TDdeManagerX::~TDdeManagerX() = default;

// --- the numbered items ---------------------------------------------------------------------

void TDdeManagerX::ReadIdTable() {
    // Rebuilt from nothing on each call, in two directions: item to number for incoming values,
    // number to item for peeks. Duplicates differ: a repeated item takes its last number, while a
    // repeated number keeps its first item.
    IdTable.clear();
    itemOfId_.clear();
    TMemIniFile ini(ResolvePath(settingsFile_));
    for (const char* section : {"NCDDE", "MBDDE"}) {
        TStringList lines;
        ini.ReadSectionValues(section, lines);
        for (int i = 0; i < lines.Count(); ++i) {
            int32_t id = 0;
            // A line such as "92=item" counts. A name that is no number, or is 0 or less, gets no
            // entry, because DispatchItem takes numbers from 1 up.
            if (!TryStrToInt(lines.Names(i), id) || id <= 0) continue;
            IdTable[TextKey(lines.ValueFromIndex(i))] = id;
            itemOfId_.emplace(id, lines.ValueFromIndex(i));
        }
    }
}

void TDdeManagerX::StartAdvise() {
    TDdeManagerPrim::StartAdvise();
    // Has to come before the lists below are advised, because DispatchItem looks up each incoming
    // value in this table.
    ReadIdTable();
    TMemIniFile ini(ResolvePath(settingsFile_));
    auto listOf = [&ini](const char* section) {
        std::vector<std::pair<std::string, std::string>> list;
        TStringList lines;
        ini.ReadSectionValues(section, lines);
        for (int i = 0; i < lines.Count(); ++i) list.emplace_back(lines.Names(i), lines.ValueFromIndex(i));
        return list;
    };
    StartAdviseList(AlarmConv(), listOf("MBDDE"));
    StartAdviseList(NcRequestConv(), listOf("NCDDE"));
    RequestAdvised(AlarmConv());
    RequestAdvised(NcRequestConv());
}

// Peeks the two PLC blocks again. It relies on the table made by ReadIdTable: a number without an
// item there is skipped.
void TDdeManagerX::ReadPLCState() {
    // the answers queue behind what came before, so the forms get them last
    for (const int32_t id : {100, 101}) {
        auto it = itemOfId_.find(id);
        if (it != itemOfId_.end() && GetActive()) PeekOn(NcRequestConv(), it->second);
    }
    DdeTimerTimer();
}

void TDdeManagerX::DispatchItem(const std::string& item, const std::string& value) {
    // The base class gets the item first, even one that has no number and ends at the lookup
    // below.
    TDdeManagerPrim::DispatchItem(item, value);
    auto it = IdTable.find(TTextKeyOf(item).View());
    if (it == IdTable.end() || it->second <= 0) return;
    const int32_t id = it->second;
    switch (id) {
    case 92:
    case 93: {
        int32_t v = 0;
        // Text that is no number leaves the last status standing, yet the forms are notified all
        // the same.
        if (TryStrToInt(Trim(value), v)) (id == 92 ? Status92 : Status93) = v;
        if (id == 93 && formList_) formList_->ServiceFlag = (Status93 & 1) != 0;
        if (formList_)
            formList_->TellForms([&](ISoftKeyForm& f) { f.NotifyData(id == 92 ? -3 : -4); });
        break;
    }
    case 98: {
        // Eight hex digits of hours and two of minutes: "0000001005" gives "16:05". One broken
        // digit among the ten, or a shorter text, keeps the previous reading.
        const std::string t = Trim(value);
        bool ok = t.size() >= 10;
        for (size_t i = 0; ok && i < 10; ++i) ok = HexDigit(t[i]) >= 0;
        if (!ok) break;
        // hours as an unsigned 32-bit number, so 2^31 and more still show
        const uint32_t hours = HexGroup(t, 0, 8);
        // Group 4 of width 2 starts at character 8, right behind the hours.
        const uint32_t minutes = HexGroup(t, 4, 2);
        Betriebsstundenzaehler = std::to_string(hours) + ":" + (minutes < 10 ? "0" : "") + std::to_string(minutes);
        break;
    }
    case 99: {
        const std::string code = Trim(value);
        // "XX" leaves the language as it is and, unlike other unusable codes, is not logged.
        if (code == "XX") break;
        if (!IsLanguageCode(code)) {
            LogError("ERROR - language code refused: " + code);
            break;
        }
        SetMMCLanguage(code);
        if (formList_)
            formList_->TellForms([&](ISoftKeyForm& f) { f.SetData(-6, code); });
        break;
    }
    case 300: {
        std::string number;
        const std::string t = Trim(value);
        // Each pair of hex digits is one byte, and a zero byte, a broken pair or an odd last digit
        // ends the number: "414200" gives "AB". The bytes are collected raw and decoded together
        // afterwards.
        for (size_t i = 0; i + 1 < t.size() + 1 && 2 * i + 2 <= t.size(); ++i) {
            const int hi = HexDigit(t[2 * i]), lo = HexDigit(t[2 * i + 1]);
            if (hi < 0 || lo < 0) break;
            const int code = hi * 16 + lo;
            if (code == 0) break;
            number += char(code);
        }
        MachineNumber = TTextCoding(TTextKind::ControlText).DecodeField(number);
        break;
    }
    default:
        // The null form stands for every form in the list, as SendToForms resolves it.
        DispatchId(nullptr, id, value);
        break;
    }
}

// Stores the blocks that have a member here, then forwards the number. Other numbers change
// nothing here and go straight to the forms.
void TDdeManagerX::DispatchId(ISoftKeyForm* form, int32_t id, const std::string& text) {
    const std::string t = Trim(text);
    switch (id) {
    case 100: {
        // One bit for each byte that really arrived: "01FF" gives bytes 1 and 255 and the mask 3,
        // while the remaining bytes become 0 with their bits clear. The mask has 64 bits, so the
        // block must not grow past 64 bytes.
        uint64_t read = 0;
        for (size_t i = 0; i < StatusBlock.size(); ++i) {
            bool ok = false;
            StatusBlock[i] = uint8_t(HexGroup(t, i, 2, &ok));
            if (ok) read |= uint64_t(1) << i;
        }
        if (formList_) formList_->StatusRead = read;
        break;
    }
    case 101:
        for (size_t i = 0; i < OperatorBlock.size(); ++i) OperatorBlock[i] = uint8_t(HexGroup(t, i, 2));
        break;
    case 200:
        for (size_t i = 0; i < UserInts.size(); ++i) UserInts[i] = int32_t(HexGroup(t, i, 4));
        break;
    case 210:
        for (size_t i = 0; i < UserFlags.size(); ++i) UserFlags[i] = uint8_t(HexGroup(t, i, 2));
        break;
    default:
        break;
    }
    if (id == 6 || id == 15 || id == 19 || id == 27) {
        // "a_b_c_": one field per "_"; a last field without "_" is not sent
        size_t start = 0;
        // For number 6, "a_b_" sends a as 6 and b as 7. An empty field still uses up its number,
        // so the fields behind it keep theirs.
        for (int32_t n = 0;; ++n) {
            const size_t bar = text.find('_', start);
            if (bar == std::string::npos) break;
            SendToForms(form, id + n, text.substr(start, bar - start));
            start = bar + 1;
        }
        return;
    }
    SendToForms(form, id, text);
}

void TDdeManagerX::SendToForms(ISoftKeyForm* form, int32_t id, const std::string& text) {
    if (!form) {
        // Without a form the call repeats itself for each form in the list. The shared
        // configuration is refreshed once before that, because for 200 to 299 the forms are told
        // the number but not the values.
        if (!formList_) return;
        if (id >= 200 && id <= 299) formList_->AktConfig().Assign(UserInts, UserReals, UserFlags);
        formList_->TellForms([&](ISoftKeyForm& f) { SendToForms(&f, id, text); });
        return;
    }
    // Table numbers start at 1 and the array at 0: -1 reports table 1 from entry 0, -2 table 2
    // from entry 1. In the chain below, 102 to 199 end without reaching the form.
    if (id == -1 || id == -2) form->SetTableActive(-id, tableActive_[-id - 1]);
    else if (id == -5 || id == -6) form->SetData(id, text);
    else if (id < 0) form->NotifyData(id);
    else if (id == 100) form->SetPLCBytes(StatusBlock);
    else if (id == 101) form->SetPLCBytes32(OperatorBlock);
    else if (id >= 102 && id <= 199) return;
    else if (id >= 200 && id <= 299) form->NotifyData(id);
    else form->SetData(id, text);
}

void TDdeManagerX::InitClient(ISoftKeyForm& form) {
    // a form made after the login learns the level too, not only at the next change
    form.SetAccessLevel(GetAccessLevel());
    // The empty texts are not used: -1 and -2 take their state from tableActive_, and -3 and -4
    // are plain notices.
    SendToForms(&form, -1, "");
    SendToForms(&form, -2, "");
    SendToForms(&form, -5, std::to_string(DisplayDigits));
    SendToForms(&form, -6, MMCLanguage);
    // With no request conversation there is nothing to ask, so the form is told at once to take
    // the numbers and flags as they stand. Otherwise the advised items are requested again, which
    // brings the new form its values.
    if (NcRequestConv() == 0) {
        form.NotifyData(200);
        form.NotifyData(210);
    } else {
        SendToForms(&form, -3, "");
        SendToForms(&form, -4, "");
        RequestAdvised(NcRequestConv());
    }
    if (AlarmConv() != 0) RequestAdvised(AlarmConv());
}

// --- alarm texts and languages ------------------------------------------------------------------

void TDdeManagerX::SetMMCLanguage(const std::string& code) {
    // the code becomes part of file names: two letters only
    if (!IsLanguageCode(code)) {
        LogError("ERROR - language code refused: " + code);
        return;
    }
    MMCLanguage = code;
    // Cleared here because LoadAlarmTexts just adds entries. As the first entry of a number wins,
    // a number found in both files keeps its "uzyk" text.
    AlarmTexts.clear();
    LoadAlarmTexts("uzyk", code);
    LoadAlarmTexts("uplc", code);
}

void TDdeManagerX::LoadAlarmTexts(const std::string& kind, const std::string& code) {
    const std::string folder = IncludeTrailingPathDelimiter(DhPath) + "mb.dir/";
    std::string file = ResolvePath(folder + kind + "_" + code + ".com");
    std::string fileCode = code;
    // only a file that is not there falls back; a folder or FIFO there is named by the read
    if (FileMissing(file)) {
        file = ResolvePath(folder + kind + "_gr.com");
        // The code changes along with the file, because the code page below must fit the file that
        // is read, not the language that was asked for.
        fileCode = "gr";
    }
    if (FileMissing(file)) return;
    // the texts are in the code page of the file's language
    const TTextCoding coding(TTextKind::LanguageText, LanguageCodePage(fileCode));
    std::string bytes;
    try {
        if (!ReadTextFile(file, bytes, kMaxAlarmTextBytes)) return;
    } catch (const Exception& e) {
        LogError("ERROR - alarm texts not read: " + std::string(e.what()));
        return;
    }
    const std::string text = coding.DecodeFile(bytes);
    // A line such as 700000 0 0 "Door open" // note becomes the entry 700000 with the text "0Door
    // open": the first character behind the number, then the quoted words. Lines without a blank,
    // a quote or any text are skipped.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t cut = line.find(';');
        if (cut != std::string::npos) line.erase(cut);
        cut = line.find("//");
        if (cut != std::string::npos) line.erase(cut);
        line = Trim(line);
        const size_t blank = line.find(' ');
        if (blank == std::string::npos || blank == 0) continue;
        const std::string number = line.substr(0, blank);
        const std::string rest = Trim(line.substr(blank + 1));
        if (rest.empty()) continue;
        const size_t q1 = rest.find('"');
        if (q1 == std::string::npos) continue;
        const size_t q2 = rest.find('"', q1 + 1);
        // A missing closing quote takes everything up to the end of the line.
        const std::string text = rest.substr(q1 + 1, q2 == std::string::npos ? std::string::npos : q2 - q1 - 1);
        if (text.empty()) continue;
        // the first line of a number wins
        AlarmTexts.emplace(number, rest.substr(0, 1) + text);
    }
}

std::string TDdeManagerX::AlarmText(const std::string& number) {
    auto it = AlarmTexts.find(number);
    // An unknown number comes back as its own text behind a blank, so the first character is a
    // prefix here just as in the stored entries.
    return it == AlarmTexts.end() ? " " + number : it->second;
}

std::string TDdeManagerX::GetLanguageMap(const std::string& key) {
    // Opened anew on each call, so an edited map takes effect without a restart. A missing key
    // gives an empty text.
    TMemIniFile ini(ResolvePath(languageMapFile_));
    return ini.ReadString("LanguageMap", key, "");
}

// --- PLC writes ---------------------------------------------------------------------------------

bool TDdeManagerX::GetTableRunning(int table) {
    CheckTable(table);
    // Bit 1 of status byte 33 + table: table 1 reads byte 34, where a value of 2 or 3 means
    // running. This is the state of the last block received, not a fresh query.
    return (StatusBlock[size_t(33 + table)] >> 1) & 1;
}

bool TDdeManagerX::SetBit(int32_t dataBlock, int32_t byteNo, int32_t bit, bool value) {
    // Nothing is sent in these cases and the call still counts as done, so true is no proof that
    // the control received the bit.
    if (Dummy || setBitTemplate_.empty()) return true;
    return PokeOn(NcRequestConv(),
                  FillTemplate(setBitTemplate_, {std::to_string(dataBlock), std::to_string(byteNo), std::to_string(bit)}),
                  value ? "1" : "0");
}

bool TDdeManagerX::SetByte(int32_t dataBlock, int32_t byteNo, int32_t value) {
    if (Dummy || setByteTemplate_.empty()) return true;
    return PokeOn(NcRequestConv(), FillTemplate(setByteTemplate_, {std::to_string(dataBlock), std::to_string(byteNo)}),
                  std::to_string(value));
}

bool TDdeManagerX::WriteDataBlock(std::span<const uint8_t> bytes) {
    if (Dummy) return true;
    // An empty block is refused because its range would end at 31, before its start. Four bytes 1,
    // 2, 3, 4 go out as ":1:2:3:4" to the range 32 to 35.
    if (bytes.empty()) return false;
    std::string value;
    for (uint8_t b : bytes) value += ":" + std::to_string(b);
    const std::string item = "/PLC/Datablock/Byte[c100,32," + std::to_string(32 + bytes.size() - 1) + "]";
    return PokeOn(NcRequestConv(), item, value);
}

bool TDdeManagerX::SetMarkerBit(int bit, bool value) {
    if (Dummy) return true;
    return PokeOn(NcRequestConv(), "/PLC/MEMORY/BIT[8." + std::to_string(bit) + "]", value ? "1" : "0");
}

bool TDdeManagerX::IsNcIdle() {
    // Idle has to be shown: no conversation, a failed peek and any state other than 0 all answer
    // false.
    if (NcRequestConv() == 0) return false;
    int32_t v = -1;
    return PeekInteger("NcState", v) && v == 0;
}

bool TDdeManagerX::SelectProgram(const std::string& fileName) {
    if (Dummy || selectProgramTemplate_.empty()) return true;
    // Folder and extension are dropped, so "/x/PART1.MPF" selects PART1. The name is checked
    // before it is put into the command text.
    const std::string name = ChangeFileExt(ExtractFileName(fileName), "");
    if (!IsProgramName(name)) {
        LogError("ERROR - select refused, not a program name: " + fileName);
        return false;
    }
    return Execute(FillTemplate(selectProgramTemplate_, {name}));
}

// --- tool data, carriers, limits, frames ------------------------------------------------------------

bool TDdeManagerX::EnsureEdgeParam(int32_t tool, int32_t param, double value) {
    const std::string item =
        FillNumbered(FillNumbered(EdgeParamsTemplate, 'I', std::to_string(tool)), 'J', std::to_string(param));
    // The poke's own result is ignored; the value read back decides. F3 sends three decimals, so
    // rounding can shift the value by up to 0.0005, which the tolerance of 0.001 allows for.
    PokeOn(NcRequestConv(), item, F3(value));
    double read = 0;
    if (!TryStrToFloat(CleanValue(PeekOn(NcRequestConv(), item)), read)) return false;
    return std::fabs(read - value) < 0.001;
}

bool TDdeManagerX::WriteToolData(std::span<const uint8_t> toolData) {
    if (Dummy) return true;
    // Must come before the copy, which would otherwise run past the fixed array or leave part of
    // the record at zero.
    if (toolData.size() != size_t(TToolOffsetRec::kSize)) return false;
    TToolOffsetRec::TBytes bytes{};
    std::copy(toolData.begin(), toolData.end(), bytes.begin());
    const TToolOffsetRec r = TToolOffsetRec::Unpack(bytes);
    // These records need no write and count as done, so a caller sees no failure for them.
    if (r.ToolPlaceNr <= 0 || (TOOLUSE == 3 && r.EdgeNr == 1)) return true;
    // Each edge takes up 25 parameters. For edge 2 the base is 25, so its kind is parameter 26 and
    // the values below fill 28 to 50.
    const int32_t base = (r.EdgeNr - 1) * 25;
    if (!EnsureEdgeParam(r.ToolPlaceNr, base + 1, r.ToolKind)) {
        // an unknown tool: have the control create it, then try again for a while
        char number[16];
        std::snprintf(number, sizeof number, "%05d", r.ToolPlaceNr);
        if (!Execute(FillNumbered(CreateToolTemplate, 'I', number))) return false;
        // A steady clock keeps the limit right even if the system time is changed during the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CreateToolWaitMs);
        bool ok = false;
        while (!ok) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            // Waits at most 500 ms before each new try and less near the end, so the pauses don't
            // run past the limit.
            WaitWithMessages(int(std::min<long long>(500, left)));
            ok = EnsureEdgeParam(r.ToolPlaceNr, base + 1, r.ToolKind);
        }
        if (!ok) return false;
    }
    // The order is z, y, x, and the count must stay at 23 to match the range base + 3 to base +
    // 25. Wear and position are sent with their sign turned.
    const Extended values[23] = {r.Offset.z, r.Offset.y, r.Offset.x, r.Radius, 0, 0, 0, 0, 0,
                                 -r.WearLength, -0.0L, -0.0L, -r.WearRadius, 0, 0, 0, 0, 0,
                                 -r.Position.z, -r.Position.y, -r.Position.x, 0, Extended(r.MaxSpeed)};
    std::string value;
    // Negating a zero gives -0.0, which equals 0, so it is replaced here and goes out without a
    // minus sign.
    for (Extended v : values) value += ":" + F3(v == 0 ? 0 : v);
    std::string item = FillNumbered("/Tool/Compensation/edgeData[u1,c%I,%J,%K]", 'I', std::to_string(r.ToolPlaceNr));
    item = FillNumbered(FillNumbered(item, 'J', std::to_string(base + 3)), 'K', std::to_string(base + 25));
    return PokeOn(NcRequestConv(), item, value);
}

bool TDdeManagerX::WriteToolCarrier(const TToolCarrierData& carrier) {
    const Extended xyz[3] = {carrier.X, carrier.Y, carrier.Z};
    for (int j = 1; j <= 3; ++j) {
        const std::string item = FillNumbered(FillNumbered(TCarrParamsTemplate, 'I', std::to_string(carrier.Number)),
                                              'J', std::to_string(j));
        // The first failed poke ends the call, and the axes written before it keep their new
        // values.
        if (!PokeOn(NcRequestConv(), item, F3(xyz[j - 1]))) return false;
    }
    return true;
}

bool TDdeManagerX::SetAxisLimits(int32_t axis, double minimum, double maximum) {
    if (Dummy) return true;
    const std::string a = std::to_string(axis);
    // The upper limit is written after the lower one succeeds; if it then fails, the new lower
    // limit stays in the control.
    return PokeOn(NcRequestConv(), "/AXES/$MA_POS_LIMIT_MINUS[u" + a + "]", F3(minimum)) &&
           PokeOn(NcRequestConv(), "/AXES/$MA_POS_LIMIT_PLUS[u" + a + "]", F3(maximum));
}

bool TDdeManagerX::SetUserFrame(int32_t frame, double x, double y, double z) {
    if (Dummy) return true;
    int32_t n = 0;
    // The axis count is needed because frames lie one after another with n values each: with 5
    // axes, frame 1 covers 6 to 10 and the value is x, y, z and two zeros.
    if (!PeekInteger("/CHANNEL/CONFIGURATION/NUMMACHAXES[c1]", n) || n < 1 || n > 64) return false;
    std::string value = ":" + F3(x) + ":" + F3(y) + ":" + F3(z);
    for (int32_t i = 3; i < n; ++i) value += ":0";
    const std::string item = "/CHANNEL/USERFRAME/LINSHIFT[c1," + std::to_string(frame * n + 1) + "," +
                             std::to_string(frame * n + n) + "]";
    // The command is started after a successful poke, so a failed write does not set it off.
    return PokeOn(NcRequestConv(), item, value) && Execute("PI_START(/NC, 201, _N_SETUFR)");
}

// --- login and help ---------------------------------------------------------------------------------

void TDdeManagerX::Login(const std::string& password) {
    // the service codes are compared exactly, before any trimming
    if (password.empty()) {
        SetMarkerBit(6, false);
        // Depends on the last status block received. After this branch an empty password still
        // goes on to the base login, whereas both service codes return before it.
        if (StatusBlock[0] & 1) SetBit(100, 0, 0, true);
    } else if (!PlcServiceCode.empty() && password == PlcServiceCode) {
        if (!(StatusBlock[0] & 1)) SetBit(100, 0, 0, true);
        return;
    } else if (!MarkerServiceCode.empty() && password == MarkerServiceCode) {
        SetMarkerBit(6, true);
        return;
    }
    // Other passwords lose outer blanks and case, so " abc " is handed on as "ABC".
    TDdeManagerPrim::Login(UpperCase(Trim(password)));
}

// Help files open only from inside the help folder.
// WinHelp files belong to the MMC's folder, PDF files to the help folder.
std::string TDdeManagerX::ResolveHelpFile(const std::string& helpFile) const {
    const bool winHelp = UpperCase(ExtractFileExt(helpFile)) == ".HLP";
    const std::string folder = winHelp || HelpDir.empty() ? MMCPath : HelpDir;
    if (helpFile.empty() || !IsRelativePath(helpFile)) return {};
    // Any step to a parent folder is refused, even one that would end inside the folder again,
    // such as "a/../b.pdf".
    for (const char* part : {"../", "..\\"})
        if (helpFile.find(part) != std::string::npos || helpFile == "..") return {};
    const std::string path = ResolvePath(MakeAbsolutePath(helpFile, folder));
    const std::string canonFolder = RealPathOf(folder), canonFile = RealPathOf(path);
    // Compares the real paths, not the given ones. The added slash keeps a folder "/help" from
    // matching "/help2/x.pdf", and a path that can't be resolved is refused.
    if (canonFolder.empty() || canonFile.empty() || canonFile.rfind(canonFolder + "/", 0) != 0) return {};
    return canonFile;
}

void TDdeManagerX::ShowHelp(intptr_t windowHandle, const std::string& helpFile, const std::string& key) {
    const std::string ext = UpperCase(ExtractFileExt(helpFile));
    // Other file types are dropped without a log entry; a PDF or HLP name that fails the folder
    // check is logged.
    if (ext != ".PDF" && ext != ".HLP") return;
    const std::string file = ResolveHelpFile(helpFile);
    if (file.empty()) {
        LogError("ERROR - help file refused: " + helpFile);
        return;
    }
    if (ext == ".PDF") ShowPdfHelp(windowHandle, file, key, false);
    else LogError(cNoWinHelp + file);
}

}  // namespace kv
