// The desktop shell: the one window with the embedded page, the bridge to the command table and
// the shell's own services. The only part of the program that knows GTK and WebKit.
#pragma once

namespace lumtra::shell {

// Opens the window "main" on the embedded page and runs the event loop until it is closed, then
// saves every store the page opened. `--automation` lets WebKitWebDriver drive the window.
// Answers the process exit code.
int run_shell(int argc, char** argv);

}  // namespace lumtra::shell
