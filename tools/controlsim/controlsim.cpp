#include "tools/controlsim/controlsim.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QTimer>

#include <cctype>
#include <cstdio>
#include <sstream>

#include "platform/dde/ddesocket.h"

namespace kv::sim {

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string NoBlanks(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

bool ToInt(const std::string& s, long& out) {
    const std::string t = Trimmed(s);
    if (t.empty()) return false;
    char* end = nullptr;
    out = std::strtol(t.c_str(), &end, 10);
    return end && *end == 0;
}

// Arguments of "NAME(a,"b",c)": split at commas outside double quotes, quotes removed.
std::vector<std::string> CallArgs(const std::string& command) {
    std::vector<std::string> out;
    const size_t open = command.find('('), close = command.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return out;
    std::string cur;
    bool quoted = false;
    for (size_t i = open + 1; i < close; ++i) {
        const char c = command[i];
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) {
            out.push_back(Trimmed(cur));
            cur.clear();
        } else cur += c;
    }
    out.push_back(Trimmed(cur));
    return out;
}

// "/TOOL/COMPENSATION/EDGEDATA[U1,C<t>,<p>(,<q>)]"
bool ParseEdgeItem(const std::string& item, long& tool, long& first, long& last) {
    const std::string u = Upper(NoBlanks(item));
    const std::string head = "/TOOL/COMPENSATION/EDGEDATA[U1,C";
    if (u.rfind(head, 0) != 0 || u.back() != ']') return false;
    std::stringstream in(u.substr(head.size(), u.size() - head.size() - 1));
    std::string a, b, c;
    std::getline(in, a, ',');
    std::getline(in, b, ',');
    std::getline(in, c, ',');
    if (!ToInt(a, tool) || !ToInt(b, first)) return false;
    last = first;
    if (!c.empty() && !ToInt(c, last)) return false;
    return tool > 0 && first > 0 && last >= first && last - first < 200;
}

const char* kDefaultNcItems[][2] = {
    {"NcState", "0"},
    {"/CHANNEL/CONFIGURATION/NUMMACHAXES[c1]", "5"},
    {"KV_TABLE_ACTIVE[1]", "0"},
    {"KV_TABLE_ACTIVE[2]", "0"},
    {"KV_T", "0"},
    {"KV_TOOL_RADIUS", "0"},
    {"KV_FEED_ACT", "0"},
    {"KV_FEED_CMD", "0"},
    {"KV_WKS_POS", "0.000_0.000_0.000_0.000_"},
    {"KV_SPEED_ACT", "0"},
    {"KV_SPEED_CMD", "0"},
    {"KV_STOP_COND", "0"},
    {"KV_CHAN_STATUS", "0"},
    {"KV_PROG_STATUS", "0"},
    {"KV_DIST_TO_GO", "0.000_0.000_0.000_0.000_"},
    {"KV_OP_MODE", "2"},
    {"KV_ACT_PROGRAM", ""},
    {"KV_PROG_LINES", ""},
    {"KV_MKS_POS", "0.000_0.000_0.000_0.000_"},
    {"KV_CHANGER_ANGLE", "0"},
    {"KV_OVERRIDE", "100"},
    {"KV_D", "1"},
    {"KV_SPINDLE_POWER", "0"},
    {"KV_SPINDLE_TOOL", "0"},
    {"KV_CHANGER_PLACE", "0"},
    {"KV_MILL3_TOOL", "0"},
    {"KV_STATUS92", "0"},
    {"KV_STATUS93", "0"},
    {"KV_HOURS", "000003E81E"},
    {"KV_LANGUAGE", "GR"},
    {"KV_MACHINE_NO", "4B562D3038313500"},
    {"KV_SELECTED", ""},
};

const char* kDefaultAlarmItems[][2] = {
    {"AlarmList", "0#"},
    {"KV_ALARM_LINE", ""},
    {"KV_MESSAGE", ""},
    {"KV_ALARM_COUNT", "0"},
    {"KV_DIALOG_ALARM", ""},
};

// The alarm of a program the control does not have, in the control's languages.
const std::pair<const char*, const char*> kMissingProgram[] = {
    {"GR", "Programm %s nicht vorhanden"},   {"UK", "Program %s not available"},
    {"SP", "Programa %s no disponible"},     {"FR", "Programme %s non disponible"},
    {"IT", "Programma %s non disponibile"}, {"CZ", "Program %s nen\xC3\xAD k dispozici"}};

// Passwords of the simulated control and the access level each opens.
const std::pair<const char*, int> kPasswords[] = {{"SUNRISE", 1}, {"EVENING", 2}, {"CUSTOMER", 3}};

}  // namespace

TControlSim::TControlSim(std::string root, std::string logFile, long long logMax)
    : root_(std::move(root)), context_(std::make_unique<QObject>()), logMax_(logMax) {
    server_ = std::make_unique<dde::TDdeServer>(*this);
    server_->OnLog = [this](const std::string& l) { Log(l); };
    if (!logFile.empty()) {
        log_ = std::make_unique<QFile>(QString::fromStdString(logFile));
        log_->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        logBytes_ = log_->size();
    }
    for (const auto& kv : kDefaultNcItems) SetItem(TServer::Nc, kv[0], kv[1]);
    for (const auto& kv : kDefaultAlarmItems) SetItem(TServer::Alarm, kv[0], kv[1]);
    // user data: 50 integers, 100 flag bytes with the options 0, 1, 10 and 11 on
    SetItem(TServer::Nc, "KV_USER_INTS", std::string(200, '0'));
    SetItem(TServer::Nc, "KV_USER_FLAGS", "0303" + std::string(196, '0'));
    transferTimer_ = new QTimer(context_.get());
    QObject::connect(transferTimer_, &QTimer::timeout, context_.get(), [this] { StepTransfer(); });
    for (const char* f : {"MPF.DIR", "SPF.DIR", "mb.dir"}) QDir().mkpath(QString::fromStdString(DhFolder(f)));
}

TControlSim::~TControlSim() { server_.reset(); }

