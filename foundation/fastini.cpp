#include "foundation/fastini.h"


#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <set>

#include "foundation/foldname.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/filewords.h"
#include "foundation/msgtext.h"
#include "foundation/textread.h"
#include "foundation/filereader.h"
#include "foundation/refusedfiles.h"
#include "foundation/scopeexit.h"
#include "foundation/writeplace.h"

namespace kv {

namespace {

// A line break inside a key or value would add lines or sections to the
// file, and a byte no text holds would keep the file from loading again.
std::string StripBreaks(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n' && !NoTextByte(static_cast<unsigned char>(c))) r += c;
    return r;
}

// A section name or key as every reader and writer takes it: without line
// breaks and bytes no text holds (StripBreaks), held in `held` where it differs.
std::string_view NameOf(std::string_view s, std::string& held) {
    for (char c : s)
        if (c == '\r' || c == '\n' || NoTextByte(static_cast<unsigned char>(c))) return held = StripBreaks(s);
    return s;
}

// The bytes of each line end, by TMemIniFile's line-end codes.
constexpr const char* kEolText[] = {"", "\r\n", "\n", "\r"};

// Where the line from `from` ends: its CR or LF, npos for none.
size_t LineEnd(std::string_view bytes, size_t from) {
    for (size_t i = from; i < bytes.size(); ++i)
        if (bytes[i] == '\r' || bytes[i] == '\n') return i;
    return std::string_view::npos;
}

bool IsSectionLine(std::string_view line) {
    return !line.empty() && line.front() == '[' && line.back() == ']';
}

// The largest bit number a stored set may name; larger values are damage.
constexpr int kMaxSetBit = 65535;
// The largest "Count" of a string-list section that is read.
constexpr int kMaxStringsCount = 65535;

}  // namespace

// --- what could not be loaded or saved, said once ---------------------------------

namespace {

struct TNoticeState {
    std::mutex mutex;
    std::set<std::pair<int, std::string>> said;  // kind and file
    std::vector<TIniNotice> waiting;
    int scopes = 0;
    std::function<void()> hook;  // tells the waiting notices outside every scope
    std::map<std::string, TIniFollows> follows;  // decided by the file's reader
};

TNoticeState& Notices() {
    // never destroyed: notices come from destructors at the end of the program too
    static TNoticeState* state = new TNoticeState;
    return *state;
}

std::string NoticeKey(const std::string& fileName) { return fileName.empty() ? fileName : ResolvePath(fileName); }

void ForgetNotices(const std::string& fileName) {
    TNoticeState& n = Notices();
    const std::string key = NoticeKey(fileName);
    std::lock_guard<std::mutex> lock(n.mutex);
    n.said.erase({TIniNotice::NotLoaded, key});
    n.said.erase({TIniNotice::NotSaved, key});
}

bool NoticeSaid(const std::string& fileName) {
    TNoticeState& n = Notices();
    const std::string key = NoticeKey(fileName);
    std::lock_guard<std::mutex> lock(n.mutex);
    return n.said.count({TIniNotice::NotLoaded, key}) || n.said.count({TIniNotice::NotSaved, key});
}

// The notice as the log says it when it comes: no lookup of texts, as it may
// come while the language file itself loads.
std::string PlainText(const TIniNotice& notice) {
    if (notice.Kind == TIniNotice::NotSaved)
        return NamesFile(notice.Why, notice.FileName) ? notice.Why : "\"" + notice.FileName + "\": " + notice.Why;
    std::string why = notice.Why;
    if (!NamesFile(why, notice.FileName)) why = "\"" + notice.FileName + "\": " + why;
    return why + "\n" + notice.Follows.Words;
}

void LogNotice(const TIniNotice& notice, const std::string& text) noexcept {
    try {
        // one line: the reason, then what follows from it
        const std::string line = StringReplaceAll(text, "\n", ". ");
        WriteExceptLog(notice.Kind == TIniNotice::NotLoaded ? "Settings: " + line : line);
    } catch (...) {
    }
}

std::string OperatorText(const TIniNotice& notice) noexcept {
    try {
        return IniNoticeText(notice);
    } catch (...) {
        return PlainText(notice);
    }
}

// Records the notice as said; false when it was said before.
bool MarkSaid(const TIniNotice& notice) {
    TNoticeState& n = Notices();
    std::lock_guard<std::mutex> lock(n.mutex);
    if (notice.Kind == TIniNotice::NotSaved && n.said.count({TIniNotice::NotLoaded, notice.FileName})) return false;
    return n.said.insert({notice.Kind, notice.FileName}).second;
}

}  // namespace

void SayIniNotice(TIniNotice notice) noexcept {
    try {
        TNoticeState& n = Notices();
        notice.FileName = NoticeKey(notice.FileName);
        // a file said not to load was said not to be written with it
        if (!MarkSaid(notice)) return;
        std::function<void()> tell;
        {
            std::lock_guard<std::mutex> lock(n.mutex);
            const auto decided = n.follows.find(notice.FileName);
            if (decided != n.follows.end()) notice.Follows = decided->second;
            if (n.scopes > 0 || n.hook) {
                n.waiting.push_back(std::move(notice));
                if (n.scopes > 0) return;
                tell = n.hook;
            }
        }
        if (tell) {
            tell();  // the operator is told, and the log takes it then
            return;
        }
        LogNotice(notice, PlainText(notice));
    } catch (...) {
    }
}

std::string IniNoticeText(const TIniNotice& notice) {
    if (notice.Kind == TIniNotice::NotSaved) return WriteFailureText(notice.FileName, notice.Why);
    return IniNotLoadedText(notice) + "\n" + GetStringOr(notice.Follows.Key, notice.Follows.Words);
}

TIniNotice IniRefusal(const TMemIniFile& image) {
    const std::string fault = image.Fault();
    if (fault.empty()) return {};
    return {TIniNotice::NotLoaded, NoticeKey(image.FileName()), fault, image.ReadTextFault(), image.ReadCode(), {}};
}

std::string IniNotLoadedText(const TIniNotice& notice) {
    const std::string& file = notice.FileName;
    std::string reason;
    if (notice.Text) {
        reason = TextFaultText(file, notice.Text);
    } else if (notice.Code != 0) {
        reason = FileUnreadableText(file, notice.Code);
    } else {
        reason = WithFileName(file, notice.Why);
    }
    return reason;
}

TIniNoticeScope::TIniNoticeScope() {
    TNoticeState& n = Notices();
    std::lock_guard<std::mutex> lock(n.mutex);
    ++n.scopes;
}

TIniNoticeScope::~TIniNoticeScope() {
    TNoticeState& n = Notices();
    std::vector<TIniNotice> rest;
    std::function<void()> tell;
    {
        std::lock_guard<std::mutex> lock(n.mutex);
        if (--n.scopes > 0 || n.waiting.empty()) return;
        // held back, not kept from the operator: told as any notice that comes now
        if (n.hook) tell = n.hook;
        else rest.swap(n.waiting);
    }
    if (tell) tell();
    for (const TIniNotice& notice : rest) LogNotice(notice, OperatorText(notice));
}

void SetIniNoticeHook(std::function<void()> hook) {
    TNoticeState& n = Notices();
    std::lock_guard<std::mutex> lock(n.mutex);
    n.hook = std::move(hook);
}

std::vector<std::string> TakeIniNotices() {
    TNoticeState& n = Notices();
    std::vector<TIniNotice> taken;
    {
        std::lock_guard<std::mutex> lock(n.mutex);
        taken.swap(n.waiting);
    }
    std::vector<std::string> texts;
    for (const TIniNotice& notice : taken) {
        texts.push_back(OperatorText(notice));
        LogNotice(notice, texts.back());
    }
    return texts;
}

std::string TakeIniNotice(const TIniNotice& notice) {
    TNoticeState& n = Notices();
    const std::string key = NoticeKey(notice.FileName);
    {
        std::lock_guard<std::mutex> lock(n.mutex);
        n.waiting.erase(std::remove_if(n.waiting.begin(), n.waiting.end(),
                                       [&](const TIniNotice& waiting) { return waiting.FileName == key; }),
                        n.waiting.end());
    }
    const std::string text = OperatorText(notice);
    LogNotice(notice, text);
    return text;
}

TIniRefusalFollows::TIniRefusalFollows(const std::string& fileName, TIniFollows follows)
    : key_(NoticeKey(fileName)) {
    ForgetNotices(fileName);
    TNoticeState& n = Notices();
    std::lock_guard<std::mutex> lock(n.mutex);
    n.follows[key_] = std::move(follows);
}

TIniRefusalFollows::~TIniRefusalFollows() {
    TNoticeState& n = Notices();
    std::lock_guard<std::mutex> lock(n.mutex);
    n.follows.erase(key_);
}

namespace {
std::atomic<int> g_SideWrites{0};
}  // namespace

TIniSideWrites::TIniSideWrites() { ++g_SideWrites; }
TIniSideWrites::~TIniSideWrites() { --g_SideWrites; }
bool TIniSideWrites::Active() { return g_SideWrites.load() > 0; }

// --- TCustomIniFile -------------------------------------------------------------

Extended TCustomIniFile::ReadFloat(std::string_view section, std::string_view key, Extended def) {
    std::string s = ReadString(section, key, "");
    Extended v = 0;
    // a value beyond a double's range is none: the settings it feeds would be infinite
    return !s.empty() && TryStrToFloat(s, v) && std::fabs(v) <= static_cast<Extended>(DBL_MAX) ? v : def;
}

void TCustomIniFile::WriteFloat(std::string_view section, std::string_view key, Extended value) {
    WriteString(section, key, FloatToStr(value));
}

int32_t TCustomIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) {
    std::string s = ReadString(section, key, "");
    int32_t v = 0;
    return !s.empty() && TryStrToInt(s, v) ? v : def;
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, IntToStr(value));
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view key, bool def) {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TCustomIniFile::SectionExists(std::string_view section) {
    TStringList keys;
    ReadSection(section, keys);
    return keys.Count() > 0;
}

bool TCustomIniFile::ValueExists(std::string_view section, std::string_view key) {
    TStringList keys;
    ReadSection(section, keys);
    for (int i = 0; i < keys.Count(); ++i)
        if (SameText(keys[i], key)) return true;
    return false;
}

// --- TMemIniFile ----------------------------------------------------------------

TMemIniFile::TMemIniFile(std::string fileName, TIniCoding coding)
    : TCustomIniFile(std::move(fileName)), coding_(coding) {
    Reload();
}

TMemIniFile::Line TMemIniFile::MakeLine(std::string text, TEol eol) {
    const bool hasKey = text.find('=') != std::string::npos;
    return Line{std::move(text), hasKey, eol};
}

std::string TMemIniFile::Line::Key() const { return TextKey(std::string_view(text).substr(0, text.find('='))); }

void TMemIniFile::Clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    preamble_.clear();
    sections_.clear();
    ChangedSections();
    dirty_ = true;
}

