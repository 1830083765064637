// Base of the graphical NC simulator: the simulated tool state, the frame that
// maps program points to machine points, and the list of simulated path
// elements through which a post-processor draws what an NC line does; and the
// picture of the machining head with its tools that the simulation and the
// job list move over a view.
#pragma once

#include <memory>
#include <vector>

#include "foundation/geobase.h"
#include "foundation/graphics.h"
#include "foundation/matrices.h"
#include "machine/loadbase.h"

namespace kv {

class TPersistent;
class TElement;
class TKontur;
class TMachine;
class TRealWorld;
struct TToolAdd;

// The point through the matrix (a point is a row vector, v' = v*M).
TVektor FramePoint(const TMatrix4& m, const TVektor& p);

// Draws the contour with the canvas's pen so that a second pass in a not-XOR
// pen restores the picture: straight lines leave out their end pixel, as the
// canvas draws them (the view's own lines set it, which would stay behind).
void DrawKonturReversible(TRealWorld& view, const TKontur& k);

// The element makers take a feed in mm/min; this one marks a rapid move.
constexpr int kRapidFeed = -1;

class TAbstractSimulator {
public:
    TAbstractSimulator();
    virtual ~TAbstractSimulator();
    TAbstractSimulator(const TAbstractSimulator&) = delete;
    TAbstractSimulator& operator=(const TAbstractSimulator&) = delete;

    virtual TVektor GetPosition() const { return position_; }
    virtual void SetPosition(const TVektor& p) { position_ = p; }
    virtual Extended GetToolAngle() const { return toolAngle_; }
    virtual Extended GetZ() const { return position_.z; }
    virtual void SetToolAngle(Extended grad) { toolAngle_ = grad; }
    virtual void SetZ(Extended z) { position_.z = z; }
    virtual void SetToolOffset(const TVektor& v) { toolOffset_ = v; }
    // Position, offsets, extent and tool zero, C and face 0, frame reset.
    virtual void Reset();
    // angle - the C accumulator, folded into -180..180 (180 stays).
    virtual Extended RelativeCAxisAngle(Extended angle) const;

    // Element makers: each makes one element from the current position and
    // hands it to AddElement. C rotations are in degrees.
    virtual void AddToolCorrection(int code) = 0;
    virtual void AddToolChange(const TToolPlaceRec& tool, const TVektor& point, Extended cAngle) = 0;
    virtual void AddToolRotation(Extended grad) = 0;
    virtual void AddToolLength(Extended value) = 0;
    virtual void RapidTo(const TVektor& p, Extended cRotation);
    virtual void RapidXY(Extended x, Extended y, Extended cRotation);
    virtual void RapidZ(Extended z, Extended cRotation);
    virtual void AddLine(const TVektor& p, int feed, Extended cRotation) = 0;
    virtual void AddMoveXY(int feed, Extended x, Extended y, Extended cRotation) = 0;
    virtual void AddMoveZ(int feed, Extended z, Extended cRotation) = 0;
    virtual void AddArc(bool clockwise, const TVektor& target, int turns, int feed, Extended cRotation,
                        const TVektor& centre) = 0;
    virtual void AddCRotation(int feed, Extended cRotation) = 0;
    virtual void AddVerticalDrill(int feed, Extended depth) = 0;
    virtual void AddHorizontalDrill(int feed, Extended depth) = 0;
    // A cycle of the machine left the tool at this program point: the next
    // block a simulator reads itself starts there.
    virtual void SetBlockStart(const TVektor& p) {}

    // Frames: forward maps program points to machine points, inverse back.
    virtual void ResetFrame();
    virtual void SetTrans(const TVektor& p);
    virtual void SetRot(const TVektor& angles);
    virtual void SetMirror();
    virtual void AddTrans(const TVektor& p);
    // Angles about X, Y and Z in degrees, applied in that order.
    virtual void AddRot(const TVektor& angles);
    // Mirroring is not simulated.
    virtual void AddMirror() {}
    virtual TVektor ToFrame(const TVektor& p) const;
    virtual TVektor FromFrame(const TVektor& p) const;

    void SetToolData(const TToolPlaceRec& tool) { toolData_ = tool; }
    const TToolPlaceRec& ToolData() const { return toolData_; }
    // A tool change has been drawn since the last reset.
    bool HasTool() const { return hasTool_; }
    void SetLineNumber(int n) { lineNumber_ = n; }
    int LineNumber() const { return lineNumber_; }
    void SetCAngle(Extended grad) { cAccu_ = grad; }
    Extended CAngle() const { return cAccu_; }
    void SetFaceNormal(const TVektor& v) { faceNormal_ = v; }
    const TVektor& FaceNormal() const { return faceNormal_; }
    void SetFace(int face);
    int Face() const { return face_; }
    const TVektor& ToolOffset() const { return toolOffset_; }
    void SetLastStart(const TVektor& p) { extentMin_ = p; }
    void SetLastEnd(const TVektor& p) { extentMax_ = p; }
    const TVektor& LastStart() const { return extentMin_; }
    const TVektor& LastEnd() const { return extentMax_; }
    const TMatrix4& ForwardFrame() const { return forward_; }

