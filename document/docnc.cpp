// NC generation from the document: the NC program is kept valid, a change
// marks it invalid, and with AutoGenerate a new generation starts as soon as
// no bracket, batch or generation is in the way.
#include <atomic>

#include "document/docnc.h"

#include "document/selkdocs.h"
#include "foundation/global.h"
#include "foundation/sysutils.h"
#include "items/displist.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "machine/ncgenerator.h"

namespace kv {

// The document's job: it tells the document when it is freed, so that a
// document that outlives a stopped worker never touches a freed job.
class TDocNc::TDocJob : public TNcGenerator {
public:
    explicit TDocJob(std::shared_ptr<std::atomic<bool>> alive) : alive_(std::move(alive)) {}
    ~TDocJob() override { alive_->store(false); }

private:
    std::shared_ptr<std::atomic<bool>> alive_;
};

TDocNc::TDocNc(TSelkDoc& doc) : doc_(doc), alive_(std::make_shared<bool>(true)) {}

TDocNc::~TDocNc() { Forget(); }

void TDocNc::Forget() {
    forgotten_ = true;
    *alive_ = false;
    if (generator_ && jobAlive_->load()) {
        generator_->OnFinished = nullptr;
        generator_->OnError = nullptr;
        generator_->Cancel();
    }
    generator_ = nullptr;
}

// --- state ---------------------------------------------------------------------------------

void TDocNc::SetNcInvalid(bool value) {
    ncInvalid_ = value;
    if (value) {
        if (generator_ || generating_) regenerate_ = true;
        NotifyNCInvalid();
    }
    CheckAutoGenerate();
}

void TDocNc::SetAutoGenerate(bool value) {
    if (value == autoGenerate_) return;
    autoGenerate_ = value;
    if (!value) {
        CancelGeneration();
    } else {
        SetNcInvalid(true);
        CheckAutoGenerate();
    }
}

void TDocNc::SetAddBatch(bool value) {
    addBatch_ = value;
    if (!value) {
        doc_.DisplayChanged();
        CheckAutoGenerate();
    }
}

void TDocNc::SetGenerating(bool value) {
    if (value == generating_) return;
    generating_ = value;
    if (doc_.OnNotifyGeneration) doc_.OnNotifyGeneration(&doc_, value);
}

void TDocNc::SetHasErrors(bool value) {
    if (value == hasErrors_) return;
    hasErrors_ = value;
    if (TItemPanel* p = doc_.ItemPanel()) {
        p->NotifyItem(1, value ? 1 : 0);
        doc_.DispList()->NotifyItem(p);
    }
}

std::string TDocNc::NCFileName() const {
    if (!ncFileName_.empty()) return ncFileName_;
    const std::string& file = doc_.Files().AktFile();
    const std::string& name = file.empty() ? TempName : file;
    return ChangeFileExt(ExtractFileName(name), "");
}

// --- generation ----------------------------------------------------------------------------

void TDocNc::CheckAutoGenerate() {
    if (doc_.UpdateLevel() <= 0 && autoGenerate_ && ncInvalid_ && !forgotten_) GenerateProgram();
}

void TDocNc::NotifyNCInvalid() {
    if (doc_.UpdateLevel() <= 0 && doc_.OnNCInvalid && !forgotten_) doc_.OnNCInvalid(&doc_);
}

void TDocNc::ClearErrors() {
    hasErrors_ = false;
    if (TItemPlatte* platte = doc_.ItemPlatte()) platte->ClearErrors();
    doc_.DispList()->NotifyItem(nullptr);
    doc_.DisplayChanged();
}

TItemBase* TDocNc::GetGeneratorItem() {
    if (doc_.OnGetGeneratorItem) return doc_.OnGetGeneratorItem(&doc_);
    return doc_.ItemPlatte();
}

void TDocNc::GenerateProgram() {
    if (generating_ || generator_ || addBatch_ || forgotten_) return;
    ncInvalid_ = false;
    regenerate_ = false;
    ClearErrors();
    if (!doc_.ItemPanel() || !CurrentMachine()) return;
    // From here on the program on disk is the one this run writes.
    ncFailures_.clear();
    ncFailed_ = false;
    jobAlive_ = std::make_shared<std::atomic<bool>>(true);
    auto job = std::make_unique<TDocJob>(jobAlive_);
    TNcGenerator* const registered = job.get();
    generator_ = registered;
    try {
        SetGenerating(true);
        job->ProgramName = NCFileName();
        if (TItemBase* item = GetGeneratorItem())
            job->DrawPanel([item](INcDrawTarget& target) { item->Draw(TDrawTarget(&target)); });
        std::weak_ptr<bool> alive = alive_;
        job->OnFinished = [this, alive](TNcGenerator* j) {
            if (auto a = alive.lock(); a && *a) GeneratorDone(j);
        };
        job->OnError = [this, alive](int32_t itemRef, int32_t subIndex, int32_t code) {
            if (auto a = alive.lock(); a && *a) GeneratorError(itemRef, subIndex, code);
        };
        TNcGenerator::Start(std::move(job));
    } catch (...) {
        // The job did not start: the document is neither left generating nor
        // taken for having a valid program.
        if (generator_ == registered) {
            generator_ = nullptr;
            ncInvalid_ = true;
            ncFailed_ = true;
            SetGenerating(false);
        }
        throw;
    }
}

void TDocNc::CancelGeneration() {
    if (generator_ && jobAlive_->load()) generator_->Cancel();
}

void TDocNc::GeneratorDone(TNcGenerator* job) {
    // The job is forgotten on every way out, also when a handler raises.
    struct Forget {
        TDocNc& doc;
        ~Forget() { doc.generator_ = nullptr; }
    } forget{*this};
    // Also a result that is thrown away below was written to disk.
    ncFailed_ = !job->Succeeded();
    TMachine* machine = CurrentMachine();
    if (machine) {
        lastNcTextName_ = machine->ProgramFile();
        saugerPosProg_ = machine->CupPosLines();
    }
    const bool changed = ncInvalid_ || regenerate_;
    SetGenerating(false);
    if (changed) {
        // The result belongs to an older state of the panel: throw it away.
        generator_ = nullptr;
        CheckAutoGenerate();
        return;
    }
    if (hasErrors_) doc_.DisplayChanged();  // the marks the reports left
    if (job->Succeeded() && machine) {
        neededFields_ = machine->Panel().UsedFields();
        doc_.NCCodeChanged();
    }
}

void TDocNc::GeneratorError(int32_t itemId, int32_t kind, int32_t code) {
    // The program lacks the operation whatever becomes of the item's mark.
    if (code != 0) ncFailures_.push_back({itemId, kind, code});
    if (itemId == 0) return;
    TItemBase* item = nullptr;
    try {
        item = FindItemById(static_cast<uint32_t>(itemId));
    } catch (const EInvalidCast&) {
        return;  // the item is gone and its id names another object now
    }
    if (!item) return;
    if (code != 0) {
        SetHasErrors(true);
        item->NotifyItem(kind, code);
    }
    doc_.DispList()->NotifyItem(item);
    if (!generator_) doc_.DisplayChanged();
}

}  // namespace kv
