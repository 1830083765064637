// The borderless picture shown when a scanned panel finds no place: it sizes
// itself to the picture, sits in the middle of the screen and goes away after
// its time, at any key or when the next line is processed.
#pragma once

#include <string>

#include <QWidget>

class QLabel;
class QTimer;

namespace kv {

class TShowPic : public QWidget {
public:
    explicit TShowPic(QWidget* parent = nullptr);
    ~TShowPic() override;

    // Without waiting; nothing when the file is missing or no picture. 0 ms: until closed.
    void Show(const std::string& fileName, int milliseconds);
    void Close();

    QLabel* Image() const { return image_; }
    QTimer* Timer() const { return timer_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* image_;
    QTimer* timer_;
};

}  // namespace kv
