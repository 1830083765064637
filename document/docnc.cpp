// NC generation from the document: the NC program is kept valid, a change
// marks it invalid, and with AutoGenerate a new generation starts as soon as
// no bracket, batch or generation is in the way.
#include <atomic>

#include "document/docinternal.h"
#include "document/selkdocs.h"
#include "items/displist.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "machine/ncgenerator.h"

namespace kv {

// The document's job: it tells the document when it is freed, so that a
// document that outlives a stopped worker never touches a freed job.
class TSelkDoc::TDocJob : public TNcGenerator {
public:
    explicit TDocJob(std::shared_ptr<std::atomic<bool>> alive) : alive_(std::move(alive)) {}
    ~TDocJob() override { alive_->store(false); }

private:
    std::shared_ptr<std::atomic<bool>> alive_;
};

void TSelkDoc::CheckAutoGenerate() {
    if (updateLevel_ <= 0 && autoGenerate_ && ncInvalid_ && !destroying_) GenerateProgram();
}

void TSelkDoc::NotifyNCInvalid() {
    if (updateLevel_ <= 0 && OnNCInvalid && !destroying_) OnNCInvalid(this);
}

void TSelkDoc::ClearErrors() {
    hasErrors_ = false;
    if (itemPlatte_) itemPlatte_->ClearErrors();
    dispList_->NotifyItem(nullptr);
    DisplayChanged();
}

TItemBase* TSelkDoc::GetGeneratorItem() {
    if (OnGetGeneratorItem) return OnGetGeneratorItem(this);
    return itemPlatte_.get();
}

void TSelkDoc::GenerateProgram() {
    if (generating_ || generator_ || addBatch_ || destroying_) return;
    ncInvalid_ = false;
    regenerate_ = false;
    ClearErrors();
    if (!ItemPanel() || !CurrentMachine()) return;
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

void TSelkDoc::CancelGeneration() {
    if (generator_ && jobAlive_->load()) generator_->Cancel();
}

void TSelkDoc::ForgetGeneration() {
    if (generator_ && jobAlive_->load()) {
        generator_->OnFinished = nullptr;
        generator_->OnError = nullptr;
        generator_->Cancel();
    }
    generator_ = nullptr;
}

void TSelkDoc::GeneratorDone(TNcGenerator* job) {
    // The job is forgotten on every way out, also when a handler raises.
    struct Forget {
        TSelkDoc& doc;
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
    if (hasErrors_) DisplayChanged();  // the marks the reports left
    if (job->Succeeded() && machine) {
        neededFields_ = machine->UsedFields();
        NCCodeChanged();
    }
}

void TSelkDoc::GeneratorError(int32_t itemId, int32_t kind, int32_t code) {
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
    dispList_->NotifyItem(item);
    if (!generator_) DisplayChanged();
}

}  // namespace kv