std::string TControlSim::MissingProgramText(const std::string& program) const {
    auto language = ncItems_.find("KV_LANGUAGE");
    const char* text = kMissingProgram[0].second;
    for (const auto& [code, t] : kMissingProgram)
        if (language != ncItems_.end() && language->second == code) text = t;
    std::string out = text;
    out.replace(out.find("%s"), 2, program);
    return out;
}

std::string TControlSim::DhFolder(const std::string& name) const {
    // the folder as it exists, whatever its case
    QDir dh(QString::fromStdString(root_ + "/dh"));
    for (const QString& e : dh.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (e.compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) return dh.filePath(e).toStdString();
    return root_ + "/dh/" + name;
}

void TControlSim::Log(const std::string& line) {
    if (!log_ || logCut_) return;
    const std::string stamp = QDateTime::currentDateTime().toString("hh:mm:ss.zzz").toStdString() + " ";
    std::string l = stamp + line + "\n";
    if (logBytes_ + qint64(l.size()) > logMax_) {
        // a client that floods the simulator must not fill the disk as well
        logCut_ = true;
        l = stamp + "LOG CUT: the log reached " + std::to_string(logBytes_) + " bytes; later lines are not written\n";
        std::fprintf(stderr, "controlsim: log cut at %lld bytes\n", logBytes_);
    }
    log_->write(l.data(), qint64(l.size()));
    log_->flush();
    logBytes_ += qint64(l.size());
}

std::string TControlSim::Masked(const std::string& command) const {
    if (Upper(command).rfind("KV_LOGIN(", 0) == 0) return "KV_LOGIN(***)";
    return command;
}

bool TControlSim::Start(const std::string& socketPath, const std::string& controlPath, std::string& reason) {
    if (!server_->Listen(socketPath, reason)) return false;
    socketPath_ = socketPath;
    if (!dde::PrepareSocketFolder(controlPath, reason)) return false;
    QLocalServer::removeServer(QString::fromStdString(controlPath));
    control_ = new QLocalServer(context_.get());
    control_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!control_->listen(QString::fromStdString(controlPath))) {
        reason = "cannot listen on " + controlPath;
        return false;
    }
    QObject::connect(control_, &QLocalServer::newConnection, context_.get(), [this] {
        while (QLocalSocket* s = control_->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            // the same rule as the link: only our own user steers the control
            if (!dde::PeerIsSameUser(int(s->socketDescriptor()))) {
                Log("CONTROL REFUSED client of another user");
                s->abort();
                continue;
            }
            QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] {
                auto drop = [this, s](const std::string& why) {
                    Log("CONTROL DROPPED client: " + why);
                    std::fprintf(stderr, "controlsim: control client dropped: %s\n", why.c_str());
                    QObject::disconnect(s, &QLocalSocket::readyRead, nullptr, nullptr);
                    s->abort();
                };
                while (s->canReadLine()) {
                    const std::string line = Trimmed(s->readLine().toStdString());
                    if (line.empty()) continue;
                    const std::string answer = Command(line) + "\n";
                    s->write(answer.data(), qint64(answer.size()));
                    s->flush();
                    if (s->bytesToWrite() > kMaxControlQueue) {
                        drop("it does not read its answers (" + std::to_string(s->bytesToWrite()) + " bytes waiting)");
                        return;
                    }
                }
                if (s->bytesAvailable() > 65536) drop("a command line longer than 64 KB");
            });
        }
    });
    Log("START");
    return true;
}

// --- the DDE service ----------------------------------------------------------------

bool TControlSim::Open(uint32_t conv, const std::string& exe, const std::string& service, const std::string& topic) {
    const std::string s = Upper(service), t = Upper(topic);
    bool ok = true;
    if (s == "NCDDE" && t == "NCU840D") convs_[conv] = TServer::Nc;
    else if (s == "MBDDE" && t == "ALARME") convs_[conv] = TServer::Alarm;
    else ok = false;
    Log("OPEN " + std::to_string(conv) + " " + exe + "|" + service + "|" + topic + (ok ? " OK" : " FAILED"));
    ++counts_[ok ? "open" : "openfailed"];
    return ok;
}

void TControlSim::Closed(uint32_t conv) {
    convs_.erase(conv);
    for (auto it = lastSent_.begin(); it != lastSent_.end();) it = it->first.first == conv ? lastSent_.erase(it) : ++it;
    Log("END " + std::to_string(conv));
    ++counts_["end"];
}

bool TControlSim::Refused(std::vector<TRefusal>& list, const std::string& item) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->item != "*" && Upper(it->item) != Upper(item)) continue;
        if (it->count > 0 && --it->count == 0) list.erase(it);
        return true;
    }
    return false;
}

bool TControlSim::Resolve(TServer server, const std::string& item, std::string& value) {
    const std::string u = Upper(Trimmed(item));
    if (server == TServer::Alarm) {
        auto it = alarmItems_.find(u);
        if (it == alarmItems_.end()) return false;
        value = it->second;
        return true;
    }
    if (u == "KVTRANS") {
        value = std::to_string(kvtrans_);
        return true;
    }
    if (u == "KV_ACCESS_LEVEL") {
        value = std::to_string(accessLevel_);
        return true;
    }
    if (u == "KV_PLC_STATUS") {
        value = plc_.Hex(100, 100, 40);
        // a glitch: the value breaks off in the tables' byte with a character no hex digit
        if (statusGlitch_) value = value.substr(0, 2 * 34) + "G";
        return true;
    }
    if (u == "KV_PLC_ECHO") {
        value = plc_.Hex(100, 32, 8);
        return true;
    }
    long tool = 0, first = 0, last = 0;
    if (ParseEdgeItem(item, tool, first, last)) {
        auto t = tools_.find(int(tool));
        if (t == tools_.end() || first != last) return false;
        auto p = t->second.find(int(first));
        value = p == t->second.end() ? "0.000" : p->second;
        return true;
    }
    switch (plc_.Read(item, value)) {
    case TPlcModel::TAccess::Ok: return true;
    case TPlcModel::TAccess::Bad: return false;
    case TPlcModel::TAccess::NotPlc: break;
    }
    auto it = ncItems_.find(u);
    if (it == ncItems_.end()) return false;
    value = it->second;
    return true;
}