std::string TMemIniFile::Decode(std::string_view bytes, TCodePage text) const {
    if (form_ != TFileForm::CodePage) return std::string(bytes);
    return TIniCoding::DecodeLine(bytes, text, installation_);
}

TIniCoding TMemIniFile::Coding() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return coding_;
}

void TMemIniFile::SetCoding(const TIniCoding& coding) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const TCodePage installation = InstallationCodePage();
    if (coding == coding_ && installation == installation_) return;
    const TIniCoding old = coding_;
    const TCodePage oldNames = installation_;
    coding_ = coding;
    installation_ = installation;
    if (form_ != TFileForm::CodePage) return;
    // the bytes each line was read from, read again in the new code pages
    auto recode = [&](std::vector<Line>& lines, TCodePage from, TCodePage to) {
        if (from == to && oldNames == installation) return;
        for (Line& l : lines)
            if (const std::optional<std::string> bytes = TIniCoding::EncodeLine(l.text, from, oldNames))
                l = MakeLine(TIniCoding::DecodeLine(*bytes, to, installation), l.eol);
    };
    recode(preamble_, old.SectionCodePage("", oldNames), coding.SectionCodePage("", installation));
    for (auto& s : sections_) {
        const std::string oldName = s->name;
        if (oldNames != installation)
            if (const std::optional<std::string> bytes = TIniCoding::EncodeLine(oldName, oldNames, oldNames)) {
                s->name = TIniCoding::DecodeLine(*bytes, installation, installation);
                s->folded = TextKey(s->name);
            }
        recode(s->lines, old.SectionCodePage(oldName, oldNames), coding.SectionCodePage(s->name, installation));
        s->indexValid = false;
    }
    ChangedSections();
}

