#pragma once

class MainWindow;
class RecordBook;
struct CommandLine;

// Answers the window's requests for its optional parts: the log viewer ("Open log…", "View
// this log") and the Inspection window ("Inspection…", on the register of the command
// line). Each is loaded the first time it is asked for; a part that cannot be loaded is told
// through the window's dialogs, and the window goes on without it.
void offerOptionalParts(MainWindow& window, RecordBook& records, const CommandLine& line);
