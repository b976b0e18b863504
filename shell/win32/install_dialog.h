// The installation dialog STARTDLG, run modally; everything between start-up
// and the exit sequence happens inside it.
#pragma once

void RunInstallDialog();
