#include "formkit/speakingapp.h"

#include <QThread>

#include <optional>

#include "formkit/multlang.h"
#include "foundation/speech.h"

namespace kv {

TSpeakingApplication::TSpeakingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TSpeakingApplication::notify(QObject* receiver, QEvent* event) {
    // windows live on the main thread, and so does the list of their forms
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    // a window of no form of ours (a box, a file dialog) is the one that opened it
    const std::optional<TSpeech> speech = TTranslator::SpeechOf(receiver);
    if (!speech) return QApplication::notify(receiver, event);
    TSpeakerScope scope(*speech);
    return QApplication::notify(receiver, event);
}

}  // namespace kv
