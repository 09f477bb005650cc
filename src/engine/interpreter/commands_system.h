// The file operation command (1000: screen images, folders, copying and
// deleting files, a pause of the frame loop, restart), the restart command
// (1001) and the extended system command (10001: restart, folder, screen
// image, copy, the chip-image tables of the tile view).
// Every path a command reads, writes or deletes must pass
// IsSafeRelativePath and is taken below the game folder (or, behind
// "<<MYGAMES>>", the game's folder below the user's documents); deleting
// never reaches the data folder nor the running program. A restart shuts
// the engine down, starts the program again and ends the process, all
// through one replaceable table, so tests record the new command line
// instead of ending. Main thread only.
#pragma once
#include <string>

struct RestartLinks {
    // Pending saves written, debug window closed, graphs, sounds and fonts
    // released, Game.ini written, private fonts removed, library ended.
    void (*shutDown)();
    // Starts the program's own file again with these options (UTF-8).
    void (*launch)(const std::string& options);
    // Ends the process with exit code 0.
    void (*exitProcess)();
};
extern RestartLinks g_RestartLinks;
const RestartLinks& DefaultRestartLinks();

// The options of a restart: " Test_Of_Main" appended in test play and
// " Use_Debug_Window" when the debug window was asked for at start, each
// only when the options do not hold it already (case-sensitive).
std::string RestartOptions(std::string options, bool testPlay, bool debugWindowOption);

// The name under which a screen image saved from the command's `text` at
// `relative` (below the game folder or the documents folder) is offered to
// the pictures showing that file: inside the data folder the path with
// "/" separators; in the documents folder the text itself, as pictures
// name such a file ("<<MYGAMES>>" and its path there); elsewhere "../"
// and the path as it was written.
std::string SavedImageReloadName(const std::string& text, const std::string& relative);
