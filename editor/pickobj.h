// The picker chain of interactive construction: a construction tool on top,
// a point or object picker below it and, for a snap mode, one more picker
// that turns clicks into end points, centres, intersections, midpoints,
// tangent and perpendicular points or typed coordinates.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/pickctl.h"
#include "foundation/classes.h"
#include "foundation/geobase.h"
#include "foundation/geosolve.h"
#include "foundation/tracked.h"

namespace kv {

class TAktuellData;
class TDispBase;
class TDispList;
class TItemBase;
class TPointRef;
class TRealWorld;
class TSelkDoc;

// A pick that found no object within the capture radius. The chain reports
// it by returning to direct mode; nothing raises it as control flow.
class ENoObjectFound : public ECadException {
public:
    ENoObjectFound();
    using ECadException::ECadException;
};

// The pick modes; 10004 and 10005 are the second stages of 4 and 5.
enum TPickMode : int32_t {
    pmDirect = 1, pmEnd = 2, pmCenter = 3, pmIntersect = 4, pmMid = 5, pmAkt = 6, pmRel = 7, pmAbs = 8,
    pmTangent = 9, pmLot = 10, pmPol = 11, pmNew = 12, pmIntersect2 = 10004, pmMid2 = 10005
};

// The primitive a snap takes: the display list's PickOne, which asks only
// the primitives filed near the point.
TDispBase* SnapPickOne(TDispList& list, const TVektor& point, Extended tolerance);

// Two construction points are the same within this tolerance: a repeated
// click on a point of the same item is ignored.
inline constexpr Extended kPointTolerance = 0.001;
bool PointsEqual(const TVektor& a, const TVektor& b);

using TPickDoneEvent = std::function<void(TObject* sender)>;
using TGetWorldEvent = std::function<TRealWorld*()>;
using TGetDispListEvent = std::function<TDispList*()>;
using TGetDocumentEvent = std::function<TSelkDoc*()>;
using TModeChangedEvent = std::function<void(int32_t mode)>;
using TCoordinateDialogEvent = std::function<bool(int32_t kind, TVektor& point)>;
using TPromptEvent = std::function<void(const std::string& text)>;
using TPickEvaluateEvent = std::function<std::string(const std::string& text)>;
// A failed step: cad is true for the geometric impossibilities.
using TPickErrorEvent = std::function<void(const Exception& error, bool cad)>;

class TPickBase : public TObject {
public:
    explicit TPickBase(TObject* owner);
    ~TPickBase() override;
    TPickBase(const TPickBase&) = delete;
    TPickBase& operator=(const TPickBase&) = delete;

    TObject* Owner() const { return owner_; }
    TPickBase* Parent() const;  // the owner when it is a picker
    TPickBase* Child() const { return child_.get(); }
    TDispBase* PickedObject() const { return pickedObject_; }
    const TVektor& PickedPoint() const { return pickedPoint_; }
    int32_t Mode() const { return mode_; }
    const std::string& PromptText() const { return prompt_; }

    TPickDoneEvent OnDone;
    TGetWorldEvent OnGetWorld;
    TGetDispListEvent OnGetDispList;
    TGetDocumentEvent OnGetDocument;
    TModeChangedEvent OnModeChanged;
    TCoordinateDialogEvent OnCoordinateDialog;
    TPromptEvent OnPrompt;
    TPickEvaluateEvent OnEvaluate;
    TPickErrorEvent OnError;

    virtual TDispList* GetDispList();
    virtual TRealWorld* GetWorld();
    virtual TSelkDoc* GetDocument();
    virtual bool CoordinateDialog(int32_t kind, TVektor& point);
    virtual int32_t GetMode();
    // Frees the old child (after the running call) and takes the new one.
    virtual void SetChild(std::unique_ptr<TPickBase> child);
    virtual void PointPicked(const TVektor& point);
    virtual void SetMode(int32_t mode);
    virtual void SetPrompt(const std::string& text);
    virtual std::string GetPromptText(int32_t step) { return {}; }
    virtual void ChildDone(TPickBase* child);
    virtual void Done();
    virtual void ModeChanged(int32_t mode);
    virtual void ShowPrompt(const std::string& text);
    virtual void ClearObject() { pickedObject_ = TWatched<TDispBase>(); }
    virtual void MouseMove(const TVektor& point);
    // Paints what the chain shows while the mouse moves (marks, previews).
    virtual void DrawFeedback(TRealWorld& view);
    virtual void ShowError(const Exception& error, bool cad);

