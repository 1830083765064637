/*
 * Reports an error text to the user without letting a failure of the report itself escape.
 */
#include "editor/forms/formguard.h"

#include <QApplication>
#include <QMessageBox>

#include "foundation/global.h"

namespace kv {

// FormGuard calls this from its catch blocks and is noexcept, so an exception leaving here would
// end the program.
void ShowFormError(const std::string& message) {
    try {
        if (ShowMessageHook) {
            ShowMessageHook(message);
            return;
        }
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                              QString::fromStdString(message));
    } catch (...) {
        // nothing more can be said
    }
}

}  // namespace kv
