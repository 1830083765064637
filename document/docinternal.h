// Helpers the document's own units share; not for use outside the document.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "document/selkdocs.h"
#include "foundation/scopeexit.h"

namespace kv {

class TItemGruppe;

// --- brackets ------------------------------------------------------------------------------

// A load's batch: open while items arrive; closing it clears the batch flag
// and, for a load that replaces the content, the modified flag.
class TSelkDoc::TBatchGuard {
public:
    TBatchGuard(TSelkDoc& doc, bool unmodified) : doc_(doc), unmodified_(unmodified) { doc_.Nc().SetAddBatch(true); }
    // Closed inside the load's update bracket, so the batch's end fires nothing yet.
    ~TBatchGuard() {
        doc_.Nc().SetAddBatch(false);
        if (unmodified_) doc_.modified_ = false;
    }
    TBatchGuard(const TBatchGuard&) = delete;
    TBatchGuard& operator=(const TBatchGuard&) = delete;

private:
    TSelkDoc& doc_;
    bool unmodified_;
};

class TSelkDoc::TUndoGuard {
public:
    explicit TUndoGuard(TSelkDoc& doc) : doc_(doc) { doc_.UndoStart(); }
    ~TUndoGuard() { doc_.UndoEnd(); }
    TUndoGuard(const TUndoGuard&) = delete;
    TUndoGuard& operator=(const TUndoGuard&) = delete;

private:
    TSelkDoc& doc_;
};


// Writes a failure the document works around to the error log (never raises).
void LogDocumentError(const std::string& where, const Exception& e);

// The engines of living documents, for DocumentOfEngine.
void RegisterEngine(const ScriptEngine* engine, TSelkDoc* doc);
void UnregisterEngine(const ScriptEngine* engine);
void RunEngineSetup(TSelkDoc& doc, ScriptEngine& engine);

// Grouping: whether the item is a milling contour, and the group the selected
// items go into (a new one without parent, or a selected contour).
bool IsContour(const TItemBase* item);
TItemGruppe* GroupTarget(TSelkDoc& doc, const std::vector<TItemBase*>& selected, bool& contourTarget);

}  // namespace kv
