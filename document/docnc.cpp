// NC generation from the document: the NC program is kept valid, a change
// marks it invalid, and with AutoGenerate a new generation starts as soon as
// no bracket, batch or generation is in the way.
#include "document/docinternal.h"
#include "document/selkdocs.h"
#include "items/displist.h"
#include "items/typeitem.h"
#include "machine/maschine.h"

namespace kv {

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
    if (generating_ || generator_ || addBatch_) return;
    ncInvalid_ = false;
    regenerate_ = false;
    ClearErrors();
    if (!ItemPanel() || !CurrentMachine()) return;
}

void TSelkDoc::CancelGeneration() {}

void TSelkDoc::GeneratorDone(TNcGenerator*) {}

void TSelkDoc::GeneratorError(int32_t, int32_t, int32_t) {}

}  // namespace kv
