// The program's entry: the application title, the single-instance hand-off,
// the start-up pause, the units' start, the station's parts in their order,
// the message loop, the shutdown wait and the end of the units.
#pragma once

#include <string>

namespace kv {

constexpr const char* cApplicationTitle = "Korvane 32 Application";

// The program file as it was started: argv[0] made absolute without following
// links, so a link to the program in a data folder makes that folder the
// program's folder; a bare name is looked up by the system.
std::string ProgramFileFromArgv0(const char* argv0);

// Start and end of the units the station needs, in their order.
void InitStationUnits();
void DoneStationUnits();
// The application's message boxes behind the settings layer's hooks.
void InstallMessageHooks();
void RemoveMessageHooks();
// Which of those hooks show a box; the others' texts go to the terminal. A
// close asked for by a signal asks only its questions, and a station that
// ends without anyone to answer shows none.
enum class TMessageBoxes { All, QuestionsOnly, None };
void SetMessageBoxes(TMessageBoxes shown);
// While the station is made, the texts of boxes wait (questions are asked);
// ShowDeferredMessages shows them in one box, each text once, and ends the wait.
void DeferMessages();
void ShowDeferredMessages();

// The application's title and name. The title names the single instance and
// heads the message boxes; it is not added to every window's title, where the
// window manager would cut a small dialog's own title to make room for it.
void SetApplicationTitle();

int KorvaneMain(int argc, char** argv);

}  // namespace kv
