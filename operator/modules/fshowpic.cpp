/*
 * Shows a picture file in a frameless window in the middle of the primary screen and hides it
 * again. Show loads the file first and touches the window only if a picture came out of it; Close
 * hides the window whether the timer, a key press or a caller asks for it. The window and its one
 * timer are kept and used again for the next picture.
 */
#include "operator/modules/fshowpic.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/classes.h"
#include "foundation/paths.h"
#include "foundation/picturefile.h"

namespace kv {

TShowPic::TShowPic(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      image_(new QLabel(this)),
      timer_(new QTimer(this)) {
    setObjectName("ShowPic");
    image_->setObjectName("Image");
    image_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(image_);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { Close(); });
    setFocusPolicy(Qt::StrongFocus);
}

TShowPic::~TShowPic() = default;

void TShowPic::Show(const std::string& fileName, int milliseconds) {
    // Stopped first, because a picture shown with 0 ms starts no timer and would otherwise be
    // closed by the time left from the one before.
    timer_->stop();
    const QPixmap picture = QPixmap::fromImage(ReadPicture(ResolvePath(fileName)));
    if (picture.isNull()) return;
    image_->setPixmap(picture);
    adjustSize();
    resize(picture.size());
    if (milliseconds > 0) timer_->start(milliseconds);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Needs the final size, so it follows resize: a free area of 1920 x 1040 at 0,0 has its
        // centre at 959,519, a 400 x 300 picture at 199,149, which puts the window at 760,370.
        move(area.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

void TShowPic::Close() {
    timer_->stop();
    if (isVisible()) hide();
}

void TShowPic::keyPressEvent(QKeyEvent* event) {
    Close();
    event->accept();
}

}  // namespace kv
