/*
 * Settles what one line shows out of three things kept side by side: the alarm text, a notice and
 * the text the control sent last, in that order of precedence. Changes to the shown text end in
 * Changed, which calls OnChanged if it is set. A new notice replaces the one shown, while
 * EndNotice uncovers the control's text again, whether the timer, Untrue or ControlSays leads to
 * it.
 */
#include "operator/messageline.h"

#include <QTimer>

#include <algorithm>

#include "foundation/guarded.h"
#include "foundation/msgtext.h"
#include "foundation/sysutils.h"

namespace kv {

TMessageLine::TMessageLine() : timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { Guarded("Notice", false, [this] { EndNotice(); }); });
}

TMessageLine::~TMessageLine() = default;

void TMessageLine::Tell(const TNotice& notice) {
    notice_ = notice;
    // Starting a running timer begins its time anew, so a timed notice gets its full StandMs; the
    // stop keeps an earlier notice's time from ending one that must stand.
    if (notice.Timed)
        timer_->start(std::max(StandMs, 0));
    else
        timer_->stop();
    Changed();
}

void TMessageLine::Untrue(TNoticeSubject subject) {
    // Topic and index must both match: news about table 1 leaves a notice about table 0 standing.
    if (notice_ && subject.Topic != TNoticeTopic::None && notice_->About == subject) EndNotice();
}

void TMessageLine::ControlSays(const std::string& text) {
    // Compared before control_ is overwritten: without a notice Message() returns control_ itself
    // and would match every time afterwards.
    const bool same = text == Message();
    control_ = text;
    if (notice_) {
        if (!text.empty()) EndNotice();
    } else if (!same) {
        Changed();
    }
}

void TMessageLine::SetAlarm(int32_t number, const std::string& text, bool black) {
    alarmNumber_ = number;
    alarmText_ = text;
    alarmBlack_ = black;
    Changed();
}

std::string TMessageLine::LinkLost() {
    alarmNumber_ = -1;
    alarmText_.clear();
    std::string text = GetStringOr("link_lost", "Verbindung zur Steuerung unterbrochen");
    // Untimed and about the link, which is how LinkBack recognises it; Tell also reports the alarm
    // cleared above.
    Tell({text, {TNoticeTopic::Link}, true, false});
    return text;
}

void TMessageLine::LinkBack() {
    if (NoticeAbout().Topic != TNoticeTopic::Link) return;
    Tell({GetStringOr("link_back", "Verbindung zur Steuerung wiederhergestellt"), {}, false});
}

std::string TMessageLine::RequestsDropped(int count, bool linkLost) {
    std::string text = GetStringOr(linkLost ? "plc_requests_dropped" : "plc_request_expired",
                                   linkLost ? "Verbindung zur Steuerung unterbrochen: %d PLC-Anforderung(en) verworfen"
                                            : "Keine Verbindung zur Steuerung: %d PLC-Anforderung(en) nicht gesendet");
    try {
        // A count of 3 puts 3 in place of %d; if Format throws, text keeps its unformatted
        // wording.
        text = Format(text, {count});
    } catch (const EConvertError&) {
        // a translation without its number still tells what happened
    }
    // dropped with the link: that is the link's notice, which its return ends
    Tell({text, {linkLost ? TNoticeTopic::Link : TNoticeTopic::Requests}, true, !linkLost});
    return text;
}

std::string TMessageLine::NumberText() const {
    return alarmText_.empty() ? std::string() : std::to_string(alarmNumber_);
}

TLineColour TMessageLine::Colour() const {
    if (!alarmText_.empty()) return alarmBlack_ ? TLineColour::Black : TLineColour::Red;
    return notice_ && notice_->Warning ? TLineColour::Red : TLineColour::Green;
}

bool TMessageLine::NoticeTimed() const { return notice_ && timer_->isActive(); }

void TMessageLine::EndNotice() {
    timer_->stop();
    if (!notice_) return;
    notice_.reset();
    Changed();
}

void TMessageLine::Changed() {
    if (OnChanged) OnChanged();
}

}  // namespace kv