void TControlSim::SetItem(TServer server, const std::string& item, const std::string& value) {
    const std::string u = Upper(Trimmed(item));
    (server == TServer::Nc ? ncItems_ : alarmItems_)[u] = value;
    names_[u] = item;
}

void TControlSim::Publish() {
    for (const auto& link : server_->Links()) {
        auto conv = convs_.find(link.conv);
        if (conv == convs_.end()) continue;
        std::string v;
        if (!Resolve(conv->second, link.item, v)) continue;
        std::string& last = lastSent_[{link.conv, link.item}];
        if (last == v) continue;
        last = v;
        server_->SendHotLink(link.conv, link.item, v);
    }
}

void TControlSim::PublishItem(const std::string& item) {
    const std::string u = Upper(item);
    for (const auto& link : server_->Links()) {
        if (Upper(link.item) != u) continue;
        auto conv = convs_.find(link.conv);
        if (conv == convs_.end()) continue;
        std::string v;
        if (!Resolve(conv->second, link.item, v)) continue;
        lastSent_[{link.conv, link.item}] = v;
        server_->SendHotLink(link.conv, link.item, v);
    }
}

dde::TDdeAnswer TControlSim::Request(uint32_t conv, const std::string& item) {
    ++counts_["request"];
    dde::TDdeAnswer a;
    auto c = convs_.find(conv);
    const bool refused = Refused(refuseRequest_, item);
    a.ok = c != convs_.end() && !refused && Resolve(c->second, item, a.value);
    a.delayMs = delayRequestMs_;
    Log("REQUEST " + std::to_string(conv) + " " + item + (a.ok ? " = " + a.value : " FAILED"));
    return a;
}

bool TControlSim::PokeTool(const std::string& item, const std::string& value, bool& handled) {
    long tool = 0, first = 0, last = 0;
    handled = ParseEdgeItem(item, tool, first, last);
    if (!handled) return false;
    auto t = tools_.find(int(tool));
    if (t == tools_.end()) return false;  // an unknown tool takes nothing until it is created
    if (first == last) {
        t->second[int(first)] = Trimmed(value);
        return true;
    }
    const std::string v = Trimmed(value);
    if (v.empty() || v[0] != ':') return false;
    std::vector<std::string> parts;
    std::stringstream in(v.substr(1));
    for (std::string p; std::getline(in, p, ':');) parts.push_back(p);
    if (long(parts.size()) != last - first + 1) return false;
    for (long i = 0; i <= last - first; ++i) t->second[int(first + i)] = parts[size_t(i)];
    return true;
}

dde::TDdeAnswer TControlSim::Poke(uint32_t conv, const std::string& item, const std::string& value) {
    ++counts_["poke"];
    dde::TDdeAnswer a;
    auto c = convs_.find(conv);
    const std::string u = Upper(Trimmed(item));
    if (c == convs_.end() || c->second != TServer::Nc || Refused(refusePoke_, item)) {
        a.ok = false;
    } else if (u == "KVTRANS") {
        long v = 0;
        a.ok = transMode_ != TTransMode::Stale && ToInt(value, v);
        if (a.ok) kvtrans_ = int(v);
    } else if (u == "KV_ACCESS_LEVEL" || u == "KV_PLC_STATUS" || u == "KV_PLC_ECHO") {
        a.ok = false;
    } else {
        bool handled = false;
        a.ok = PokeTool(item, value, handled);
        if (!handled) {
            std::vector<int> risen;
            const bool readyBefore[3] = {false, plc_.GetBit(100, 34, 0), plc_.GetBit(100, 35, 0)};
            if (dropOn_.count(TDropAt::Ack)) {
                // the acknowledgement armed to be lost goes with the link, unread
                TPlcModel after = plc_;
                if (after.Write(item, value) == TPlcModel::TAccess::Ok && Acknowledges(after)) {
                    const int ms = dropOn_[TDropAt::Ack];
                    dropOn_.erase(TDropAt::Ack);
                    Log("POKE " + std::to_string(conv) + " " + item + " = " + value + " LOST");
                    QTimer::singleShot(ms, context_.get(), [this] {
                        Log("DROP (armed)");
                        server_->DropClients(false);
                    });
                    a.ok = false;
                    a.delayMs = delayPokeMs_;
                    return a;
                }
            }
            switch (plc_.Write(item, value, &risen)) {
            case TPlcModel::TAccess::Ok:
                a.ok = true;
                for (int t = 1; t <= 2; ++t)
                    if (!readyBefore[t] && plc_.GetBit(100, 33 + t, 0)) DropOn(TDropAt::Ready);
                OnRequestBits(risen);
                ReactToTables();
                break;
            case TPlcModel::TAccess::Bad: a.ok = false; break;
            case TPlcModel::TAccess::NotPlc:
                // channel data, carriers, limits and frames are kept as they come
                SetItem(TServer::Nc, item, value);
                a.ok = true;
                break;
            }
        }
    }
    a.delayMs = delayPokeMs_;
    Log("POKE " + std::to_string(conv) + " " + item + " = " + value + (a.ok ? " OK" : " REFUSED"));
    if (a.ok) Publish();
    return a;
}

dde::TDdeAnswer TControlSim::Execute(uint32_t conv, const std::string& command) {
    ++counts_["execute"];
    dde::TDdeAnswer a;
    auto c = convs_.find(conv);
    const std::string u = Upper(NoBlanks(command));
    if (c == convs_.end() || c->second != TServer::Nc || Refused(refuseExecute_, command)) {
        a.ok = false;
    } else if (u.rfind("KV_COPY(", 0) == 0) {
        a.ok = ExecuteCopy(command);
    } else if (u.rfind("KV_SELECT(", 0) == 0) {
        const auto args = CallArgs(command);
        a.ok = args.size() == 1;
        if (a.ok) SetItem(TServer::Nc, "KV_SELECTED", args[0]);
    } else if (u.rfind("KV_LOGIN(", 0) == 0) {
        const auto args = CallArgs(command);
        a.ok = args.size() == 1;
        if (a.ok) {
            const std::string pw = Upper(Trimmed(args[0]));
            for (const auto& [word, level] : kPasswords)
                if (pw == word) accessLevel_ = level;
        }
    } else if (u == "KV_LOGOUT") {
        accessLevel_ = 7;
        a.ok = true;
    } else if (u.rfind("PI_START(0D0D,401,", 0) == 0 && u.find("_N_CREATO)") != std::string::npos) {
        const auto args = CallArgs(command);
        long tool = 0;
        a.ok = args.size() == 4 && args[2].size() == 5 && ToInt(args[2], tool) && tool > 0;
        if (a.ok) tools_[int(tool)];
    } else if (u == "PI_START(/NC,201,_N_SETUFR)") {
        ++frameActivations_;
        SetItem(TServer::Nc, "KV_UFR_ACTIVATIONS", std::to_string(frameActivations_));
        a.ok = true;
    } else {
        a.ok = false;
    }
    Log("EXECUTE " + std::to_string(conv) + " " + Masked(command) + (a.ok ? " OK" : " REFUSED"));
    if (a.ok) Publish();
    return a;
}