    TVektor GetCurrentPoint();
    void SetCurrentPoint(const TVektor& p);
    std::string Evaluate(const std::string& text);
    // Hand a point or a mode down to the deepest picker. Only a pick that
    // found nothing is dropped here; every other error reaches the caller.
    void PassPoint(const TVektor& point);
    void PassMode(int32_t mode);
    TPickBase* Deepest();

protected:
    void FreeChild();
    TPickBase* Root();
    // Keeps a freed picker alive until the outermost chain call returns.
    void Bury(std::unique_ptr<TPickBase> picker);

    TObject* owner_;
    std::unique_ptr<TPickBase> child_;
    TWatched<TDispBase> pickedObject_;
    TVektor pickedPoint_;
    TVektor currentPoint_;
    int32_t mode_ = 1;
    std::string prompt_;

private:
    friend class TChainCall;
    int32_t depth_ = 0;                              // chain calls running (root only)
    std::vector<std::unique_ptr<TPickBase>> buried_;  // root only
};

// Holds the chain's freed pickers until the outermost call of it returns.
class TChainCall {
public:
    explicit TChainCall(TPickBase* picker);
    ~TChainCall();
    TChainCall(const TChainCall&) = delete;
    TChainCall& operator=(const TChainCall&) = delete;

private:
    TPickBase* root_;
};

// Turns its child's pick into a point by its mode.
class TPickPointAbstract : public TPickBase {
public:
    using TPickBase::TPickBase;
    int32_t GetMode() override { return mode_; }
    void SetMode(int32_t mode) override;
    void ChildDone(TPickBase* child) override;
    void MouseMove(const TVektor& point) override;
    void DrawFeedback(TRealWorld& view) override;
};

class TPickPoint : public TPickPointAbstract {
public:
    using TPickPointAbstract::TPickPointAbstract;
    void PointPicked(const TVektor& point) override;
};

class TPickObject : public TPickPointAbstract {
public:
    using TPickPointAbstract::TPickPointAbstract;
    void PointPicked(const TVektor& point) override;
    void SetMode(int32_t mode) override;
};

// The top of a chain: takes points or elements step by step and makes an item.
class TConstructor : public TPickBase {
public:
    // tag: the construction button that started the tool.
    TConstructor(int32_t tag, TAktuellKind panel);
    ~TConstructor() override;

    int32_t Tag() const { return tag_; }
    int32_t Step = 0;
    bool Ortho = false;
    TItemBase* PendingItem() const { return pending_.get(); }
    std::unique_ptr<TItemBase> TakePendingItem();

    virtual void SetStep(int32_t step);
    virtual void ConstrainPoint(TVektor& point) {}
    TAktuellKind AktuellPanel() const { return panel_; }
    // The values of the tool's current-values window; none without one.
    TAktuellData* Aktuell() const;

    // Point i = 1..3 (another index is a range error).
    void SetPoint(int32_t i, TVektor point);
    TVektor GetPoint(int32_t i);
    TPointRef* PointRef(int32_t i);

    void ShowError(const Exception& error, bool cad) override;
    // Takes the current-values window's evaluator and puts the prompt of the
    // first step up (after the events are wired).
    virtual void Start();

protected:
    void SetPending(std::unique_ptr<TItemBase> item);
    // The end of every item: step 0, the document adds it, Done, the child
    // forgets its object.
    void FinishItem();
    // The start, middle and end points of item i.
    void AssignPoint(TPointRef* target, int32_t i);
    // True when the point is one of those taken so far (a repeated click).
    bool IsTakenPoint(const TVektor& p);
    Extended Feed();
    // A mouse point on the drawing (for previews), constrained.
    TVektor mouse_;
    bool haveMouse_ = false;

private:
    int32_t tag_;
    TAktuellKind panel_;
    std::unique_ptr<TItemBase> pending_;
    std::array<std::unique_ptr<TPointRef>, 3> refs_;
};

// The tools that take plain points; they own a point picker.
class TPointConstructor : public TConstructor {
public:
    TPointConstructor(int32_t tag, TAktuellKind panel);
    void ConstrainPoint(TVektor& point) override;
    void MouseMove(const TVektor& point) override;
    void DrawFeedback(TRealWorld& view) override;

protected:
    // The preview of the current step at the (constrained) mouse point.
    virtual void DrawPreview(TRealWorld& view, const TVektor& mouse) {}
};

// The tool of a construction button; none for tags without one (6, 7, 15-18).
std::unique_ptr<TConstructor> CreateConstructor(int32_t tag);

}  // namespace kv
