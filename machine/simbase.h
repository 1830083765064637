// Base of the graphical NC simulator: the simulated tool state, the frame that
// maps program points to machine points, and the list of simulated path
// elements through which a post-processor draws what an NC line does.
#pragma once

#include <memory>
#include <vector>

#include "foundation/geobase.h"
#include "foundation/matrices.h"
#include "machine/loadbase.h"

namespace kv {

class TPersistent;
class TElement;
class TKontur;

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

}  // namespace kv
