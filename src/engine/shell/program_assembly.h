// The program's assembly: the one place that fills every seam of the
// library and the engine with the modules that carry it out. The lower
// layers declare their seams (tables of functions, hook tables, the
// library's module table) with do-nothing or constant defaults and never
// choose their entries; the program chooses them here, once, before the
// start-up reads its command line.
//
// Every test binary assembles the library's module table the same way
// (the tests' common links call AssembleLibraryModules), so a test that
// starts the library starts the modules the program starts. Engine links
// are assembled only by the program and by the assembly's own test; other
// engine tests install the fakes they need.
// Main thread only.
#pragma once
#include "core/library_modules.h"

// The sections below and the modules' own installers. Start-up installs
// one table more once the library runs: the text renderer of the library's
// fonts.
void AssembleProgram();

// The library's module table: graphics, sound, movies, input, text input,
// models, network, archives and the file layer behind the life cycle.
void AssembleLibraryModules();
// The table AssembleLibraryModules installs (tests put single entries of
// it back after swapping the table).
const DuZiz::LibraryModuleTable& AssembledLibraryModules();
// The library's seams that the engine itself answers (the game screen's
// size of screenshots). Only the program installs these.
void AssembleLibraryEngineLinks();
// The interpreter's links (map refresh, scroll, input, window title, the
// string command's queries).
void AssembleInterpreterLinks();
// The state links (system variables that read the map, input, graphics and
// the interpreter; the save readers' text converter).
void AssembleStateLinks();
// The map's and the characters' hooks.
void AssembleMapHooks();
// The library's seams between its own media modules (Live2D's graphics
// link, the display query, the back ends' dispatch slots, movies drawn
// as graphs).
void AssembleMediaSeams();
