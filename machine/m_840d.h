// The 840D post-processor: turns the machine's output calls into part-program
// text for a Sinumerik 840D (program frame, block numbers, modal words, tool
// changes, frames, contours, drillings, DIN text, cup points) and classifies
// the lines it wrote for the simulator.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "machine/machx.h"

namespace kv {

class TNC_Obj;
class TNC_VB;
class TNC_DB;
class TNC_HB;
class TNC_Txt;

// The cycle names of [CYCLES]; an empty name switches its call off.
struct T840DCycles {
    std::string INITPROGRAM, ENDPROGRAM, RETURN = "M30", SETOFFSET, PANELPARAMS, RESTOREOFFSET, SETFACE, TOOLROT,
        TOOLDYN, SETROTATION, STOPDRILLS, STOPTOOLS, PROGRAMMEDSTOP = "M00", CHANGETOOL, CHANGETOOLPOS, CHANGEEDGENR,
        BEFOREKONTUR, AFTERKONTUR, STARTKONTUR, ENDKONTUR;
    // Read and kept; nothing is written with them.
    std::string BORINGHORLEFT, BORINGHORRIGHT, BORINGHORTOP, BORINGHORBOTTOM, BORINGHOR, BORINGHORSTART,
        BORINGHORSTART2, BORINGHORDO, BORINGHOREND, BORINGCOM, GROOVING, POCKETCIR;
    std::string BORINGVER, SETDRILLS, TOOLCARR, LASER;
    std::array<std::string, 10> BORING, SETHOOD;
};

// The settings of the machine INI that the 840D classes read.
struct T840DSettings {
    int32_t MaxBitSpindle = 16;
    int32_t DebugMode = 0;
    Extended MinArcDist = 0;
    int32_t StepInit = 0, StepSize = 10;
    std::string PathMPF;
    T840DCycles Cycles;
    int32_t FirstVer = 1, FirstHor = 1;
    std::array<Extended, 10> FeedFactor{};
    std::array<Extended, 10> HoodPos{};
    Extended MinSafeZ = 35.0L;
    Extended DefC = 0;
    std::string MainProgDef;
};

// The open frame of an inclined saw cut.
struct TInclinedFrame {
    TVektor Point;
    Extended Direction = 0, Inclination = 0;
};

// The modal memory of the writer; one value, so that an operation that cannot
// be written is taken back whole.
struct T840DState {
    int32_t BlockCounter = 0;
    TVektor LastPosition{kUnsetValue, kUnsetValue, kUnsetValue};
    bool ModalCoordinates = true;
    int64_t LastFeed = -1;
    Extended LastC = kUnsetValue;
    Extended LastToolRotation = kUnsetValue;
    int CurrentCorrection = -1;  // -1 none yet, 0 G40, 1 G41, 2 G42
    int HoodIndex = 0;
    bool HoodAuto = false, HoodFrozen = false;
    // The face last announced by the face call (-1 none); the machine's own
    // current face is CurrentFace().
    int AnnouncedFace = -1;
    int32_t CurrentHead = 0, CurrentTool = 0, CurrentEdge = 0, CurrentDirection = 0;
    int DrillSelectionPlace = -1;
    std::string DrillSelectionText;
    Extended LastDrillLength = 0;
    bool HeaderWritten = false;
    TVektor PendingOffset;
    bool OffsetPending = false;
    TVektor WorkOffset;
    uint32_t PendingDrills = 0;
    TInclinedFrame InclinedFrame;
    bool HorizontalChain = false;
};

class TBase840D : public TMachX {
public:
    TBase840D();

    T840DSettings& Settings() { return cfg_; }
    const T840DState& State() const { return st_; }
    T840DState& MutableState() { return st_; }
    const std::array<int32_t, 6>& FirstDrillNr() const { return firstDrillNr_; }
    const TStringList& MainProgramDefinition() const { return mainProgramDefinition_; }
    const std::string& EndText() const { return endText_; }
    bool IsSubprogram() const { return isSubprogram_; }