void TMemIniFile::SetText(std::string_view bytes) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Clear();
    // UTF-8 behind the mark (bytes that are no UTF-8 stand as they are) or plain
    form_ = coding_.FormOf(bytes);
    if (form_ == TFileForm::Utf8Marked) bytes.remove_prefix(kUtf8Mark.size());
    installation_ = InstallationCodePage();
    eol_.clear();
    noFinalEol_ = false;
    Section* cur = nullptr;
    TCodePage codePage = coding_.SectionCodePage("", installation_);
    auto closeSection = [&] {
        if (cur) cur->noBlankAfter = !cur->lines.empty() && !cur->lines.back().text.empty();
    };
    // A line ends at CR LF, LF or a lone CR, as the platform's string lists split them.
    size_t i = 0;
    while (i < bytes.size()) {
        size_t j = LineEnd(bytes, i);
        TEol eol = kEolNone;
        size_t next = bytes.size();
        if (j == std::string_view::npos) {
            j = bytes.size();
            noFinalEol_ = true;
        } else if (bytes[j] == '\n') {
            eol = kEolLf;
            next = j + 1;
        } else if (j + 1 < bytes.size() && bytes[j + 1] == '\n') {
            eol = kEolCrLf;
            next = j + 2;
        } else {
            eol = kEolCr;
            next = j + 1;
        }
        if (eol_.empty() && eol != kEolNone) eol_ = kEolText[eol];
        const std::string_view raw = bytes.substr(i, j - i);
        if (IsSectionLine(raw)) {
            const std::string line = Decode(raw, installation_);
            closeSection();
            auto s = std::make_unique<Section>();
            s->name = line.substr(1, line.size() - 2);
            codePage = coding_.SectionCodePage(s->name, installation_);
            s->folded = TextKey(s->name);
            s->headerEol = eol;
            cur = s.get();
            sections_.push_back(std::move(s));
        } else if (cur) {
            cur->lines.push_back(MakeLine(Decode(raw, codePage), eol));
        } else {
            preamble_.push_back(MakeLine(Decode(raw, codePage), eol));
        }
        i = next;
    }
    if (eol_.empty()) eol_ = "\r\n";
    closeSection();
    dirty_ = false;
}

