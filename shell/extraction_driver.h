// What the installation dialog asks of the extraction layer.
#pragma once
#include "extract/extract_ui.h"
#include "platform/types.h"

// Reads the archive comment of the module's own archive into
// Settings.CommentText / CommentLength. Encrypted headers are read with the
// password that ui.AskPassword gives (kind PasswordForHeaders); cancelling
// it ends the process with exit code 255.
void ReadComment(const char* moduleName, ExtractUi& ui);
// Extracts the module's own archive into the current folder.
void StartExtraction(const char* moduleName, ExtractUi& ui);
// Creates path with all missing parents; false with *error the system's
// reason when the last step failed for another reason than existing already.
bool CreateFolderTree(const char* path, uint32_t* error);
