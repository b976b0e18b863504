// The installation dialog STARTDLG, run modally; everything between start-up
// and the exit sequence happens inside it.
#pragma once

class HtmlViewHost;

// The dialogs show their texts in the two views (STARTDLG's and
// LICENSEDLG's), which are theirs until this returns.
void RunInstallDialog(HtmlViewHost& startView, HtmlViewHost& licenseView);