void TMemIniFile::StampFile() {
    const TFileFacts f = fileName_.empty() ? TFileFacts() : FileFactsOf(ResolvePath(fileName_));
    if (f.Exists) {
        stampSize_ = f.Size;
        stampTime_ = f.ModifiedNs;
    } else {
        stampSize_ = -1;
        stampTime_ = 0;
    }
}

void TMemIniFile::Empty() {
    Clear();
    eol_ = "\r\n";
    noFinalEol_ = false;
    form_ = TFileForm::CodePage;
    installation_ = InstallationCodePage();
    dirty_ = false;
}

void TMemIniFile::Reload() {
    TIniNotice refused;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        std::string bytes;
        bool read = false;
        fault_.clear();
        readFault_ = {};
        readCode_ = 0;
        try {
            read = !fileName_.empty() && ReadExistingFile(ResolvePath(fileName_), bytes, cMaxIniFileBytes);
        } catch (const EFileUnreadable& e) {
            fault_ = e.what();
            readCode_ = e.Code();
        } catch (const EFOpenError& e) {
            fault_ = e.what();
        }
        readSize_ = read ? static_cast<int64_t>(bytes.size()) : -1;
        readFault_ = TextFaultOf(bytes);
        // said without a lookup: the file may be the language file itself
        if (fault_.empty()) fault_ = TextFaultText(fileName_, readFault_, true);
        // a refused file gives the built-in defaults, and is kept from being written over
        if (read && fault_.empty())
            SetText(std::string_view(bytes).substr(0, readFault_.TextSize));
        else
            Empty();
        StampFile();
        if (fault_.empty()) {
            if (!fileName_.empty()) AcceptFileContent(ResolvePath(fileName_));
            ForgetNotices(fileName_);
            return;
        }
        // the one record of refused files keeps every writer from writing over it
        RefuseFileContent(ResolvePath(fileName_), fault_);
        refused = {TIniNotice::NotLoaded, fileName_, fault_, readFault_, readCode_, {}};
    }
    SayIniNotice(std::move(refused));
}

std::string TMemIniFile::Fault() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return fault_;
}

void TMemIniFile::Refuse(std::string why) {
    TIniNotice refused;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        fault_ = std::move(why);
        Empty();
        if (!fileName_.empty()) RefuseFileContent(ResolvePath(fileName_), fault_);
        refused = {TIniNotice::NotLoaded, fileName_, fault_, readFault_, 0, {}};
    }
    SayIniNotice(std::move(refused));
}

int64_t TMemIniFile::ReadSize() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return readSize_;
}

int TMemIniFile::ReadCode() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return readCode_;
}

TTextFault TMemIniFile::ReadTextFault() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return readFault_;
}

void TMemIniFile::ReloadIfChanged() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (dirty_) return;  // never drop changes that could not be written yet
    int64_t size = stampSize_, time = stampTime_;
    StampFile();
    if (size != stampSize_ || time != stampTime_) Reload();
}

TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) {
    if (!sectionIndexValid_) {
        sectionIndex_.clear();
        for (size_t i = 0; i < sections_.size(); ++i)
            sectionIndex_.emplace(sections_[i]->folded, static_cast<int>(i));  // the first one wins
        sectionIndexValid_ = true;
    }
    std::string held;
    auto it = sectionIndex_.find(TTextKeyOf(NameOf(name, held)).View());
    return it == sectionIndex_.end() ? nullptr : sections_[static_cast<size_t>(it->second)].get();
}

int TMemIniFile::FindLine(Section& s, std::string_view foldedKey) {
    if (!s.indexValid) {
        s.index.clear();
        for (size_t i = 0; i < s.lines.size(); ++i)
            if (s.lines[i].hasKey) s.index.emplace(s.lines[i].Key(), static_cast<int>(i));
        s.indexValid = true;
    }
    auto it = s.index.find(foldedKey);
    return it == s.index.end() ? -1 : it->second;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Section* s = FindSection(section);
    if (!s) return std::string(def);
    std::string held;
    int i = FindLine(*s, TTextKeyOf(NameOf(key, held)).View());
    if (i < 0) return std::string(def);
    const std::string& t = s->lines[static_cast<size_t>(i)].text;
    return t.substr(t.find('=') + 1);
}

