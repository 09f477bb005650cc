// Helpers shared by the interpreter's source files.
#pragma once
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/interpreter/interpreter_links.h"
#include <string>

class Game_Character;

// A list of one end command (a missing list runs as an empty one).
const std::vector<EventCommand>& EndOnlyList();
// Entry `index` of the interpreter's list; null outside it.
const EventCommand* CommandAt(const Game_EventInterpreter& interpreter, int32_t index);
// The event of the current map with that id; null when there is none.
InterpreterEvent* MapEventById(int32_t id);
// A character by its resolved code: -1 this interpreter's map event, -2
// the player, -3 to -7 followers 1 to 5, 0 and above a map event; null when
// there is none.
Game_Character* CharacterByCode(const Game_EventInterpreter& in, int32_t v);
// The self-variable slot that holds a common event's return value (-1 none).
int32_t CommonEventReturnSlot(const CommonEvent& event);

inline int32_t CommandCode(const EventCommand& c) { return c.arguments.empty() ? 0 : c.arguments[0]; }
inline int32_t CommandArg(const EventCommand& c, size_t n) { return n < c.arguments.size() ? c.arguments[n] : 0; }
inline int32_t Target(const EventCommand& c, size_t n) { return n < c.jumpTargets.size() ? c.jumpTargets[n] : 0; }
inline std::string CommandString(const EventCommand& c, size_t n) { return n < c.strings.size() ? c.strings[n] : std::string(); }
// A decimal number at the start of a text: leading white space, an
// optional sign, digits up to the first other character; no digits give 0,
// values beyond 32 bits saturate.
int32_t ReadLeadingInteger(const std::string& text);
// A name as a command takes it (a save-file prefix, a character graphic):
// backslash tags become backslashes, and each run of backslashes is one.
std::string PlainName(const std::string& text);

// The indent as loops compare it (0-255).
inline int32_t LoopIndent(const EventCommand& c) { return c.indent; }

// Scans for the label of the jump at `jump` as the jump command does: the
// first matching label before the jump wins, else the first after it.
// `ops` receives the loop-stack operations in order (-1 a pop, else
// indent x 10 + 1 for an endless loop, indent x 10 for a counted one).
// The label's index, or -1.
int32_t FindJumpLabel(const std::vector<EventCommand>& list, int32_t jump, const std::string& label,
                      std::string (*labelOf)(const EventCommand&, void*), void* context, std::vector<int32_t>& ops);

// Resolved cells of the pre-pass, four words each in `resolvedSlots`:
// kind (0 a literal, 1 a variable block, 2 a common event's self
// variable, 3-5 a cell of the user, changeable or system database), then
// the place (the literal's value; block and index; event and slot; type,
// data and field). A place is looked up at every use, so a rebuilt table
// never leaves a binding pointing at freed storage; a place that is gone
// reads 0 and takes no writes. A database row can go while the game runs
// (removed, or cut by a reset): the variable command and the database
// command whose bound cell lies in such a row take their general path,
// and a number branch reads such a cell as the general path does.
constexpr int kCellWords = 4;
int32_t* ResolvedCell(const EventCommand& c, int cell, int32_t& scratch);
// The value of resolved cell `cell`, or for a database cell whose row is
// gone, the value `in` reads at `id`, its variable ID.
int32_t ResolvedValue(Game_EventInterpreter& in, const EventCommand& c, int cell, VariableId id);