dde::TDdeAnswer TControlSim::Advise(uint32_t conv, const std::string& item) {
    ++counts_["advise"];
    dde::TDdeAnswer a;
    auto c = convs_.find(conv);
    std::string v;
    a.ok = c != convs_.end() && !Refused(refuseAdvise_, item) && Resolve(c->second, item, v);
    if (a.ok) lastSent_[{conv, item}] = v;
    Log("ADVISE " + std::to_string(conv) + " " + item + (a.ok ? " OK" : " FAILED"));
    return a;
}

bool TControlSim::Unadvise(uint32_t conv, const std::string& item) {
    if (Refused(refuseUnadvise_, item)) {
        Log("UNADVISE " + std::to_string(conv) + " " + item + " REFUSED");
        return false;
    }
    ++counts_["unadvise"];
    lastSent_.erase({conv, item});
    Log("UNADVISE " + std::to_string(conv) + " " + item);
    return true;
}

// --- the part-program transfer -------------------------------------------------------

// KV_COPY(MPF|SPF,"full name","name","KVTRANS"): answered at once, copied meanwhile.
bool TControlSim::ExecuteCopy(const std::string& command) {
    const auto args = CallArgs(command);
    if (args.size() != 4 || Upper(args[3]) != "KVTRANS") return false;
    const std::string kind = Upper(args[0]);
    if (kind != "MPF" && kind != "SPF") return false;
    if (transMode_ == TTransMode::Stale) return true;  // the old progress stays as it is
    kvtrans_ = 0;
    transTarget_ = kind + "|" + args[1];
    transferTimer_->start(stepMs_);
    return true;
}

void TControlSim::StepTransfer() {
    const auto bar = transTarget_.find('|');
    const std::string kind = transTarget_.substr(0, bar), source = transTarget_.substr(bar + 1);
    int next = kvtrans_ < 0 ? kvtrans_ : kvtrans_ + 25;
    if (transMode_ == TTransMode::Fail) next = -1;
    if (transMode_ == TTransMode::Stall && next >= stallAt_) next = stallAt_;
    if (next >= 100) {
        const QString target = QString::fromStdString(DhFolder(kind + ".DIR") + "/") +
                               QFileInfo(QString::fromStdString(source)).fileName();
        QFile::remove(target);
        if (!QFile::copy(QString::fromStdString(source), target)) next = -2;
        else {
            Log("COPIED " + source + " -> " + target.toStdString());
            DropOn(kind == "MPF" ? TDropAt::Mpf : TDropAt::Spf);
        }
    }
    kvtrans_ = next;
    if (next < 0 || next >= 100 || (transMode_ == TTransMode::Stall && next == stallAt_)) transferTimer_->stop();
    Publish();
}

// --- the PLC --------------------------------------------------------------------------

// Requests the link sets in data block 100 (bytes 0..31). Without the automatic
// PLC they stay set; with it the PLC takes each request (clears its bit) and
// answers in the status bytes as a machine would.
void TControlSim::OnRequestBits(const std::vector<int>& risen) {
    for (int r : risen) {
        const int byte = r / 8, bit = r % 8;
        Log("PLC REQUEST " + std::to_string(byte) + "." + std::to_string(bit));
        if (!autoPlc_) continue;
        plc_.SetBit(100, byte, bit, false);
        ReactToRequest(byte, bit);
    }
}

// The status answer of the automatic PLC to one request.
void TControlSim::ReactToRequest(int byte, int bit) {
    auto toggle = [this](int n, int b) { plc_.SetBit(100, n, b, !plc_.GetBit(100, n, b)); };
    auto exclusive = [this](int n, int b) { plc_.SetByte(100, n, uint8_t(1u << b)); };
    if (byte == 0 && (bit == 2 || bit == 3 || bit == 5)) toggle(100, bit);  // G0 max, laser mode, single block
    else if (byte == 1 && bit <= 5) exclusive(101, bit);                   // jog increment
    else if (byte == 5 && bit <= 4) exclusive(105, bit);                   // hood position
    else if (byte == 6) plc_.SetBit(100, 106, bit, true);                  // pick-up
    else if (byte == 9 && bit == 2) toggle(109, 2);                        // support
    else if (byte == 10 || byte == 11) toggle(100 + byte, bit);            // clamps, clamp groups
    else if (byte == 25 || byte == 26) toggle(100 + byte, bit);            // vacuum fields, meta table
    else if (byte >= 28 && byte <= 31) plc_.SetBit(100, 128 + (byte - 28) % 2, bit, true);  // stops
}

// --- the table runs of the automatic PLC (t = 1 or 2; S = byte 133+t, O = byte 33+t) ---------
// O.1 with a place bit: the PLC asks for a program (S.0). O.0 (ready): it takes the
// main program from MPF.DIR, checks its calls in SPF.DIR and runs it (S.1). Each
// part gets its number (1..15, then 1 again; table 1 in bits 0..3 of byte 137,
// table 2 in bits 4..7), kept with it until the next part starts. A part that
// ends raises S.2 (finished) or S.3 (aborted, also for a missing program) and
// holds it until the station takes the part (O.2, the part's number in byte 37's
// bits of the table, or 0 from a station that numbers none), at least pulseMs_;
// only then it clears it, and it raises a new one only while O.2 is clear. The next part starts
// gapMs_ after the end, and only when the station released it: O.0 and O.1 set, O.2
// clear and no part held. Without O.0 then it asks for the program again. Clearing
// O.1 ends the table's request and run; a part in work ends aborted and the channel
// goes back to reset; a part that has ended stays held, a switch-off takes nothing.
// Without the automatic PLC ("auto off") nothing is asked for and no run started,
// but a table switched off still ends its run and held parts are still taken.
// Coupled tables (33.0) run on table 1's bits.

