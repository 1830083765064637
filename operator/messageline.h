// The message line of the operator forms without its widgets: the control's
// alarm and message, and the station's own notices, each about a subject. A
// notice goes as soon as what it told no longer holds, after its time, or
// when the control has something to say. The soft-key form shows what the line
// holds; the job list's parts tell it through INoticeSink.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QTimer;

namespace kv {

// What a notice is about. The event that makes it untrue names the same subject.
enum class TNoticeTopic : uint8_t {
    None,          // nothing later makes it untrue: it stands its time
    Link,          // the link to the control is down: it goes when the link is back
    Requests,      // PLC requests went unsent: a request is taken
    TableSend,     // a table's programs did not go out, or it went off for them:
                   // the table is sent, or its programs are made anew
    TableResend,   // the table's program goes again: it went, or the table is off
    PartHeld,      // a table's part stays with the control, its line or count not written: it is taken
    CupProgram,    // the cup-position program was not written: it is
    Optimization,  // a table's optimisation program was not made: it is, or optimisation is off
    Place,         // a place got no panel (its file is missing or refused): it gets one
    TableEmpty,    // a table went on without a panel: it goes off, or is sent
};

struct TNoticeSubject {
    constexpr TNoticeSubject(TNoticeTopic topic = TNoticeTopic::None, int index = 0) : Topic(topic), Index(index) {}
    TNoticeTopic Topic = TNoticeTopic::None;
    int Index = 0;  // the table (Optimization: 0 for both tables combined), the place's row
    bool operator==(const TNoticeSubject&) const = default;
};

struct TNotice {
    TNotice(std::string text, TNoticeSubject about = {}, bool warning = true, bool timed = true)
        : Text(std::move(text)), About(about), Warning(warning), Timed(timed) {}
    std::string Text;
    TNoticeSubject About;
    bool Warning = true;  // red; a success is green
    bool Timed = true;    // also goes after the line's StandMs; else only when untrue
};

// Where the station's parts tell the operator: the message line, or a test.
class INoticeSink {
public:
    virtual ~INoticeSink() = default;
    // Shows the notice in place of the one shown.
    virtual void Tell(const TNotice& notice) = 0;
    // What notices about the subject told holds no more: the one shown goes.
    virtual void Untrue(TNoticeSubject subject) = 0;
};

enum class TLineColour : uint8_t { Green, Red, Black };

class TMessageLine final : public INoticeSink {
public:
    TMessageLine();
    ~TMessageLine() override;
    TMessageLine(const TMessageLine&) = delete;
    TMessageLine& operator=(const TMessageLine&) = delete;

    void Tell(const TNotice& notice) override;
    void Untrue(TNoticeSubject subject) override;
    // The control's message channel: a text takes the line from a notice; an
    // empty one leaves the notice standing.
    void ControlSays(const std::string& text);
    // The control's alarm line: an alarm text shows before any message (black
    // or red); an empty one shows the message again.
    void SetAlarm(int32_t number, const std::string& text, bool black);

    // --- the link's notices, as every operator form tells them -------------------------------
    // The link is lost: the control's alarm goes, and the loss stands until the
    // link is back. The text, for the error log.
    std::string LinkLost();
    // The link is back: a loss told gives way to a word that it is back.
    void LinkBack();
    // PLC requests went unsent: with the lost link they stand until it is
    // back, else until a request is taken. The text, for the error log.
    std::string RequestsDropped(int count, bool linkLost);
    void RequestTaken() { Untrue({TNoticeTopic::Requests}); }

    // --- what the line shows ---------------------------------------------------------------
    int32_t AlarmNumber() const { return alarmNumber_; }
    const std::string& AlarmText() const { return alarmText_; }
    // The notice shown, else what the control said last.
    const std::string& Message() const { return notice_ ? notice_->Text : control_; }
    // The number field: the alarm's number while an alarm shows, else empty.
    std::string NumberText() const;
    const std::string& Text() const { return alarmText_.empty() ? Message() : alarmText_; }
    TLineColour Colour() const;

    bool NoticeShown() const { return notice_.has_value(); }
    TNoticeSubject NoticeAbout() const { return notice_ ? notice_->About : TNoticeSubject{}; }
    // The shown notice goes by itself when its time is up.
    bool NoticeTimed() const;

    static constexpr int cStandMs = 5 * 60 * 1000;
    int StandMs = cStandMs;
    // What the line shows changed.
    std::function<void()> OnChanged;

private:
    // The one way a notice goes: the control's message shows again.
    void EndNotice();
    void Changed();

    std::optional<TNotice> notice_;
    std::string control_;
    int32_t alarmNumber_ = -1;
    std::string alarmText_;
    bool alarmBlack_ = false;
    std::unique_ptr<QTimer> timer_;
};

}  // namespace kv
