// The temporary destination of TempMode: chosen by the script, created by
// Install, removed when the run ends.
#pragma once

// Remembers path as the folder this run chose for TempMode. Only a folder
// that does not exist yet is remembered: the run creates it itself.
void NoteTempFolderChosen(const char* path);
// The remembered folder, empty when none (for tests).
const char* ChosenTempFolder();
