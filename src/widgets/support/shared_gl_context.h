#pragma once

namespace quillet {

// The OpenGL context the web engine shares with Qt. Linking the engine makes
// Qt create it as the application object is made, which loads the whole GL
// stack (with software GL, an LLVM back end and its threads) into a process
// that draws everything on the CPU and may never show a web page. Here it is
// made only when the first web page is about to be.
class SharedGlContext {
public:
    // Before the application object: leaves a context to be made later where
    // the engine and Qt look for it, so neither makes one at start.
    static void defer();
    // Before a web page, view or profile is made: makes that context now if
    // it was left for later. Does nothing when it exists already.
    static void ensure();
};

} // namespace quillet
