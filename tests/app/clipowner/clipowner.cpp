// Owns the X clipboard and the selection with a text, says so on its output,
// and ends after the milliseconds given (0: at once): the program an operator
// copied from, gone before the paste.
//   clipowner TEXT MS
#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString text = QString::fromUtf8(argv[1]);
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    if (QGuiApplication::clipboard()->supportsSelection()) QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
    std::puts("owned");
    std::fflush(stdout);
    QTimer::singleShot(std::atoi(argv[2]), &app, &QCoreApplication::quit);
    return app.exec();
}