    // --- overrides of the machine ------------------------------------------------
    void ReadSettings() override;
    void SetCAngle(Extended grad) override;
    void SetOrigin(const TVektor& p) override;
    std::string ProgramFileName(const std::string& name) const override;
    void ResetGeneration() override;
    void OriginChanged() override;
    // Three decimals, trailing zeros cut; "0" below 0.001.
    std::string NumText(Extended x) const override;
    int SimulateLine(TAbstractSimulator* sim, const std::string& line) override;
    bool NextDrillTool(TVektor& position, Extended& cOffsetAngle, Extended& diameter, Extended& length) override;
    // With SinumerikMode, hands the program to the control; false (and a line
    // in the error log) when the transfer failed.
    bool CopyToControl() override;
    void WriteMainProgramPart(TStringList& lines, int n) override;
    void EndProgram() override;
    void WriteHeader(const std::string& title) override;
    void StartContour(Extended feedPercent, int correctionSide, Extended x, Extended y, Extended startZ,
                      Extended cAngle, Extended depth, bool noFrame, int place, int workCarrier, int changeCarrier,
                      const TPlaceSet& placeSet) override;
    void LineTo(int correctionSide, Extended feedPercent, Extended x, Extended y, Extended depth,
                Extended cAngle) override;
    void ArcTo(bool clockwise, int turns, Extended endX, Extended endY, Extended endDepth, Extended cAngle,
               Extended centreX, Extended centreY, Extended centreDepth, int correctionSide, Extended feedPercent,
               int face) override;
    void EndContour(int mode, int keepFrame, Extended x, Extended y, Extended depth, int carrier) override;
    void RotateC(Extended cAngle) override;
    void WriteCupPoint(const TVektor& p) override;
    // A multi-spindle drilling head (head type 1) selects its spindles by the place set.
    bool DrillsPlaceSet(int place) const override { return PlaceHeadType(place) == 1; }
    void WriteVerticalDrilling(TNC_VB& op) override;
    void WriteThroughDrilling(TNC_DB& op) override;
    void WriteDinLines(TNC_Txt& op) override;

    // --- the 840D's own operations -------------------------------------------------
    virtual bool NextToolDiffers() const;
    virtual std::string CAxisText(int type, Extended grad);
    virtual std::string CIncrementText(Extended grad);
    virtual std::string FeedValueText(Extended percent);
    virtual std::string SpeedText();
    virtual std::string BlockNumberText();
    // Selects the spindles of a multi-spindle head for the places of the set.
    virtual void SelectDrills(int place, int32_t firstDrill, const TPlaceSet& placeSet, Extended x, Extended y,
                              Extended z, bool useZ);
    virtual void ChangeTool(int place, int carrier, const TVektor& point, Extended cAngle);
    virtual void SetWorkOffset(Extended x, Extended y, Extended z);
    virtual void WriteInitProgram() {}
    virtual void WriteEndProgram() {}
    virtual void WriteBeforeContour();
    virtual void WriteAfterContour(bool stop);
    virtual void WriteProgrammedStop();
    virtual void WriteStopTools();
    virtual void WriteStopDrills();
    virtual void WriteSetFace();
    virtual void WriteSetOffset();
    virtual void WritePanelParams();
    virtual void RestoreOffset();
    virtual void WriteToolRotation(Extended grad);
    virtual void WriteToolDynamic(Extended length);
    virtual void WriteRotation(const TVektor& centre, Extended angle);
    virtual void TiltFrameOn();
    virtual void TiltFrameOff();
    virtual void WriteCupPosCall(Extended x, Extended y, Extended z) {}
    virtual void ChangeEdge(int32_t edge, const TVektor& point, Extended cAngle);
    virtual void WriteToolChange(int32_t tool, int32_t edge, int carrier, int32_t direction, const TVektor& point,
                                 Extended cAngle, Extended height);
    virtual void WriteSetDrills(int32_t toolPlaceNr, int32_t edge, const std::vector<uint32_t>& words,
                                const TVektor& point, Extended height, const std::string& drillText) {}
    virtual void WriteVerticalDrill(Extended feedPercent, int32_t cycle, Extended x, Extended y, Extended approach,
                                    Extended surface, Extended depth);
    virtual void WriteInclinedDrill(Extended feedPercent, int32_t cycle, Extended x, Extended y, Extended z,
                                    Extended free, Extended depth, Extended cAngle, Extended inclination);
    virtual int32_t DrillIndex(int32_t toolPlaceNr, int32_t edge, int32_t firstDrill) const;
    virtual std::string DrillText(int32_t toolPlaceNr, int32_t edge, int32_t firstDrill) const;
    virtual Extended TextToNumber(const std::string& text) const { return TextToNumberDef(text, 0); }
    virtual Extended TextToNumberDef(const std::string& text, Extended def) const;
    virtual int NextPendingDrill();
    virtual bool DrillToolData(int index, TToolPlaceRec& rec);
    virtual void SelectToolCarrier(int carrier);
    virtual int ContinuesHorizontalDrill(const TNC_HB& op) const;