void TMemIniFile::AddKeyLine(Section& s, std::string text) {
    // before any blank lines that close the section, so the file keeps its layout
    size_t at = s.lines.size();
    while (at > 0 && Trim(s.lines[at - 1].text).empty()) --at;
    Line l = MakeLine(std::move(text));
    if (at == s.lines.size()) {
        if (s.indexValid) s.index.emplace(l.Key(), static_cast<int>(at));
        s.lines.push_back(std::move(l));
    } else {
        s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(l));
        s.indexValid = false;
    }
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string sec = StripBreaks(section), k = StripBreaks(key), v = StripBreaks(value);
    if (!k.empty() && k[0] == '[') throw Exception("Invalid key \"" + k + "\" in \"" + fileName_ + "\"");
    if (k.find('=') != std::string::npos) throw Exception("Invalid key \"" + k + "\" in \"" + fileName_ + "\"");
    Section* s = FindSection(sec);
    if (!s) {
        auto ns = std::make_unique<Section>();
        ns->name = sec;
        ns->folded = TextKey(sec);
        s = ns.get();
        // FindSection found none of this name, so the index gains an entry
        // and needs no rebuild (saving many new sections stays linear).
        if (sectionIndexValid_) sectionIndex_.emplace(ns->folded, static_cast<int>(sections_.size()));
        sections_.push_back(std::move(ns));
    }
    std::string line = k + "=" + v;
    int i = FindLine(*s, TTextKeyOf(k).View());
    if (i >= 0) {
        Line& l = s->lines[static_cast<size_t>(i)];
        if (l.text != line) {
            l.text = std::move(line);  // same key and line end, so the index stays valid
            dirty_ = true;
        }
    } else {
        AddKeyLine(*s, std::move(line));
        dirty_ = true;
    }
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Section* s = FindSection(section);
    if (!s) return;
    std::string held;
    int i = FindLine(*s, TTextKeyOf(NameOf(key, held)).View());
    if (i < 0) return;
    s->lines.erase(s->lines.begin() + i);
    s->indexValid = false;
    dirty_ = true;
}

void TMemIniFile::EraseSection(std::string_view section) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string held;
    const std::string f = TextKey(NameOf(section, held));
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if ((*it)->folded == f) {
            sections_.erase(it);
            ChangedSections();
            dirty_ = true;
            return;
        }
    }
}

void TMemIniFile::ReadSection(std::string_view section, TStringList& keys) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    keys.Clear();
    Section* s = FindSection(section);
    if (!s) return;
    for (const auto& l : s->lines) keys.Add(l.hasKey ? l.text.substr(0, l.text.find('=')) : std::string());
}

void TMemIniFile::ReadSections(TStringList& list) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    list.Clear();
    for (const auto& s : sections_) list.Add(s->name);
}

void TMemIniFile::ReadSectionValues(std::string_view section, TStringList& lines) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    lines.Clear();
    Section* s = FindSection(section);
    if (!s) return;
    for (const auto& l : s->lines) lines.Add(l.text);
}

bool TMemIniFile::SectionExists(std::string_view section) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Section* s = FindSection(section);
    return s && !s->lines.empty();
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Section* s = FindSection(section);
    std::string held;
    return s && FindLine(*s, TTextKeyOf(NameOf(key, held)).View()) >= 0;
}

std::string TMemIniFile::ComposeText() const {
    TFileForm form;
    return ComposeText(form);
}

std::string TMemIniFile::ComposeText(TFileForm& form) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // in its code pages while they hold every line; else the whole file in
    // UTF-8 behind the byte-order mark, which every reader of INI files reads;
    // a file read in UTF-8 stays so, as the text coding keeps it
    form = form_;
    if (form == TFileForm::CodePage) {
        // unless its bytes would read otherwise: as the mark, or as plain UTF-8
        if (std::optional<std::string> bytes = Compose(false))
            if (coding_.FormOf(*bytes) == TFileForm::CodePage) return *std::move(bytes);
        form = TFileForm::Utf8Marked;
    }
    std::string bytes = TTextCoding(TTextKind::IniFile).EncodeFile(*Compose(true), fileName_, form);
    form = StartsWithUtf8Mark(bytes) ? TFileForm::Utf8Marked : TFileForm::Utf8Plain;
    return bytes;
}

std::optional<std::string> TMemIniFile::Compose(bool utf8) const {
    std::string out;
    // Each line is written with its own end once the next one is known: the last
    // line of a file that had no final line end gets none.
    const std::string* pending = nullptr;
    TEol pendingEol = kEolNone;
    TCodePage pendingCodePage = installation_;
    bool fits = true;
    auto flush = [&](bool last) {
        if (!pending) return;
        if (utf8) {
            out += *pending;
        } else if (std::optional<std::string> bytes = TIniCoding::EncodeLine(*pending, pendingCodePage,
                                                                             installation_)) {
            out += *bytes;
        } else {
            fits = false;
        }
        if (pendingEol != kEolNone) out += kEolText[pendingEol];
        else if (!last || !noFinalEol_) out += eol_;
    };
    auto put = [&](const std::string& text, TEol eol, TCodePage codePage) {
        flush(false);
        pending = &text;
        pendingEol = eol;
        pendingCodePage = codePage;
    };
    static const std::string kEmpty;
    std::vector<std::string> headers;
    headers.reserve(sections_.size());
    for (const auto& l : preamble_) put(l.text, l.eol, coding_.SectionCodePage("", installation_));
    for (const auto& s : sections_) {
        if (!fits) return std::nullopt;
        headers.push_back("[" + s->name + "]");
        put(headers.back(), s->headerEol, installation_);
        const TCodePage codePage = coding_.SectionCodePage(s->name, installation_);
        for (const auto& l : s->lines) put(l.text, l.eol, codePage);
        if (!s->lines.empty() && !s->lines.back().text.empty() && !s->noBlankAfter) put(kEmpty, kEolNone, codePage);
    }
    flush(true);
    if (!fits) return std::nullopt;
    return out;
}

