// Names of the further volumes of a set. The first volume is the
// self-extracting file itself; the names of the others are derived from it,
// in one of two schemes that the set's main header chooses (MainNewNumbering):
//   new scheme: a number before the extension, setup.part1.exe,
//               setup.part2.zor, ... setup.part10.zor;
//   old scheme: the number in the extension, setup.exe, setup.z00, ...
//               setup.z99, setup.{00 (the first character moves on).
// Sets in the field were written by these exact rules, odd corners included,
// so they are kept as they are; whoever opens a derived name must check that
// the file really continues the set (a name with no digit in its file name
// gets a folder's digit, or the first character of the path, changed).
#pragma once
#include "platform/types.h"

// Position of the last digit of the volume number in name: the last digit
// of the name, or an earlier group inside the file name's extensions
// (base.part01of05.zor numbers by its 01). 0 when the name has no digit.
size_t FindVolumeNumber(const char* name);

// Replaces name (kPathSize bytes) by the name of the next volume. An
// extension "exe" or "sfx", an empty one, or none stands for "zor". False,
// with name unchanged, when the next name would not fit in kPathSize bytes.
bool NextVolumeName(char* name, bool oldStyle);
