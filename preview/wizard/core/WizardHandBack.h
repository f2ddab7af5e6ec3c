#pragma once

#include <memory>

class CVLJob;

// Gives the mailing the wizard prepared to its mailing window (opened, or activated
// when open), once the pages' loaded data is let go. Nothing happens while the
// program's main window is not the main frame (the program is ending or starting) or
// when the window does not open. GUI thread.
void handBackWizardJob(const std::shared_ptr<CVLJob>& job);

// Lets go of the loaded data of every page of every document of the mailing.
void releaseLoadedPages(CVLJob& job);
