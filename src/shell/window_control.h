#pragma once
// What the program's own callbacks do with window `main`: bring it forward for a later start, and close it
// when an installed update ends the program.
#include <string>

#include "shell/shell.h"

namespace orvanel {

// Presents window `main` only when it is shown and not minimised (presenting would show a hidden window and
// restore a minimised one); otherwise nothing. The later start's activation token, when it brought one, is
// applied first. Main thread.
void focus_main_window(Shell& shell, const std::string& activation_token);

// Closes window `main` as its close button does: the loop ends and the process exits with 0. Main thread.
void close_main_window(Shell& shell);

}  // namespace orvanel