bool TControlSim::MainProgramReady(int table, std::string& problem) const {
    const std::string name = table == 2 ? "KORVANE_D.MPF" : "KORVANE_A.MPF";
    auto find = [](const std::string& folder, const std::string& file) {
        QDir dir(QString::fromStdString(folder));
        for (const QString& e : dir.entryList(QDir::Files))
            if (e.compare(QString::fromStdString(file), Qt::CaseInsensitive) == 0) return dir.filePath(e).toStdString();
        return std::string();
    };
    const std::string mpf = find(DhFolder("MPF.DIR"), name);
    QFile f(QString::fromStdString(mpf));
    if (mpf.empty() || !f.open(QIODevice::ReadOnly)) {
        problem = name;
        return false;
    }
    const QStringList lines = QString::fromLatin1(f.readAll()).split('\n');
    for (QString line : lines) {
        line = line.trimmed();
        const bool ext = line.startsWith("EXTCALL", Qt::CaseInsensitive);
        if (!ext && !line.startsWith("CALL", Qt::CaseInsensitive)) continue;
        const int at = line.indexOf("_N_SPF_DIR/_N_", 0, Qt::CaseInsensitive);
        const int end = line.lastIndexOf("_SPF", -1, Qt::CaseInsensitive);
        if (at < 0 || end <= at) {
            problem = line.toStdString();
            return false;
        }
        const QString sub = line.mid(at + 14, end - at - 14) + ".SPF";
        if (find(DhFolder("SPF.DIR"), sub.toStdString()).empty()) {
            problem = sub.toStdString();
            return false;
        }
    }
    return true;
}

bool TControlSim::PartHeld(int t) const { return plc_.GetBit(100, 133 + t, 2) || plc_.GetBit(100, 133 + t, 3); }

namespace {
// A table's part number in a byte of data block 100: table 1 in bits 0-3, table 2 in bits 4-7.
int PartNumberIn(const TPlcModel& plc, int byteNo, int t) {
    return (plc.GetByte(100, byteNo) >> (t == 2 ? 4 : 0)) & 0x0F;
}
void SetPartNumberIn(TPlcModel& plc, int byteNo, int t, int number) {
    const int shift = t == 2 ? 4 : 0;
    plc.SetByte(100, byteNo, uint8_t((plc.GetByte(100, byteNo) & ~(0x0F << shift)) | (number << shift)));
}
}  // namespace

int TControlSim::TakenNumber(int t) const { return PartNumberIn(plc_, 37, t); }

bool TControlSim::Acknowledges(const TPlcModel& after) const {
    for (int t = 1; t <= 2; ++t) {
        if (!PartHeld(t) || !after.GetBit(100, 33 + t, 2)) continue;
        const int named = PartNumberIn(after, 37, t);
        if (!plc_.GetBit(100, 33 + t, 2) || named != TakenNumber(t)) return true;
    }
    return false;
}

bool TControlSim::PartReleased(int t) const {
    const int o = 33 + t;
    return plc_.GetBit(100, o, 0) && plc_.GetBit(100, o, 1) && !plc_.GetBit(100, o, 2) && !PartHeld(t);
}

void TControlSim::TakeHeldParts() {
    for (int t = 1; t <= 2; ++t) {
        if (!PartHeld(t) || !plc_.GetBit(100, 33 + t, 2)) continue;
        // the station names the part it took; a station that numbers no part names none
        const int named = TakenNumber(t);
        const int held = PartNumberIn(plc_, 137, t);
        if (named != 0 && named != held) continue;
        if (!ackLogged_[t]) {
            ackLogged_[t] = true;
            Log("TABLE " + std::to_string(t) + " ACK " + std::to_string(named));
        }
        // held at least its pulse: a station that takes it at once still sees it
        const qint64 left = heldSince_[t] + pulseMs_ - QDateTime::currentMSecsSinceEpoch();
        if (left > 0) {
            QTimer::singleShot(int(left), context_.get(), [this] { ReactToTables(); });
            continue;
        }
        plc_.SetBit(100, 133 + t, 2, false);
        plc_.SetBit(100, 133 + t, 3, false);
        Log("TABLE " + std::to_string(t) + " TAKEN " + std::to_string(held));
    }
}

void TControlSim::ReactToTables() {
    TakeHeldParts();
    const bool coupled = plc_.GetBit(100, 33, 0);
    const bool places = plc_.GetByte(100, 32) != 0 || plc_.GetByte(100, 36) != 0;
    for (int t = 1; t <= 2; ++t) {
        const int o = 33 + t, st = 133 + t;
        TTableState& state = tableState_[t];
        const bool on = plc_.GetBit(100, o, 1) && !(coupled && t == 2);
        if (!on) {
            if (state != TTableState::Idle) {
                // A part in work is aborted; the channel is reset unless the
                // other table's part runs in it. A part that has already ended
                // stays held as it ended, until the station takes it.
                const bool running = state == TTableState::Running && plc_.GetBit(100, st, 1);
                const int other = 3 - t;
                const bool otherRunning = tableState_[other] == TTableState::Running && plc_.GetBit(100, 133 + other, 1);
                state = TTableState::Idle;
                ++tableGen_[t];
                for (int b : {0, 1}) plc_.SetBit(100, st, b, false);
                if (running && !otherRunning) {
                    SetItem(TServer::Nc, "KV_PROG_STATUS", "5");
                    SetItem(TServer::Nc, "KV_CHAN_STATUS", "0");
                }
                Log("TABLE " + std::to_string(t) + " OFF" + (running ? " (part aborted)" : ""));
            }
            continue;
        }
        // a table whose program was missing asks again once its ready bit is gone
        if (state == TTableState::Failed && !plc_.GetBit(100, o, 0)) state = TTableState::Idle;
        // the part has ended and its pause is over: the next one once it is released
        if (state == TTableState::Ended && gapOver_[t]) {
            if (PartReleased(t)) {
                StartRun(t);
                continue;
            }
            if (plc_.GetBit(100, o, 0) || plc_.GetBit(100, o, 2) || PartHeld(t)) continue;
            // without the ready bit the PLC asks for the program anew
            state = TTableState::Idle;
        }
        // without the automatic PLC nothing is asked for and nothing started
        if (!autoPlc_) continue;
        if (state == TTableState::Idle && places && !plc_.GetBit(100, o, 0)) {
            state = TTableState::Requested;
            plc_.SetBit(100, st, 0, true);
            Log("TABLE " + std::to_string(t) + " REQUEST");
            RepeatRequest(t, ++tableGen_[t]);
        } else if (state == TTableState::Requested && PartReleased(t)) {
            plc_.SetBit(100, st, 0, false);
            StartRun(t);
        }
    }
    Publish();
}

