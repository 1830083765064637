/*
 * Two process-wide slots hold the current control link and its data server, both guarded by one
 * mutex. Getters hand out shared ownership, so an object a caller holds outlives its replacement
 * in the slot. Setters return the previous occupant, which lets a publisher restore it later. The
 * text helpers keep no state.
 */
#include "foundation/kv_common.h"

#include <mutex>

#include "foundation/localfmt.h"

namespace kv {

Extended kvcommon::StrToFloatDef(std::string_view text, Extended def) {
    if (Trim(text).empty()) return def;
    Extended v = 0;
    return TryLocalStrToFloat(text, v) ? v : def;
}

std::string GetStrField(int n, std::string_view text, char delimiter) {
    if (n < 1) return {};
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
        size_t at = text.find(delimiter, start);
        // Too few delimiters means field n does not exist. With "a;b;c" and n = 2, start becomes
        // 2, end is 3 and the result is "b".
        if (at == std::string_view::npos) return {};
        start = at + 1;
    }
    size_t end = text.find(delimiter, start);
    // After a trailing delimiter start equals the text's size, which substr accepts, giving an
    // empty field.
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// --- TDummyDdeManager ---------------------------------------------------------------

static void CheckTable(int table) { RangeCheck(table, 1, 2); }

bool TDummyDdeManager::GetTableActive(int table) {
    CheckTable(table);
    // Tables count from 1, the array from 0; the check above keeps the index within 0 to 1.
    return tables_[table - 1];
}

void TDummyDdeManager::SetTableActive(int table, bool active) {
    CheckTable(table);
    tables_[table - 1] = active;
}

void TDummyDdeManager::InitClient(ISoftKeyForm& form) {
    form.SetTableActive(1, tables_[0]);
    form.SetTableActive(2, tables_[1]);
}

// --- the slots ------------------------------------------------------------------------

namespace {
std::mutex g_SlotMutex;
std::shared_ptr<IDdeManager> g_DdeManager;
std::shared_ptr<IDataServer> g_DataServer;
}  // namespace

void KvCommonInit() {
    std::lock_guard<std::mutex> lock(g_SlotMutex);
    g_DdeManager = std::make_shared<TDummyDdeManager>();
    g_DataServer.reset();
}

void KvCommonDone() {
    std::lock_guard<std::mutex> lock(g_SlotMutex);
    g_DdeManager.reset();
    g_DataServer.reset();
}

std::shared_ptr<IDdeManager> DdeManager() {
    std::lock_guard<std::mutex> lock(g_SlotMutex);
    // a caller before start-up (or after shutdown) still gets an answer
    if (!g_DdeManager) g_DdeManager = std::make_shared<TDummyDdeManager>();
    return g_DdeManager;
}

std::shared_ptr<IDdeManager> SetDdeManager(std::shared_ptr<IDdeManager> manager) {
    std::lock_guard<std::mutex> lock(g_SlotMutex);
    // Substituting the dummy before the swap keeps the slot filled.
    if (!manager) manager = std::make_shared<TDummyDdeManager>();
    std::swap(manager, g_DdeManager);
    return manager;
}

std::shared_ptr<IDataServer> DataServer() {
    std::lock_guard<std::mutex> lock(g_SlotMutex);
    return g_DataServer;
}

std::shared_ptr<IDataServer> SetDataServer(std::shared_ptr<IDataServer> server) {
    std::lock_guard<std::mutex> lock(g_SlotMutex);
    std::swap(server, g_DataServer);
    return server;
}

}  // namespace kv
