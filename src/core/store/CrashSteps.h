#pragma once

namespace ondrel::crashsteps {

// A named point in the store's writes (a journal append, a rewrite of the library) where a
// test may end the process as kill -9 would, or in its opening where a test may hold the
// reading thread ("open.decode": the files are read and checked, the clips not yet decoded). The program itself does nothing there: this
// function is an empty weak definition, and only the crash tests' child process links a
// definition of its own in its place.
void reached(const char *step);

} // namespace ondrel::crashsteps