    // New elements go into a contour (not sorted, never closed) until EndContour.
    void BeginContour();
    void EndContour() { contour_ = nullptr; }
    TKontur* OpenContour() const { return contour_; }
    // Tags the element with the line, extends the extent, appends it (to the
    // open contour when there is one) and moves the position to its end.
    void AddElement(TElement* element);
    // The list owns its elements and contours, in the order they were made.
    const std::vector<std::unique_ptr<TPersistent>>& Elements() const { return elements_; }
    // Every element in order, those inside contours included.
    std::vector<TElement*> AllElements() const;
    // The element made last, or none.
    TElement* LastElement() const { return last_; }
    void ClearElements();

protected:
    void MarkHasTool() { hasTool_ = true; }
    TToolPlaceRec toolData_;

private:
    void Apply(const TMatrix4& m, const TMatrix4& inv);

    TVektor faceNormal_;
    TVektor toolOffset_;
    Extended cAccu_ = 0;
    TVektor position_;
    Extended toolAngle_ = 0;
    TVektor extentMin_, extentMax_;
    int lineNumber_ = 0;
    int face_ = 0;
    bool hasTool_ = false;
    TKontur* contour_ = nullptr;
    TElement* last_ = nullptr;
    std::vector<std::unique_ptr<TPersistent>> elements_;
    TMatrix4 forward_, inverse_;
};

// The picture of the current head and tool over a view: the outlines of the
// other heads, the own head with its tools, drawn in not-XOR so that drawing
// it twice at one place erases it. It is shown only while its hide counter is
// 0; a new picture starts hidden (counter 1) until the first EndUpdate.
class TToolDraw {
public:
    TToolDraw();
    virtual ~TToolDraw();
    TToolDraw(const TToolDraw&) = delete;
    TToolDraw& operator=(const TToolDraw&) = delete;

    void SetWorld(TRealWorld* view) { view_ = view; }
    TRealWorld* World() const { return view_; }
    TMachine* Machine() const { return machine_; }
    void SetMachine(TMachine* machine);
    void SetToolSize(Extended diameter);
    // Place (-1 none), tool kind, direction code (0 vertical spindle), diameter,
    // length (kind 2: half its width), aggregate offset point and the spindles
    // of a multi-spindle change (not owned; none for a single tool).
    void SetTool(int32_t place, int32_t kind, int32_t direction, Extended dim1, Extended dim2,
                 const TVektor& aggregateOffset, const std::vector<TToolAdd>* spindles);
    void SetPosition(const TVektor& toolPoint);
    void SetAngle(Extended grad);
    // Whether SetAngle with this angle would change the picture.
    bool AngleChanges(Extended grad) const;
    void SetToolAngle(Extended grad);
    void SetZ(Extended z);
    void SetOffsetMode(bool on);
    void SetDynamic(bool on);
    TVektor GetToolPosition() const;
    Extended ToolSize() const;
    Extended ToolReach() const;
    void BeginUpdate();
    void EndUpdate();
    bool Visible() const { return hidden_ == 0; }

    virtual void Draw(bool atOldPosition);
    // The outlines of the other heads and of the own head with its tools.
    virtual void Rebuild();
    // The own head turned and placed at its reference point, ready to draw.
    virtual void RenderPicture();

    // --- state, as the simulation and the tests read it ---
    int32_t Place() const { return place_; }
    int32_t Kind() const { return kind_; }
    int32_t Direction() const { return direction_; }
    Extended Dim1() const { return dim1_; }
    Extended Dim2() const { return dim2_; }
    const TVektor& Position() const { return position_; }
    Extended Angle() const { return angle_; }
    Extended ToolAngle() const { return toolAngle_; }
    bool OffsetMode() const { return offsetMode_; }
    bool Dynamic() const { return dynamic_; }
    bool RotateWithHead() const { return rotateWithHead_; }
    const TVektor& HeadRef() const { return headRef_; }
    Extended HeadOffsetAngle() const { return headOffsetAngle_; }
    const TVektor& ToolOffset() const { return toolOffset_; }
    const TKontur* OtherHeads() const { return others_.get(); }
    const TKontur* OwnHead() const { return own_.get(); }
    const TKontur* Rendered() const { return rendered_.get(); }

private:
    bool IsNewPosition(const TVektor& p) const;
    Extended PixelSize() const;
    void CalcToolOffset();
    // One tool as outline elements of the own head; nothing without that outline.
    void AddTool(const TVektor& at, int32_t direction, int32_t kind, Extended diameter, Extended length,
                 Extended extraGrad);

    TRealWorld* view_ = nullptr;
    TMachine* machine_ = nullptr;
    int32_t place_ = -1;
    int32_t kind_ = 0;
    int32_t direction_ = -1;
    Extended dim1_ = 0, dim2_ = 0;
    TVektor aggregate_;
    const std::vector<TToolAdd>* spindles_ = nullptr;
    TVektor position_;
    TPoint screen_;  // where the picture was drawn last
    Extended angle_ = 0;
    Extended toolAngle_ = 0;
    TVektor headRef_;
    Extended headOffsetAngle_ = 0;
    bool dynamic_ = false;
    bool offsetMode_ = false;
    bool rotateWithHead_ = false;
    TVektor toolOffset_;
    std::unique_ptr<TKontur> others_, own_, rendered_;
    TVektor pictureOrigin_;  // world point the picture is drawn about
    int hidden_ = 1;
};

}  // namespace kv