void TControlSim::RepeatRequest(int t, int gen) {
    QTimer::singleShot(requestRepeatMs_, context_.get(), [this, t, gen] {
        if (gen != tableGen_[t] || tableState_[t] != TTableState::Requested || !autoPlc_) return;
        const int st = 133 + t;
        plc_.SetBit(100, st, 0, false);
        Publish();
        QTimer::singleShot(pulseMs_, context_.get(), [this, t, gen, st] {
            if (gen != tableGen_[t] || tableState_[t] != TTableState::Requested) return;
            plc_.SetBit(100, st, 0, true);
            Log("TABLE " + std::to_string(t) + " REQUEST");
            Publish();
            RepeatRequest(t, gen);
        });
    });
}

void TControlSim::StartRun(int t) {
    const int st = 133 + t, gen = ++tableGen_[t];
    // the part's number, held with its end until the station took it
    partNo_[t] = partNo_[t] % 15 + 1;
    SetPartNumberIn(plc_, 137, t, partNo_[t]);
    ackLogged_[t] = false;
    std::string problem;
    if (!MainProgramReady(t, problem)) {
        tableState_[t] = TTableState::Failed;
        alarms_.push_back(TAlarm{"14011", MissingProgramText(problem), "", "", ""});
        UpdateAlarmItems();
        Log("TABLE " + std::to_string(t) + " MISSING " + problem);
        Hold(t, 3);
        return;
    }
    tableState_[t] = TTableState::Running;
    plc_.SetBit(100, st, 1, true);
    SetItem(TServer::Nc, "KV_ACT_PROGRAM", t == 2 ? "_N_KORVANE_D_MPF" : "_N_KORVANE_A_MPF");
    SetItem(TServer::Nc, "KV_PROG_STATUS", "3");
    SetItem(TServer::Nc, "KV_CHAN_STATUS", "1");
    Log("TABLE " + std::to_string(t) + " RUN " + std::to_string(partNo_[t]));
    DropOn(TDropAt::Run);
    const bool aborted = runAborts_[t] = abortNext_[t];
    abortNext_[t] = false;
    GlitchIn(t, TGlitchAt::Run, runMs_);
    QTimer::singleShot(runMs_, context_.get(), [this, t, gen, aborted] { EndRun(t, gen, aborted); });
}

void TControlSim::EndRun(int t, int gen, bool aborted) {
    // a part ended early by `table end` leaves its timer behind
    if (gen != tableGen_[t] || tableState_[t] != TTableState::Running) return;
    const int st = 133 + t;
    plc_.SetBit(100, st, 1, false);
    SetItem(TServer::Nc, "KV_PROG_STATUS", aborted ? "5" : "0");
    SetItem(TServer::Nc, "KV_CHAN_STATUS", "0");
    Log("TABLE " + std::to_string(t) + (aborted ? " ABORTED " : " FINISHED ") + std::to_string(partNo_[t]));
    if (!aborted) DropOn(TDropAt::Finished);
    GlitchIn(t, TGlitchAt::Pulse, pulseMs_);
    GlitchIn(t, TGlitchAt::Gap, gapMs_);
    Hold(t, aborted ? 3 : 2);
    tableState_[t] = TTableState::Ended;
    gapOver_[t] = false;
    QTimer::singleShot(gapMs_, context_.get(), [this, t, gen] {
        if (gen != tableGen_[t] || tableState_[t] != TTableState::Ended) return;
        gapOver_[t] = true;
        ReactToTables();
    });
}

void TControlSim::Hold(int t, int bit) {
    plc_.SetBit(100, 133 + t, bit, true);
    heldSince_[t] = QDateTime::currentMSecsSinceEpoch();
    Publish();
}

void TControlSim::DropOn(TDropAt event) {
    auto it = dropOn_.find(event);
    if (it == dropOn_.end()) return;
    const int ms = it->second;
    dropOn_.erase(it);
    QTimer::singleShot(ms, context_.get(), [this] {
        Log("DROP (armed)");
        server_->DropClients(false);
    });
}

void TControlSim::GlitchIn(int t, TGlitchAt phase, int phaseMs) {
    if (glitchNext_[t] != phase) return;
    glitchNext_[t] = TGlitchAt::None;
    QTimer::singleShot(phaseMs / 3, context_.get(), [this, phaseMs] {
        statusGlitch_ = true;
        Log("STATUS GLITCH");
        Publish();
        QTimer::singleShot(phaseMs / 3, context_.get(), [this] {
            statusGlitch_ = false;
            Publish();
        });
    });
}

void TControlSim::UpdateAlarmItems() {
    std::string list = std::to_string(alarms_.size()) + "#";
    for (const auto& a : alarms_)
        list += a.number + "#x#" + a.text + "#" + a.time + "#####x#" + a.helpFile + "#" + a.helpKey + "#";
    SetItem(TServer::Alarm, "AlarmList", list);
    SetItem(TServer::Alarm, "KV_ALARM_COUNT", std::to_string(alarms_.size()));
    if (alarms_.empty()) {
        SetItem(TServer::Alarm, "KV_ALARM_LINE", "");
    } else {
        const TAlarm& a = alarms_.back();
        SetItem(TServer::Alarm, "KV_ALARM_LINE",
                a.number + "##" + a.text + "#" + a.time + "####0#PLC#" + a.helpFile + "#" + a.helpKey);
    }
}