void TMemIniFile::UpdateFile() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (fileName_.empty()) return;
    // a Windows drive means nothing here; never litter the working folder with it
    if (HasDrivePrefix(fileName_))
        throw EFOpenError(FileNotSavedText(fileName_, SystemErrorText(ENOENT)));
    TFileForm form;
    try {
        WriteFileAtomic(ResolvePath(fileName_), ComposeText(form));
    } catch (const EWriteRefused& e) {
        // a file refused at load is left as it is, whatever the writer finds
        // there now: said once, never raised
        if (e.Why() != TWriteRefusal::RefusedAtLoad && fault_.empty()) throw;
        SayIniNotice({TIniNotice::NotSaved, fileName_, e.Message(), {}, 0, {}});
        return;
    }
    // the file is in that form from now on, as a reread would find it
    form_ = form;
    dirty_ = false;
    StampFile();
    ForgetNotices(fileName_);  // written: a later failure is news
}

bool TMemIniFile::Dirty() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return dirty_;
}

// --- the image cache --------------------------------------------------------------

namespace {

std::mutex g_CacheMutex;

std::map<std::string, std::shared_ptr<TMemIniFile>>& Cache() {
    static std::map<std::string, std::shared_ptr<TMemIniFile>> cache;
    return cache;
}

// One image for every spelling of a name, a file on the disk or not yet.
std::string CacheKey(std::string_view name) {
    return FoldName(SlashedPath(name));
}

}  // namespace

std::string WriteFailureText(const std::string& fileName, const std::string& message) {
    // the writer's own message names the file already, in the station's words
    if (NamesFile(message, fileName)) return message;
    return FileNotSavedText(fileName, message);
}

void ReportWriteFailure(const std::string& fileName, const std::string& message) noexcept {
    try {
        // logged and said once: the operator heard of this file already (a
        // write tried again at the very end, its words gone, says nothing more)
        if (NoticeSaid(fileName) || !MarkSaid({TIniNotice::NotSaved, NoticeKey(fileName), message, {}, 0, {}})) return;
        const std::string text = WriteFailureText(fileName, message);
        WriteExceptLog(text);
        if (IniWriteFailedHook)
            IniWriteFailedHook(fileName, message);
        else
            std::fprintf(stderr, "%s\n", text.c_str());
    } catch (...) {
    }
}

void FastIniFreeCache() {
    std::lock_guard<std::mutex> lock(g_CacheMutex);
    Cache().clear();
}

void FastIniFilesReplaced(const std::vector<std::string>& fileNames) {
    // the same file whatever the spelling it was opened with
    std::set<std::pair<uint64_t, uint64_t>> replaced;
    for (const std::string& name : fileNames) {
        const TFileFacts f = name.empty() ? TFileFacts() : FileFactsOf(ResolvePath(name));
        if (f.Exists) replaced.insert({f.Device, f.Inode});
    }
    if (replaced.empty()) return;
    std::vector<std::shared_ptr<TMemIniFile>> images;
    {
        std::lock_guard<std::mutex> lock(g_CacheMutex);
        for (const auto& entry : Cache())
            if (entry.second) images.push_back(entry.second);
    }
    for (const auto& image : images) {
        const std::string& name = image->FileName();
        const TFileFacts f = name.empty() ? TFileFacts() : FileFactsOf(ResolvePath(name));
        if (f.Exists && replaced.count({f.Device, f.Inode})) image->Reload();
    }
}

// --- TFastInifile -----------------------------------------------------------------

TFastInifile::TFastInifile(std::string_view fileName, bool cached) { Open(fileName, cached); }

TFastInifile::~TFastInifile() { Release(); }

void TFastInifile::Release() {
    if (inner_ && modified_) {
        try {
            UpdateFile();
        } catch (const std::exception& e) {
            ReportWriteFailure(fileName_, e.what());
        }
    }
    inner_.reset();
    modified_ = false;
}

void TFastInifile::Open(std::string_view fileName, bool cached) {
    Release();  // a file that cannot take its changes keeps no other file from opening
    fileName_ = DefaultExtension(fileName, "INI");
    cached_ = cached;
    if (cached) {
        std::lock_guard<std::mutex> lock(g_CacheMutex);
        auto& slot = Cache()[CacheKey(fileName_)];
        if (!slot) slot = std::make_shared<TMemIniFile>(fileName_);
        inner_ = slot;
    } else {
        inner_ = std::make_shared<TMemIniFile>(fileName_);
    }
}

void TFastInifile::Fresh() {
    if (!cached_) inner_->ReloadIfChanged();
}

