// Where a Qt event enters a window's speech: the station's application.
#pragma once

#include <QApplication>

namespace kv {

// The application of the station: every event is handled in the speech of the
// speaking form it goes to (TTranslator::Speak), so a window says what it
// makes in the language it shows.
class TSpeakingApplication : public QApplication {
public:
    TSpeakingApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kv
