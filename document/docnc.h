// The document's NC program: whether it is valid, the generation that makes
// it anew (by hand, or by itself once nothing is in the way), what the last
// one reported and what it left behind (the text's name, the cup program,
// the fields the program needs).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/classes.h"

namespace kv {

class TItemBase;
class TNcGenerator;
class TSelkDoc;

// An operation that an NC generation left out of its program: the id of the
// item it came from, the element within the item and the failure code (an
// entry of the item error table).
struct TNcFailure {
    int32_t ItemId = 0;
    int32_t SubIndex = 0;
    int32_t Code = 0;
};

class TDocNc {
public:
    explicit TDocNc(TSelkDoc& doc);
    ~TDocNc();
    TDocNc(const TDocNc&) = delete;
    TDocNc& operator=(const TDocNc&) = delete;

    // Set by every change; with AutoGenerate a new generation follows.
    bool NcInvalid() const { return ncInvalid_; }
    void SetNcInvalid(bool value);
    bool AutoGenerate() const { return autoGenerate_; }
    void SetAutoGenerate(bool value);
    // Open while a load adds its items: no generation starts meanwhile.
    bool AddBatch() const { return addBatch_; }
    void SetAddBatch(bool value);
    bool Generating() const { return generating_; }
    void SetGenerating(bool value);
    bool CanCopyToNc() const { return canCopyToNc_; }
    void SetCanCopyToNc(bool value) { canCopyToNc_ = value; }
    bool HasErrors() const { return hasErrors_; }
    void SetHasErrors(bool value);
    const std::string& NeededFields() const { return neededFields_; }
    void SetNeededFields(const std::string& v) { neededFields_ = v; }
    const std::string& LastNcTextName() const { return lastNcTextName_; }
    void SetLastNcTextName(const std::string& v) { lastNcTextName_ = v; }
    // The explicit name, else the file name without folder and extension of
    // the document's file, else the setting TempName.
    std::string NCFileName() const;
    void SetNCFileName(const std::string& name) { ncFileName_ = name; }
    // The cup-position program the machine wrote with the last generation.
    const TStringList& SaugerPosProg() const { return saugerPosProg_; }
    void SetSaugerPosProg(const TStringList& lines) { saugerPosProg_ = lines; }

    void GenerateProgram();
    void CheckAutoGenerate();
    void NotifyNCInvalid();
    void CancelGeneration();
    void ClearErrors();
    TItemBase* GetGeneratorItem();
    // The job whose result the document waits for, or none.
    TNcGenerator* Generator() const { return generator_; }
    // What the NC program the last generation wrote lacks, for whoever must not
    // pass an incomplete program on (the job list): every operation it reported
    // as left out, also where the item is gone, and whether it failed to run to
    // its end (raised, cancelled, or the panel could not draw itself). Reset when
    // the next generation starts; ClearErrors and HasErrors leave it alone.
    const std::vector<TNcFailure>& NcFailures() const { return ncFailures_; }
    bool NcGenerationFailed() const { return ncFailed_; }
    bool NcIncomplete() const { return ncFailed_ || !ncFailures_.empty(); }

    // The document goes: the registered job is unhooked, cancelled and
    // forgotten, and nothing starts any more.
    void Forget();

private:
    class TDocJob;
    void GeneratorDone(TNcGenerator* job);
    void GeneratorError(int32_t itemId, int32_t kind, int32_t code);

    TSelkDoc& doc_;
    TNcGenerator* generator_ = nullptr;
    // Whether the registered job still exists (each job has its own flag).
    std::shared_ptr<std::atomic<bool>> jobAlive_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<bool> alive_;  // generation callbacks check it
    bool forgotten_ = false;
    std::string lastNcTextName_, ncFileName_, neededFields_;
    TStringList saugerPosProg_;
    bool autoGenerate_ = false, ncInvalid_ = false, addBatch_ = false;
    bool hasErrors_ = false;
    bool canCopyToNc_ = false;
    bool generating_ = false;
    bool regenerate_ = false;  // a change arrived while a generation ran
    std::vector<TNcFailure> ncFailures_;
    bool ncFailed_ = false;
};

}  // namespace kv
