// The files a reader refused at load (bytes no text holds, too large, no
// regular file, not readable): the one writer never writes over them for the
// rest of the session, and the end of the session names those it kept.
#pragma once

#include <string>
#include <vector>

namespace kv {

// The key of a file's place: its real path, links followed (the real path of
// its folder and its name when nothing is there).
std::string RefusedFileKey(const std::string& path);

// A reader refused the file; `why` is the reader's message, in the station's words.
void RecordRefusedFile(const std::string& path, const std::string& why);
// A reader read the file soundly since: what it holds is what the station holds.
void ForgetRefusedFile(const std::string& path);
// Whether any file is recorded (the writer asks nothing more when none is).
bool AnyRefusedFiles();
// Why the file of this key was refused at load; empty when it was not.
std::string RefusedAtLoad(const std::string& key);
// The writer left the file of this key as it was.
void NoteRefusedFileKept(const std::string& key);

// Once, at the end of the session: each file refused at load that a writer
// left as it was, in the station's language; each text also goes to the error
// log. Empty when there is none or it was said already.
std::vector<std::string> SayRefusedFilesKept();

// Tests: an empty record, as at the start of a session.
void ClearRefusedFiles();

}  // namespace kv
