// Start-up and exit of the module (Windows only).
#pragma once

// Runs the whole module: start-up, the installation dialog, the exit
// sequence. Never returns: the process ends with the accumulated exit code.
[[noreturn]] void ModuleMain();
