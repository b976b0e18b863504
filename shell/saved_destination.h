// The destination remembered in the registry for SavePath, one value per
// script destination.
#pragma once
#include "platform/types.h"

// path with every ':', '\' and '/' replaced by '%' into name (kPathSize bytes).
void RegistryValueName(const char* path, char* name);
// Replaces path (kPathSize bytes) by the destination remembered for it, if
// SavePath is set and one was remembered.
void LoadSavedDestination(char* path);
