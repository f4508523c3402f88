#pragma once

namespace vuvudava {

// Ends the program at once on SIGINT, SIGTERM and SIGHUP with exit status
// 128 + the signal number; when terminal, first gives standard output its
// default colours and visible cursor back. Also ignores SIGPIPE, so that a
// screen output that went away does not end the job (its writes just fail).
void install_interrupt_handlers(bool terminal);

}  // namespace vuvudava
