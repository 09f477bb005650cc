// The bridge to the outside MIDI player DLL ("GuruGuruSMF4.dll"), loaded
// from the program folder at start-up when the game plays MIDI music.
// GetMidiBridge gives the one bridge; its members forward to the DLL's
// entry points, resolved by name, and answer fixed values when the DLL or
// an entry point is missing (15 for the calls that return a result code, 0
// for the status query, nothing for the others). The DLL keeps its own
// state: its list of MIDI files by item number, the player and the device.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

class MidiBridge {
public:
    // 0 when loaded (also when already loaded), 1 when loading fails. The
    // program folder (ProgramFolderPath) is the current directory while
    // the DLL loads; the old one comes back afterwards.
    int LoadDll();
    // Forgets the DLL and frees it (the start-up test of a game without
    // the DLL, and the tests).
    void UnloadDll();
    bool Loaded() const;

    int OpenDevice(int device);                          // start-up: -1 or -1100
    int Play(int item, int startMs, int keyShift);
    void Stop();
    void Pause();
    void Restart();
    void SetMasterTempo(double tempo);                   // 1.0 normal
    void SetMasterVolume(int volume);                    // -127 silence
    int GetPlayerStatus(void* record);                   // 20-byte record
    int AddListFromMemory(const void* image, int size, int item);
    void DeleteListItem(int item);
    void ClearList();
    int GetSmfInformation(void* record, int item);       // 36-byte record
};

MidiBridge& GetMidiBridge();

// The DLL's file name.
extern const wchar_t kMidiPlayerDllName[];

// Start-up: when byte 3 of the basic game data asks for MIDI, loads the DLL
// and opens the MIDI device (-1, or -1100 when byte 6 is set); without the
// DLL a box says MIDI plays not at all and MidiAvailable becomes 0.
void StartMidiPlayer();
// Shut-down: when MidiAvailable is 1, stops the player and clears its list.
void StopMidiPlayer();