void TFastInifile::BeginUpdate() { ++updateCount_; }

void TFastInifile::EndUpdate() {
    if (updateCount_ <= 0) return;
    if (updateCount_-- == 1 && modified_) UpdateFile();
}

void TFastInifile::Commit() {
    modified_ = true;
    if (updateCount_ < 1 || !cached_) UpdateFile();
}

std::string TFastInifile::ReadString(std::string_view section, std::string_view key, std::string_view def) {
    Fresh();
    return inner_->ReadString(section, key, def);
}

void TFastInifile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Fresh();
    inner_->WriteString(section, key, value);
    Commit();
}

Extended TFastInifile::ReadFloat(std::string_view section, std::string_view key, Extended def) {
    return TCustomIniFile::ReadFloat(section, key, def);
}

void TFastInifile::WriteFloat(std::string_view section, std::string_view key, Extended value) {
    std::string s = FormatFloat("0.###", value);
    if (s == "-0") s = "0";
    WriteString(section, key, s);
}

void TFastInifile::ReadSection(std::string_view section, TStringList& keys) {
    Fresh();
    inner_->ReadSection(section, keys);
}

void TFastInifile::ReadSections(TStringList& sections) {
    Fresh();
    inner_->ReadSections(sections);
}

void TFastInifile::ReadSectionValues(std::string_view section, TStringList& lines) {
    Fresh();
    inner_->ReadSectionValues(section, lines);
}

void TFastInifile::EraseSection(std::string_view section) {
    Fresh();
    inner_->EraseSection(section);
    modified_ = true;
    if (!cached_) UpdateFile();
}

void TFastInifile::DeleteKey(std::string_view section, std::string_view key) {
    Fresh();
    inner_->DeleteKey(section, key);
    Commit();
}

void TFastInifile::UpdateFile() {
    if (cached_ || inner_->Dirty()) {
        try {
            inner_->UpdateFile();
        } catch (const Exception& e) {
            if (!TIniSideWrites::Active()) throw;
            // written on the side: the run goes on without the file, and the
            // change is tried again with the next write
            SayIniNotice({TIniNotice::NotSaved, fileName_, e.what(), {}, 0, {}});
            return;
        }
    }
    modified_ = false;
}

bool TFastInifile::SectionExists(std::string_view section) {
    Fresh();
    return inner_->SectionExists(section);
}

bool TFastInifile::ValueExists(std::string_view section, std::string_view key) {
    Fresh();
    return inner_->ValueExists(section, key);
}

void TFastInifile::Reload() {
    if (!cached_) return;
    // changes to a file that could not be loaded were never written: the reload drops them
    if (modified_ && inner_->Fault().empty()) UpdateFile();
    modified_ = false;
    inner_->Reload();
}

// --- TIniUpdateBracket ---------------------------------------------------------------

TIniUpdateBracket::TIniUpdateBracket(TFastInifile* ini) : ini_(ini), unwinding_(std::uncaught_exceptions()) {
    if (ini_) ini_->BeginUpdate();
}

TIniUpdateBracket::~TIniUpdateBracket() noexcept(false) {
    if (ini_) RunScopeClose([this] { ini_->EndUpdate(); }, unwinding_);
}

// --- TBitSet ----------------------------------------------------------------------

void TBitSet::SetBit(int n) {
    RangeCheck(n, 0, Max(), "Bit index out of range");
    bits_[static_cast<size_t>(n)] = true;
}

void TBitSet::ClearBit(int n) {
    RangeCheck(n, 0, Max(), "Bit index out of range");
    bits_[static_cast<size_t>(n)] = false;
}

int TBitSet::Count() const { return static_cast<int>(std::count(bits_.begin(), bits_.end(), true)); }

// --- TMyIniFile -------------------------------------------------------------------

std::string TMyIniFile::GetString(std::string_view key) { return ReadString("Strings", key, key); }

void TMyIniFile::WriteSet(std::string_view section, std::string_view key, const TBitSet& bits) {
    std::string s;
    for (int n = 0; n <= bits.Max(); ++n)
        if (bits.BitIsSet(n)) s += IntToStr(n) + ";";
    WriteString(section, key, s);
}

void TMyIniFile::ReadSet(std::string_view section, std::string_view key, TBitSet* bits) {
    if (!bits) return;
    std::string s = ReadString(section, key, "");
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(';', i);
        if (j == std::string::npos) j = s.size();
        if (j == i) break;  // the first missing word ends the set
        int32_t n = 0;
        if (TryStrToInt(std::string_view(s).substr(i, j - i), n) && n >= 0 && n <= kMaxSetBit) {
            if (n > bits->Max()) bits->SetMax(n);
            bits->SetBit(n);
        }
        i = j + 1;
    }
}

void TMyIniFile::WriteList(std::string_view section, std::string_view key, const std::vector<int32_t>& list) {
    std::string s;
    for (int32_t v : list) s += IntToStr(v) + ";";
    WriteString(section, key, s);
}

