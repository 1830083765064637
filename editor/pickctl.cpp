#include "editor/pickctl.h"

#include <cstring>
#include <utility>

#include "document/selkdocs.h"
#include "editor/aktvalues.h"
#include "editor/pickobj.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "foundation/realwrld.h"
#include "foundation/sysutils.h"
#include "items/typebase.h"

namespace kv {

int32_t PickModeOfLetter(char32_t key) {
    if (key >= U'a' && key <= U'z') key = key - U'a' + U'A';
    if (key == 0 || key > 0x7F) return 0;
    const char* hit = std::strchr(PickModeLetters, static_cast<int>(key));
    return hit ? static_cast<int32_t>(hit - PickModeLetters) + 1 : 0;
}

int32_t PickModeCursor(int32_t mode) {
    switch (mode % 10000) {
        case 1:
            return -3;  // crCross
        case 2:
        case 3:
        case 4:
        case 5:
        case 9:
        case 10:
            return mode % 10000;
        default:
            return 0;
    }
}

// Counts the controller's calls into the tool, so that a tool ended inside
// one of its own calls is freed only after the outermost call returned.
class TPickController::TCallGuard {
public:
    explicit TCallGuard(TPickController& c) : c_(c) { ++c_.depth_; }
    ~TCallGuard() {
        if (--c_.depth_ == 0) c_.Flush();
    }

private:
    TPickController& c_;
};

TPickController::TPickController(TPickHost host) : host_(std::move(host)) {}

TPickController::~TPickController() {
    if (tool_) {
        TAktuellKind panel = tool_->AktuellPanel();
        tool_.reset();
        if (panel != TAktuellKind::None && host_.HideAktuell) host_.HideAktuell(panel);
    }
    ended_.clear();
}

void TPickController::Flush() { ended_.clear(); }

void TPickController::SetDocument(TSelkDoc* doc) {
    if (doc == doc_) return;
    if (tool_) SetConstructor(nullptr);
    doc_ = doc;
}

int32_t TPickController::ToolTag() const { return tool_ ? tool_->Tag() : 0; }

TRealWorld* TPickController::View() const { return doc_ ? doc_->RealWorld() : nullptr; }

void TPickController::Report(const Exception& e) {
    if (host_.ShowError)
        host_.ShowError(e);
    else
        ReportFailure(nullptr, e.Message(), true);
}

void TPickController::Feedback() {
    if (host_.FeedbackChanged) host_.FeedbackChanged();
}

bool TPickController::StartTool(int32_t tag) {
    if (tool_ && tool_->Tag() == tag) {
        SetConstructor(nullptr);
        return true;
    }
    std::unique_ptr<TConstructor> tool;
    try {
        tool = CreateConstructor(tag);
    } catch (const Exception& e) {
        Report(e);
        return false;
    }
    if (!tool) return false;
    SetConstructor(std::move(tool));
    return true;
}

void TPickController::SetConstructor(std::unique_ptr<TConstructor> tool) {
    TCallGuard guard(*this);
    if (doc_) {
        try {
            doc_->CancelEdItem();
            doc_->SetAktItem(nullptr);
        } catch (const Exception& e) {
            Report(e);
        }
    }
    if (tool && tool.get() == tool_.get()) return;
    if (tool_) {
        TAktuellKind oldPanel = tool_->AktuellPanel();
        if (oldPanel != TAktuellKind::None && (!tool || tool->AktuellPanel() != oldPanel) && host_.HideAktuell)
            host_.HideAktuell(oldPanel);
        int32_t oldTag = tool_->Tag();
        current_ = tool_->GetCurrentPoint();
        if (LastEndPoint) LastEndPoint->SetRef(current_);
        // Unhook before it goes: nothing of the old tool may call back.
        tool_->OnDone = nullptr;
        tool_->OnModeChanged = nullptr;
        tool_->OnPrompt = nullptr;
        ended_.push_back(std::move(tool_));
        if (host_.ReleaseToolButton) host_.ReleaseToolButton(oldTag);
        if (host_.ModeChanged) host_.ModeChanged(0);
        prompt_.clear();
        if (host_.Prompt) host_.Prompt(prompt_);
    }
    haveMouse_ = false;
    tool_ = std::move(tool);
    if (tool_) {
        tool_->SetCurrentPoint(current_);
        WireTool();
        try {
            tool_->Start();
        } catch (const Exception& e) {
            Report(e);
        }
        if (host_.ModeChanged) host_.ModeChanged(tool_->GetMode());
        if (host_.StateChanged) host_.StateChanged(1);
        TAktuellKind panel = tool_->AktuellPanel();
        if (panel != TAktuellKind::None && host_.ShowAktuell) host_.ShowAktuell(panel);
    } else if (host_.StateChanged) {
        host_.StateChanged(0);
    }
    Feedback();
}

void TPickController::WireTool() {
    TConstructor* t = tool_.get();
    t->OnDone = [this](TObject*) { ToolDone(); };
    t->OnModeChanged = [this](int32_t mode) {
        if (host_.ModeChanged) host_.ModeChanged(mode);
    };
    t->OnPrompt = [this](const std::string& text) {
        prompt_ = text;
        if (host_.Prompt) host_.Prompt(text);
    };
    t->OnGetWorld = [this]() { return View(); };
    t->OnGetDispList = [this]() { return doc_ ? doc_->DispList() : nullptr; };
    t->OnGetDocument = [this]() { return doc_; };
    t->OnCoordinateDialog = [this](int32_t kind, TVektor& p) {
        if (kind < 0 || kind > 2 || !host_.CoordinateDialog) return false;
        return host_.CoordinateDialog(kind, p);
    };
    if (doc_) t->OnEvaluate = [this](const std::string& text) { return doc_ ? doc_->Formulas().Evaluate(text) : text; };
    t->OnError = [this](const Exception& e, bool cad) {
        if (cad && host_.ShowMessage)
            host_.ShowMessage(e.Message());
        else
            Report(e);
    };
}

void TPickController::ToolDone() {
    if (!tool_ || !doc_) return;
    if (std::unique_ptr<TItemBase> item = tool_->TakePendingItem()) doc_->AddItem(item.release());
}

bool TPickController::PickAt(const TPoint& pixel, bool ortho) {
    TRealWorld* view = View();
    if (!tool_ || !view) return false;
    TVektor w;
    view->ScreenToWorld(pixel, w);
    return PickWorld(w, ortho);
}

bool TPickController::PickWorld(const TVektor& point, bool ortho) {
    if (!tool_) return false;
    TCallGuard guard(*this);
    TConstructor* tool = tool_.get();
    tool->Ortho = ortho;
    try {
        tool->PassPoint(point);
    } catch (const Exception& e) {
        Report(e);
    }
    if (tool_) {
        try {
            tool_->MouseMove(point);
        } catch (const Exception&) {
            // the preview only
        }
    }
    Feedback();
    return true;
}

bool TPickController::StepBack() {
    if (!tool_) return false;
    TCallGuard guard(*this);
    if (tool_->Step > 0) {
        try {
            tool_->PassMode(pmDirect);
            tool_->SetStep(tool_->Step - 1);
        } catch (const Exception& e) {
            Report(e);
        }
        Feedback();
    } else {
        SetConstructor(nullptr);
    }
    return true;
}

bool TPickController::SetPickMode(int32_t mode) {
    if (!tool_ || mode <= 0) return false;
    TCallGuard guard(*this);
    try {
        tool_->PassMode(mode);
    } catch (const Exception& e) {
        Report(e);
    }
    Feedback();
    return true;
}

bool TPickController::KeyPress(char32_t key, bool typedIntoEntryField) {
    if (!tool_) return false;
    if (key == 27) return StepBack();
    if (typedIntoEntryField) return false;
    int32_t mode = PickModeOfLetter(key);
    if (mode == 0) return false;
    return SetPickMode(mode);
}

void TPickController::MouseMove(const TPoint& pixel, bool ortho) {
    TRealWorld* view = View();
    if (!view) return;
    TVektor w;
    view->ScreenToWorld(pixel, w);
    MouseMoveWorld(w, ortho);
}

void TPickController::MouseMoveWorld(const TVektor& point, bool ortho) {
    mouse_ = point;
    haveMouse_ = true;
    if (!tool_) return;
    TCallGuard guard(*this);
    tool_->Ortho = ortho;
    try {
        TChainCall call(tool_.get());
        tool_->MouseMove(point);
    } catch (const Exception&) {
        // a preview that cannot be worked out shows nothing
    }
    Feedback();
}

void TPickController::PaintFeedback(TRealWorld& view) {
    if (!tool_ || !haveMouse_) return;
    const TPen savedPen = view.GetPen();
    const TBrush savedBrush = view.GetBrush();
    view.GetPen() = TPen{clBlack, 1, psSolid, pmCopy};
    view.GetBrush().Style = bsClear;
    try {
        tool_->DrawFeedback(view);
    } catch (const Exception&) {
        LogPaintError("construction preview");
    }
    view.GetPen() = savedPen;
    view.GetBrush() = savedBrush;
}

TVektor TPickController::CurrentPoint() const { return tool_ ? tool_->GetCurrentPoint() : current_; }

void TPickController::SetCurrentPoint(const TVektor& p) {
    current_ = p;
    if (tool_) tool_->SetCurrentPoint(p);
}

int32_t TPickController::PickMode() const { return tool_ ? tool_->GetMode() : 0; }

}  // namespace kv