// --- the control channel --------------------------------------------------------------

std::string TControlSim::Command(const std::string& line) {
    std::stringstream in(line);
    std::string cmd;
    in >> cmd;
    cmd = Upper(cmd);
    auto rest = [&in] {
        std::string r;
        std::getline(in, r);
        return Trimmed(r);
    };
    Log("CONTROL " + line);
    if (cmd == "SET" || cmd == "ASET") {
        std::string item;
        in >> item;
        if (item.empty()) return "ERR set needs an item";
        const std::string value = rest();
        SetItem(cmd == "SET" ? TServer::Nc : TServer::Alarm, item, value);
        PublishItem(item);
        return "OK";
    }
    if (cmd == "GET") {
        std::string item = rest(), v;
        if (Resolve(TServer::Nc, item, v) || Resolve(TServer::Alarm, item, v)) return "OK " + v;
        return "ERR no such item";
    }
    if (cmd == "BIT" || cmd == "BYTE" || cmd == "PULSE") {
        // bit <db>.<byte>.<bit> <0|1>   byte <db>.<byte> <value>
        // pulse <db>.<byte>.<bit> <ms>: the bit is set for ms milliseconds
        std::string addr, value;
        in >> addr >> value;
        std::vector<long> n;
        std::stringstream a(addr);
        for (std::string p; std::getline(a, p, '.');) {
            long v = 0;
            if (!ToInt(p, v)) return "ERR bad address";
            n.push_back(v);
        }
        long v = 0;
        if (!ToInt(value, v)) return "ERR bad value";
        if (cmd == "PULSE" && n.size() == 3 && n[2] >= 0 && n[2] < 8 && v > 0) {
            plc_.SetBit(int(n[0]), int(n[1]), int(n[2]), true);
            QTimer::singleShot(int(v), context_.get(), [this, n] {
                plc_.SetBit(int(n[0]), int(n[1]), int(n[2]), false);
                Publish();
            });
        } else if (cmd == "BIT" && n.size() == 3 && n[2] >= 0 && n[2] < 8) plc_.SetBit(int(n[0]), int(n[1]), int(n[2]), v != 0);
        else if (cmd == "BYTE" && n.size() == 2 && v >= 0 && v < 256) plc_.SetByte(int(n[0]), int(n[1]), uint8_t(v));
        else return "ERR bad address";
        Publish();
        return "OK";
    }
    if (cmd == "PLC") {
        // plc <item> <value>: any PLC cell as the machine sets it
        std::string item;
        in >> item;
        const std::string value = rest();
        std::string old;
        if (item.empty() || plc_.Read(item, old) != TPlcModel::TAccess::Ok) return "ERR plc <item> <value>";
        if (plc_.Write(item, value) != TPlcModel::TAccess::Ok) return "ERR bad value";
        Publish();
        return "OK";
    }
    if (cmd == "ALARM") {
        std::string sub;
        in >> sub;
        sub = Upper(sub);
        if (sub == "CLEAR") {
            alarms_.clear();
        } else if (sub == "ADD") {
            // alarm add <nr> <text>[|<help file>|<help key>]
            TAlarm a;
            in >> a.number;
            a.text = rest();
            const size_t bar = a.text.find('|');
            if (bar != std::string::npos) {
                const std::string help = a.text.substr(bar + 1);
                a.text = Trimmed(a.text.substr(0, bar));
                const size_t bar2 = help.find('|');
                a.helpFile = Trimmed(help.substr(0, bar2));
                if (bar2 != std::string::npos) a.helpKey = Trimmed(help.substr(bar2 + 1));
            }
            a.time = QDateTime::currentDateTime().toString("hh:mm:ss").toStdString();
            if (a.number.empty()) return "ERR alarm add needs a number";
            alarms_.push_back(a);
        } else {
            return "ERR alarm add|clear";
        }
        UpdateAlarmItems();
        Publish();
        return "OK";
    }
    if (cmd == "DISCONNECT" || cmd == "DROP") {
        // drop on spf|mpf|ready|run|finished|ack [ms]: the link drops ms after
        // the next such event (a subprogram or the main program copied, a
        // ready bit set, a part started or finished; ack: the write that
        // tells a held part was taken is lost, never read), else at once;
        // drop on none: the drops armed so far are forgotten; drop for <ms>:
        // the link drops and the control is away that long (its socket gone),
        // as one that starts anew
        std::string on, at;
        long ms = 0;
        in >> on >> at;
        if (cmd == "DROP" && Upper(on) == "FOR") {
            if (!ToInt(at, ms) || ms < 0) return "ERR drop for <ms>";
            server_->Close();
            Log("AWAY");
            QTimer::singleShot(int(ms), context_.get(), [this] {
                std::string why;
                if (server_->Listen(socketPath_, why))
                    Log("BACK");
                else
                    Log("NOT BACK: " + why);
            });
            return "OK";
        }
        if (Upper(on) == "ON") {
            at = Upper(at);
            if (at == "NONE") {
                dropOn_.clear();
                return "OK";
            }
            if (!(in >> ms)) ms = 0;
            static const std::pair<const char*, TDropAt> kEvents[] = {
                {"SPF", TDropAt::Spf}, {"MPF", TDropAt::Mpf},           {"READY", TDropAt::Ready},
                {"RUN", TDropAt::Run}, {"FINISHED", TDropAt::Finished}, {"ACK", TDropAt::Ack}};
            for (const auto& [name, event] : kEvents)
                if (at == name && ms >= 0) {
                    dropOn_[event] = int(ms);
                    return "OK";
                }
            return "ERR drop [on spf|mpf|ready|run|finished|ack [ms] | on none | for <ms>]";
        }
        server_->DropClients(cmd == "DISCONNECT");
        return "OK";
    }
    if (cmd == "KVTRANS") {
        std::string sub;
        long v = 0;
        in >> sub;
        sub = Upper(sub);
        if (sub == "NORMAL") transMode_ = TTransMode::Normal;
        else if (sub == "FAIL") transMode_ = TTransMode::Fail;
        else if (sub == "STALE") transMode_ = TTransMode::Stale;
        else if (sub == "STALL" && in >> v) {
            transMode_ = TTransMode::Stall;
            stallAt_ = int(v);
        } else if (sub == "STEP" && in >> v && v > 0) {
            stepMs_ = int(v);
        } else if (sub == "SET" && in >> v) {
            kvtrans_ = int(v);
            Publish();
        } else {
            return "ERR kvtrans normal|stall <v>|fail|stale|step <ms>|set <v>";
        }
        return "OK";
    }
    if (cmd == "REFUSE") {
        std::string what, item;
        long count = -1;
        in >> what >> item;
        what = Upper(what);
        if (!(in >> count)) count = -1;
        if (what == "OFF") {
            refusePoke_.clear();
            refuseExecute_.clear();
            refuseAdvise_.clear();
            refuseRequest_.clear();
            refuseUnadvise_.clear();
            return "OK";
        }
        if (item.empty()) return "ERR refuse poke|execute|advise|request|unadvise <item|*> [count]";
        const TRefusal r{item, int(count)};
        if (what == "POKE") refusePoke_.push_back(r);
        else if (what == "EXECUTE") refuseExecute_.push_back(r);
        else if (what == "ADVISE") refuseAdvise_.push_back(r);
        else if (what == "REQUEST") refuseRequest_.push_back(r);
        else if (what == "UNADVISE") refuseUnadvise_.push_back(r);
        else return "ERR refuse poke|execute|advise|request|unadvise";
        return "OK";
    }
    if (cmd == "DELAY") {
        std::string what;
        long ms = 0;
        in >> what >> ms;
        // delay request|poke <ms>: the control answers requests or pokes that much later
        what = Upper(what);
        if ((what != "REQUEST" && what != "POKE") || ms < 0) return "ERR delay request|poke <ms>";
        (what == "POKE" ? delayPokeMs_ : delayRequestMs_) = int(ms);
        return "OK";
    }
    if (cmd == "JOIN") {
        // join answer: the next answer goes out only with the hot links the
        // control sends after it, in one piece, as a station slow to read
        // takes them
        if (Upper(rest()) != "ANSWER") return "ERR join answer";
        server_->JoinNextAnswer();
        return "OK";
    }
    if (cmd == "TOOL") {
        std::string sub;
        long n = 0;
        in >> sub >> n;
        if (Upper(sub) != "ADD" || n <= 0) return "ERR tool add <n>";
        tools_[int(n)];
        return "OK";
    }
    if (cmd == "TABLE") {
        // table run|pulse|gap|repeat <ms> | abort <t> | end <t> | glitch <t> run|pulse|gap:
        // run time, the least time a finished or aborted bit is up (it stays
        // until the station took the part), pause after a part before the next,
        // time after which an unanswered request is raised again; the next
        // run of table t ends aborted; table t's running part ends now; in the
        // given phase of table t's next part the status item reads malformed
        // once, for a third of the phase
        std::string sub;
        long v = 0;
        in >> sub >> v;
        sub = Upper(sub);
        if (sub == "GLITCH" && (v == 1 || v == 2)) {
            std::string at;
            in >> at;
            at = Upper(at);
            if (at == "RUN") glitchNext_[v] = TGlitchAt::Run;
            else if (at == "PULSE") glitchNext_[v] = TGlitchAt::Pulse;
            else if (at == "GAP") glitchNext_[v] = TGlitchAt::Gap;
            else return "ERR table glitch <t> run|pulse|gap";
            return "OK";
        }
        if (sub == "RUN" && v > 0) runMs_ = int(v);
        else if (sub == "PULSE" && v > 0) pulseMs_ = int(v);
        else if (sub == "GAP" && v > 0) gapMs_ = int(v);
        else if (sub == "REPEAT" && v > 0) requestRepeatMs_ = int(v);
        else if (sub == "ABORT" && (v == 1 || v == 2)) abortNext_[v] = true;
        else if (sub == "END" && (v == 1 || v == 2)) {
            if (tableState_[v] != TTableState::Running) return "ERR table " + std::to_string(v) + " runs no part";
            EndRun(int(v), tableGen_[v], runAborts_[v]);
        } else return "ERR table run|pulse|gap|repeat <ms>|abort <t>|end <t>|glitch <t> run|pulse|gap";
        return "OK";
    }
    if (cmd == "AUTO") {
        const std::string v = Upper(rest());
        autoPlc_ = v == "ON";
        // the PLC starts from what its data block holds now
        if (autoPlc_) ReactToTables();
        return "OK";
    }
    if (cmd == "BURST") {
        // burst <item> <n>: the item takes the values 1..n as fast as the socket takes them
        std::string item;
        long n = 0;
        in >> item >> n;
        if (item.empty() || n <= 0) return "ERR burst <item> <n>";
        for (long i = 1; i <= n; ++i) {
            (ncItems_)[Upper(item)] = std::to_string(i);
            PublishItem(item);
        }
        return "OK";
    }
    if (cmd == "COUNT") {
        const std::string what = Trimmed(rest());
        auto it = counts_.find(what);
        return "OK " + std::to_string(it == counts_.end() ? 0 : it->second);
    }
    if (cmd == "LINKS") return "OK " + std::to_string(server_->Links().size());
    if (cmd == "CLIENTS") return "OK " + std::to_string(server_->ClientCount());
    if (cmd == "ACCESS") {
        long v = 0;
        if (!(in >> v)) return "ERR access <level>";
        accessLevel_ = int(v);
        Publish();
        return "OK";
    }
    if (cmd == "LANG") {
        // lang <code>: the MMC's language, two letters as the control reports it
        const std::string code = Upper(rest());
        if (code.size() != 2 || !std::isalpha(static_cast<unsigned char>(code[0])) ||
            !std::isalpha(static_cast<unsigned char>(code[1])))
            return "ERR lang <two letters>";
        SetItem(TServer::Nc, "KV_LANGUAGE", code);
        PublishItem("KV_LANGUAGE");
        return "OK";
    }
    if (cmd == "PING") return "OK";
    if (cmd == "QUIT") {
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        return "OK";
    }
    return "ERR unknown command";
}

}  // namespace kv::sim