void TMyIniFile::ReadList(std::string_view section, std::string_view key, std::vector<int32_t>* list) {
    if (!list) return;
    std::string s = ReadString(section, key, "");
    if (s.empty()) return;
    if (s.back() != ';') s += ';';
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(';', i);
        int32_t n = 0;
        if (j > i && TryStrToInt(std::string_view(s).substr(i, j - i), n)) list->push_back(n);
        i = j + 1;
    }
}

void TMyIniFile::WritePoint(std::string_view section, std::string_view name, const TVektor& p) {
    std::string n(name);
    TIniUpdateBracket bracket(*this);
    WriteFloat(section, n + "X", p.x);
    WriteFloat(section, n + "Y", p.y);
    WriteFloat(section, n + "Z", p.z);
}

TVektor TMyIniFile::ReadPoint(std::string_view section, std::string_view name, const TVektor& def) {
    std::string n(name);
    TVektor p;
    p.x = ReadFloat(section, n + "X", def.x);
    p.y = ReadFloat(section, n + "Y", def.y);
    p.z = ReadFloat(section, n + "Z", def.z);
    return p;
}

std::string TMyIniFile::ReadPath(std::string_view section, std::string_view key, std::string_view baseFolder,
                                 std::string_view def) {
    std::string s = ReadString(section, key, def);
    if (!baseFolder.empty() && !s.empty()) s = MakeAbsolutePath(s, baseFolder);
    return s;
}

void TMyIniFile::WritePath(std::string_view section, std::string_view key, std::string_view baseFolder,
                           std::string_view path) {
    WriteString(section, key, MakeRelativePath(path, baseFolder));
}

std::string TMyIniFile::LoadCfgList(std::string_view section, TStringList& list) {
    list.Clear();
    std::string cfg = std::string(section) + "Cfg";
    int n = ReadInteger(section, "CfgCount", 0);
    n = std::min(n, kMaxStringsCount);
    for (int i = 0; i < n; ++i) list.Add(ReadString(cfg, "Cfg" + IntToStr(i), IntToStr(i)));
    return ReadString(section, "Config", "");
}

void TMyIniFile::SaveCfgList(std::string_view section, std::string_view config, const TStringList& list) {
    std::string cfg = std::string(section) + "Cfg";
    TIniUpdateBracket bracket(*this);
    WriteString(section, "Config", config);
    WriteInteger(section, "CfgCount", list.Count());
    EraseSection(cfg);
    for (int i = 0; i < list.Count(); ++i) WriteString(cfg, "Cfg" + IntToStr(i), list[i]);
}

bool TMyIniFile::SaveAs(std::string_view newFileName) {
    std::string own = ResolvePath(FileName());
    std::string target = ResolvePath(newFileName);
    const bool same = FileFactsOf(own).SameFile(FileFactsOf(target));
    if (same || SameFileName(own, target)) {
        UpdateFile();
        return true;
    }
    try {
        if (modified_) UpdateFile();
        std::string bytes;
        if (!ReadExistingFile(own, bytes, cMaxIniFileBytes)) return false;
        WriteFileAtomic(target, bytes);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// --- string lists in a section ----------------------------------------------------

void IniWriteStrings(TCustomIniFile& ini, std::string_view section, const TStringList& list) {
    TIniUpdateBracket bracket(dynamic_cast<TFastInifile*>(&ini));
    int old = std::min(ini.ReadInteger(section, "Count", 0), kMaxStringsCount);
    for (int i = 1; i <= old; ++i) ini.DeleteKey(section, IntToStr(i));
    ini.WriteInteger(section, "Count", list.Count());
    for (int i = 0; i < list.Count(); ++i) ini.WriteString(section, IntToStr(i + 1), list[i]);
}

void IniReadStrings(TCustomIniFile& ini, std::string_view section, TStringList& list) {
    list.Clear();
    int n = std::min(ini.ReadInteger(section, "Count", 0), kMaxStringsCount);
    for (int i = 1; i <= n; ++i) list.Add(ini.ReadString(section, IntToStr(i), ""));
}

// --- message texts ------------------------------------------------------------------

std::string GetString(std::string_view key) {
    // one language for the whole text, whatever changes meanwhile
    const std::shared_ptr<const TProgramLanguage> language = ProgramLanguage();
    if (!language->GetStringFunc) return std::string(key);
    // a window that speaks another language says its texts from that language's file
    if (const std::shared_ptr<const std::string> speech = OtherSpeech(*language))
        return LanguageText(*speech, key, language->Folder);
    return language->GetStringFunc(key);
}

TGetStringFunc SetGetStringFunc(TGetStringFunc texts) {
    const std::shared_ptr<const TProgramLanguage> now = ProgramLanguage();
    auto language = std::make_shared<TProgramLanguage>(*now);
    language->GetStringFunc = std::move(texts);
    SetProgramLanguage(std::move(language));
    return now->GetStringFunc;
}

}  // namespace kv