    // --- text and blocks -----------------------------------------------------------
    bool IsZero(Extended x) const;
    std::string PointListText(Extended x, Extended y, Extended z) const;
    std::string PointText(const TVektor& p) const;
    std::string XWord(Extended x);
    std::string YWord(Extended y);
    std::string ZWord(Extended z);
    std::string FeedWord(int64_t f);
    // Range error "range error" for a side outside -1..2.
    std::string CorrectionWord(int side);
    int CorrectionCode(int side) const;
    std::string DWord(int32_t edge) const;
    std::string IWord(Extended v) const;
    std::string JWord(Extended v) const;
    std::string KWord(Extended v) const;
    std::string CWord(int type, Extended angleRad);
    std::string HoodWord(Extended height);
    // "N" + number, a blank and the text; "; " + comment after it.
    void WriteBlock(const std::string& text, const std::string& comment = std::string());
    void RapidMove(int correction, Extended x, Extended y, Extended z, Extended c);
    void RapidMoveHood(int correction, Extended x, Extended y, Extended z, Extended c, Extended hoodHeight);
    void FeedMove(int correction, Extended feedPercent, Extended x, Extended y, Extended z, Extended c);
    void SetToolRotation(Extended grad);
    void SetFace(int face);
    void FlushProgrammedStop();

    // --- lines for the simulator ---------------------------------------------------
    static bool IsCommentLine(const std::string& line);
    // The n-th parameter (from 1) of the first parenthesised list; empty when none.
    static std::string CycleParam(int n, const std::string& line);

protected:
    std::any SaveWriterState() const override { return st_; }
    void RestoreWriterState(const std::any& state) override;
    // The cycle name occurs in the line (an empty name never does).
    static bool Occurs(const std::string& line, const std::string& name);
    // Parameter n as an integer: 0 when empty, EConvertError when no integer.
    static int32_t ParamInt(int n, const std::string& line);
    Extended ParamNumber(int n, const std::string& line, Extended def = 0) const;
    // The contour-start cycle: opens a contour, draws the approach and leaves
    // the simulator at the start point; false (nothing done) without a point.
    bool SimulateContourStart(TAbstractSimulator* sim, const std::string& line) const;
    int PlaceHeadType(int place) const;
    Extended CarrierOffsetZ(int carrier) const;
    // Correction side 1 and 2 swap on faces 1 and 2.
    static int FaceSide(int face, int side);
    bool CorrectionActive() const { return st_.CurrentCorrection == 1 || st_.CurrentCorrection == 2; }
    void UnsetLastPosition() { st_.LastPosition = TVektor{kUnsetValue, kUnsetValue, kUnsetValue}; }
    std::string ArcFeedWord(Extended feedPercent);
    void WriteTiltFrame(bool on);
    std::string MoveWords(int correction, Extended x, Extended y, Extended z, int cType, Extended c);
    // A vertical or through drilling of the given depth below its reference point.
    void WriteDrilling(const TNC_VB& op, Extended depth);

    // A contour's start as StartContour works it out, step by step.
    struct TContourStart {
        int face = 0, side = 0;
        Extended x = 0, y = 0;
        Extended zc = 0;  // the start's machine Z
        Extended depth = 0, cAngle = 0, feedPercent = 0;
        bool noFrame = false;
        int workCarrier = 0;
        TVektor point;           // the approach point
        Extended approach = 0;   // the tool's approach height
        Extended lift = 0;       // the change carrier above the work carrier
        TVektor Start() const { return TVektor{x, y, zc}; }
    };
    void FindContourApproach(TContourStart& s, int changeCarrier) const;
    void BringInContourTool(const TContourStart& s, int place, int changeCarrier);
    void PlungeFromAbove(const TContourStart& s, Extended hoodLevel);
    void PlungeIntoSide(const TContourStart& s, Extended hoodLevel);

    T840DSettings cfg_;
    T840DState st_;
    std::array<int32_t, 6> firstDrillNr_{};
    TStringList mainProgramDefinition_;
    mutable std::string endText_ = "M30";
    mutable bool isSubprogram_ = false;
};

}  // namespace kv
